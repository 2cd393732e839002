# Install-time part of dist/CMakeLists.txt, where the prefix is known
# (cmake --install --prefix, cpack): the settings files go to the
# installation's configuration directory, /etc/zentavo for the prefix /usr
# (the package) and PREFIX/etc/zentavo otherwise, where the programs look
# for them. The system service for the quote server is installed for /usr
# only, beside the package's maintainer scripts that enable it; a prefix
# install relies on the ticker starting the server itself.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(config_dir "/etc/zentavo")
else()
  set(config_dir "${CMAKE_INSTALL_PREFIX}/etc/zentavo")
endif()
if(IS_ABSOLUTE "${ZENTAVO_BINDIR}")
  set(ZENTAVO_QUOTED_PROGRAM "${ZENTAVO_BINDIR}/zentavo-quoted")
else()
  set(ZENTAVO_QUOTED_PROGRAM "${CMAKE_INSTALL_PREFIX}/${ZENTAVO_BINDIR}/zentavo-quoted")
endif()
set(ZENTAVO_CONFIG_DIR "${config_dir}")
# Where the server's settings file says the Twelve Data key goes: the
# system service takes it from the settings folder (systemd hands it over);
# a server a user's ticker starts reads that user's own.
set(user_key "~/.config/zentavo/twelvedata.key\n# of the user whose ticker starts the server")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ZENTAVO_KEY_PLACE "${config_dir}/twelvedata.key (root's, mode 600)\n# for the system service; without systemd, in ${user_key}")
else()
  set(ZENTAVO_KEY_PLACE "${user_key}\n# (each user's ticker starts a server of its own), or in the file that\n# key-file names")
endif()
# Where that server's log is: the journal of the system service, else the
# zentavo-quoted.log beside the address file of each user's own server.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ZENTAVO_LOG_PLACE "journalctl -u zentavo-quoted; without\n# systemd, each user's zentavo-quoted.log")
else()
  set(ZENTAVO_LOG_PLACE "each user's zentavo-quoted.log,\n# in $XDG_RUNTIME_DIR or ~/.local/state/zentavo/")
endif()

# A directory of its own: two installs may run at once from one build.
string(RANDOM LENGTH 12 work)
set(work "${ZENTAVO_DIST_WORK}/install-${work}")
foreach(file zentavo.conf zentavo-quoted.conf)
  configure_file("${ZENTAVO_DIST_SOURCE}/${file}.in" "${work}/${file}" @ONLY)
  file(INSTALL "${work}/${file}" DESTINATION "${config_dir}")
endforeach()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  foreach(unit zentavo-quoted.socket zentavo-quoted.service)
    configure_file("${ZENTAVO_DIST_SOURCE}/${unit}.in" "${work}/${unit}" @ONLY)
    file(INSTALL "${work}/${unit}" DESTINATION "/lib/systemd/system")
  endforeach()
endif()
file(REMOVE_RECURSE "${work}")

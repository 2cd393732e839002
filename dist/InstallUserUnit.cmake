# Install-time part of dist/CMakeLists.txt: writes zentavo-quoted.service
# for the prefix being installed to, into the directory where the user's
# systemd looks for it: PREFIX/lib/systemd/user for /usr and /usr/local,
# PREFIX/share/systemd/user otherwise (for ~/.local, the user's own).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/share/systemd/user")
endif()
if(IS_ABSOLUTE "${ZENTAVO_BINDIR}")
  set(ZENTAVO_QUOTED_PROGRAM "${ZENTAVO_BINDIR}/zentavo-quoted")
else()
  set(ZENTAVO_QUOTED_PROGRAM "${CMAKE_INSTALL_PREFIX}/${ZENTAVO_BINDIR}/zentavo-quoted")
endif()
# A directory of its own: two installs may run at once from one build.
string(RANDOM LENGTH 12 work)
set(work "${ZENTAVO_UNIT_WORK}/unit-${work}")
configure_file("${ZENTAVO_UNIT_TEMPLATE}" "${work}/zentavo-quoted.service" @ONLY)
file(INSTALL "${work}/zentavo-quoted.service" DESTINATION "${unit_dir}")
file(REMOVE_RECURSE "${work}")

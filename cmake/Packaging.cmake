# The Debian package: cpack -G DEB in the build directory (or the package
# target). It installs to /usr, with the machine's settings as conffiles in
# /etc/zentavo and the quote server's socket enabled by its maintainer
# scripts; its dependencies come from the built programs (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME zentavo)
set(CPACK_PACKAGE_VENDOR "Zentavo")
set(CPACK_PACKAGE_CONTACT "Zentavo developers <zentavo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scrolling stock ticker for X11 and Wayland desktops")
set(CPACK_PACKAGE_DESCRIPTION
    "Zentavo reads ticker symbols from a file, fetches a quote page per symbol\n"
    "over HTTP and scrolls the last sale, net change and volume as one line of\n"
    "amber text through a thin strip docked at the bottom or top of the screen,\n"
    "on X11 desktops and on Wayland compositors with layer-shell.\n"
    "The package carries the two ticker programs, zentavo and zentavo-pulse,\n"
    "and the quote server zentavo-quoted, which runs as a socket-activated\n"
    "system service on loopback, shared by the machine's users.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install with DESTDIR, so that the prefix the install scripts see is /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Config opens the symbol file with xdg-open unless an editor is set.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(debian_dir ${CMAKE_SOURCE_DIR}/dist/debian)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${debian_dir}/postinst ${debian_dir}/prerm ${debian_dir}/postrm ${debian_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Release and package builds are hardened as Debian builds its own packages
# (dpkg-buildflags with hardening=+all): fortified libc calls, stack
# protector, format checks, position-independent executables, and a
# read-only relocation table resolved at start (RELRO with BIND_NOW).
# Sanitizer and fuzz builds keep their own instrumentation instead, and a
# Debug build has no optimisation for _FORTIFY_SOURCE to work with.
option(ZENTAVO_HARDEN "Build with Debian's hardening flags (release builds without sanitizers)" ON)
if(ZENTAVO_HARDEN AND NOT ZENTAVO_FUZZ AND ZENTAVO_SANITIZE STREQUAL "" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
                      -Wformat -Werror=format-security)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

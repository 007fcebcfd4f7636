# One Debian package, pondrix_<version>_<arch>.deb, holding the library,
# header, CMake package, pkg-config file, tools and the Python binding.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pondrix)
set(CPACK_PACKAGE_VENDOR Pondrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "Pondrix drives a weighing scale on a serial port: it reads the scale's weight, tare, unit and status lines and sends its commands. The package holds the shared library, its C header, the CMake and pkg-config files for building against it, the command-line tools and the Python binding.")
set(CPACK_PACKAGE_CONTACT "Pondrix developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The staging tree is installed with DESTDIR so CMAKE_INSTALL_PREFIX is the
# final /usr while pondrix.pc is written.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Depends from what the binaries link (dpkg-shlibdeps); shlibs and the
# ldconfig trigger so the SONAME link appears on install.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/prerm)
# Maintainer scripts executable, control files not, whatever the checkout's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)

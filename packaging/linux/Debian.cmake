# The Debian packages, one per component, as Debian splits a library:
#   libpondrix1       runtime: libpondrix.so.1 (ldconfig trigger, shlibs)
#   libpondrix-dev    development: header, libpondrix.so, CMake and pkg-config files
#   pondrix-tools     tools: pondrix, pondrix-sim and their man pages
#   python3-pondrix   python: the binding
# Binaries are stripped; their debug symbols go to <package>-dbgsym .ddeb
# files. Each package carries the copyright file and the changelog.
set(pondrix_debian ${CMAKE_CURRENT_LIST_DIR}/debian)

# The changelog's top entry is the release: it must name this version.
file(STRINGS ${pondrix_debian}/changelog pondrix_changelog_head LIMIT_COUNT 1)
if(NOT pondrix_changelog_head MATCHES "^pondrix \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/debian/changelog does not start with version ${PROJECT_VERSION}: add an entry for this release at its top.")
endif()

set(pondrix_packages runtime libpondrix${PROJECT_VERSION_MAJOR} development libpondrix-dev
  tools pondrix-tools python python3-pondrix)
set(pondrix_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${pondrix_changelog_gz}
  COMMAND gzip -9nc ${pondrix_debian}/changelog > ${pondrix_changelog_gz}
  DEPENDS ${pondrix_debian}/changelog VERBATIM)
add_custom_target(pondrix_debian_changelog ALL DEPENDS ${pondrix_changelog_gz})
while(pondrix_packages)
  list(POP_FRONT pondrix_packages component package)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  install(FILES ${pondrix_debian}/copyright ${pondrix_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endwhile()
# The texts beside what they describe: the calling notes with the header,
# the service's text and what to check when connecting a scale with the
# tool; the wire and its wiring in both.
set(pondrix_docs ${PROJECT_SOURCE_DIR}/docs)
install(FILES ${pondrix_docs}/using-pondrix.md ${pondrix_docs}/wire-format.md ${pondrix_docs}/benchmarks.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libpondrix-dev COMPONENT development)
install(FILES ${pondrix_docs}/serve.md ${pondrix_docs}/wire-format.md ${pondrix_docs}/connecting-a-scale.md
  ${pondrix_docs}/protocols.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pondrix-tools COMPONENT tools)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools python)
set(CPACK_PACKAGE_NAME pondrix)
set(CPACK_PACKAGE_VENDOR Pondrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description below starts with its own synopsis; an empty
# summary keeps CPack from putting the project's in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pondrix developers <developers@pondrix.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pondrix.org")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The staging tree is installed with DESTDIR so CMAKE_INSTALL_PREFIX is the
# final /usr while pondrix.pc is written.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack moves the debug information into the .ddeb and strips what it ships.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Depends from what the binaries link (dpkg-shlibdeps); the library's shlibs
# file tells other packages' builds which package provides libpondrix.so.1.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# Maintainer scripts executable, control files not, whatever the checkout's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(pondrix_same_library "libpondrix${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(pondrix_about "Pondrix drives a weighing scale on a serial port: a background reader\nkeeps the scale's latest net weight, tare, unit and status flags, and\nthe scale's commands (zero, tare, preset tare, calibration) are sent\non request.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "weighing scale driver library\n${pondrix_about}\n\nThis package holds the shared library.")
# The loader's cache is refreshed by dpkg's ldconfig trigger. CPack writes a
# postinst and postrm calling ldconfig unless files of those names are
# listed; the listed paths do not exist, so none is shipped.
# The symbols file tells a host's package the oldest libpondrix1 with every
# function it calls; packaging/tests/check_symbols_file.sh keeps it equal
# to what the library exports.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${pondrix_debian}/libpondrix1/triggers
  ${pondrix_debian}/libpondrix1/symbols
  ${CMAKE_CURRENT_BINARY_DIR}/no-maintainer-scripts/postinst
  ${CMAKE_CURRENT_BINARY_DIR}/no-maintainer-scripts/postrm)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${pondrix_same_library})
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "weighing scale driver library (development files)\n${pondrix_about}\n\nThis package holds the C header, the CMake package (Pondrix::pondrix)\nand the pkg-config file for building against the library.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${pondrix_same_library})
# pondrix loads libmosquitto at run time for serve --mqtt, which
# dpkg-shlibdeps cannot see.
get_property(pondrix_mqtt_depends GLOBAL PROPERTY PONDRIX_MQTT_RUNTIME_DEPENDS)
if(pondrix_mqtt_depends)
  string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", ${pondrix_mqtt_depends}")
endif()
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/serve/conffiles)
# dpkg-shlibdeps finds the tools' libpondrix.so.1 in the build tree; the
# dependency on its package is the one above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "weighing scale command-line tool and simulated scale\n${pondrix_about}\n\nThis package holds pondrix, which shows a scale's live reading and sends\nit commands, and pondrix-sim, a simulated scale on a pseudo-terminal.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, ${pondrix_same_library}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${pondrix_debian}/python3-pondrix/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "weighing scale driver library (Python 3 binding)\n${pondrix_about}\n\nThis package holds the Python 3 module pondrix.")

set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)

if(PONDRIX_BUILD_TESTS)
  add_test(NAME symbols_file COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/check_symbols_file.sh
    $<TARGET_FILE:pondrix> ${pondrix_debian}/libpondrix1/symbols)
endif()

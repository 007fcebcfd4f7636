# Linux: libpondrix.so.1 with its SONAME, the header, the CMake package
# (find_package(Pondrix CONFIG) gives Pondrix::pondrix), pondrix.pc, the
# tools with their man pages, and the Debian packages of them.

# The SONAME follows the major version: a release that breaks the C ABI
# raises it, so hosts built against .so.1 never load an incompatible library.
set_target_properties(pondrix PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

set(PONDRIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pondrix)

install(TARGETS pondrix EXPORT PondrixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PONDRIX_PUBLIC_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT PondrixTargets NAMESPACE Pondrix:: DESTINATION ${PONDRIX_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PondrixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PondrixConfig.cmake
  INSTALL_DESTINATION ${PONDRIX_CMAKE_DIR})
# Within one major version the C API only grows.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PondrixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PondrixConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/PondrixConfigVersion.cmake
  DESTINATION ${PONDRIX_CMAKE_DIR} COMPONENT development)

# pondrix.pc names absolute paths, and the prefix is only known when
# installing (`cmake --install --prefix`, or the Debian package's staging
# with DESTDIR), so it is written then.
install(CODE "
  set(PONDRIX_PC_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/pondrix.pc.in\")
  set(PONDRIX_PC_STAGING \"${CMAKE_CURRENT_BINARY_DIR}/pondrix.pc\")
  set(PONDRIX_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PONDRIX_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PONDRIX_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  set(PONDRIX_VERSION \"${PROJECT_VERSION}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallPkgConfig.cmake\")
  " COMPONENT development)

# The tools are written elsewhere in the tree; whichever exist are installed.
# They find the library relative to themselves, so a tree installed under
# any prefix runs as it is.
# Each gets a man page made from its --help (help2man), so the page never
# falls behind the options.
find_program(PONDRIX_HELP2MAN help2man)
set(pondrix_summary_pondrix_cli "read a weighing scale through the Pondrix library and send it commands")
set(pondrix_summary_pondrix_sim "simulated weighing scale on a pseudo-terminal")
foreach(tool pondrix_cli pondrix_sim)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    if(PONDRIX_HELP2MAN)
      get_target_property(program ${tool} OUTPUT_NAME)
      set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND ${PONDRIX_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
          --name=${pondrix_summary_${tool}} --output=${page} $<TARGET_FILE:${tool}>
        COMMAND gzip -9nf ${page}
        DEPENDS ${tool} VERBATIM)
      add_custom_target(${tool}_man ALL DEPENDS ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
    else()
      message(STATUS "help2man not found: ${tool} gets no man page")
    endif()
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/Service.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Debian.cmake)

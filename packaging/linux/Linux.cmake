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
foreach(tool pondrix_cli pondrix_sim)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Service.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Debian.cmake)

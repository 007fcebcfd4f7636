# Windows: the version resource of Pondrix.dll, the import libraries a host
# links against, and the layout of one architecture's folder in the
# distribution archive (scripts/package.sh puts two of them side by side):
#   Pondrix.dll  Pondrix.lib (MSVC)  libPondrix.dll.a (mingw)  Pondrix.def
#   include/pondrix*.h  pondrix.exe  pondrix-sim.exe  LICENSE
#   libmosquitto.dll  libssl-3*.dll  libcrypto-3*.dll  licenses/ (pondrix.exe's MQTT)

# pondrix_version_resource(<target> <file name> <VFT_DLL|VFT_APP> <description>)
function(pondrix_version_resource target file_name file_type description)
  get_filename_component(PONDRIX_RC_NAME ${file_name} NAME_WE)
  set(PONDRIX_RC_FILENAME ${file_name})
  set(PONDRIX_RC_FILETYPE ${file_type})
  set(PONDRIX_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/pondrix_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

pondrix_version_resource(pondrix Pondrix.dll VFT_DLL "Pondrix weighing scale driver")
if(TARGET pondrix_cli)
  pondrix_version_resource(pondrix_cli pondrix.exe VFT_APP "Pondrix weighing scale command-line tool")
endif()
if(TARGET pondrix_sim)
  pondrix_version_resource(pondrix_sim pondrix-sim.exe VFT_APP "Pondrix simulated weighing scale")
endif()

# The linker's own import library names the exports undecorated (_OpenPort),
# but a 32-bit host compiled against pondrix.h asks for _OpenPort@8. The
# import libraries are made from the decorated names with the decoration
# killed in the import name, so the host links _OpenPort@8 and the loader
# looks up OpenPort. On x86_64 names are undecorated anyway.
add_library(pondrix_export_decorations OBJECT ${CMAKE_CURRENT_LIST_DIR}/export_decorations.c)
target_include_directories(pondrix_export_decorations PRIVATE ${PONDRIX_INCLUDE_DIRS})
pondrix_warnings(pondrix_export_decorations)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(pondrix_machine i386)
else()
  set(pondrix_machine i386:x86-64)
endif()
# llvm-dlltool writes short import objects, the format of MSVC's own lib.exe;
# without it GNU dlltool's import library serves MSVC hosts too.
find_program(PONDRIX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 PATHS /usr/lib/llvm-14/bin)
if(PONDRIX_LLVM_DLLTOOL)
  set(pondrix_msvc_dlltool ${PONDRIX_LLVM_DLLTOOL})
else()
  message(STATUS "llvm-dlltool not found: Pondrix.lib comes from GNU dlltool")
  set(pondrix_msvc_dlltool ${CMAKE_DLLTOOL})
endif()

# Beside Pondrix.dll in the build tree, where a host's author looks for them.
set(pondrix_import_dir ${PROJECT_BINARY_DIR}/src)
# The linker writes an import library of its own, and on i686 it names only
# _OpenPort, which no host compiled against pondrix.h can link. It goes to a
# folder of its own under a name no one would pick, so the build tree's
# libPondrix.dll.a is the one made here.
set_target_properties(pondrix PROPERTIES
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/linker-output
  IMPORT_PREFIX "" IMPORT_SUFFIX "-undecorated-do-not-link.a")
set(pondrix_def ${PROJECT_SOURCE_DIR}/src/pondrix.def)
add_custom_command(
  OUTPUT ${pondrix_import_dir}/Pondrix.lib ${pondrix_import_dir}/libPondrix.dll.a
  COMMAND ${CMAKE_COMMAND}
    -DNM=${CMAKE_NM} -DGNU_DLLTOOL=${CMAKE_DLLTOOL} -DMSVC_DLLTOOL=${pondrix_msvc_dlltool}
    -DMACHINE=${pondrix_machine} -DDEF=${pondrix_def}
    "-DOBJECTS=$<TARGET_OBJECTS:pondrix_export_decorations>" -DOUT_DIR=${pondrix_import_dir}
    -P ${CMAKE_CURRENT_LIST_DIR}/MakeImportLibraries.cmake
  DEPENDS pondrix_export_decorations $<TARGET_OBJECTS:pondrix_export_decorations> ${pondrix_def}
    ${CMAKE_CURRENT_LIST_DIR}/MakeImportLibraries.cmake
  COMMENT "Import libraries Pondrix.lib and libPondrix.dll.a"
  VERBATIM)
add_custom_target(pondrix_import_libraries ALL
  DEPENDS ${pondrix_import_dir}/Pondrix.lib ${pondrix_import_dir}/libPondrix.dll.a)

# Programs of this tree that link the DLL (the CLI, benchmarks) resolve
# through this import library too, as an outside host does: on i686 the
# linker's own one has no _OpenPort@8, so the names fall through to this one.
add_dependencies(pondrix pondrix_import_libraries)
target_link_libraries(pondrix INTERFACE $<BUILD_INTERFACE:${pondrix_import_dir}/libPondrix.dll.a>)

install(TARGETS pondrix RUNTIME DESTINATION .)
# The tools sit beside the DLL, which Windows finds first. Whichever exist
# for Windows are shipped: pondrix.exe, and pondrix-sim.exe as soon as the
# sim builds for Windows.
foreach(tool pondrix_cli pondrix_sim)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION .)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# pondrix.exe's MQTT: libmosquitto and OpenSSL beside it, their licences in
# licenses/. Pondrix.dll imports none of them.
if(TARGET pondrix_cli)
  get_target_property(pondrix_mqtt_dlls pondrix_mqtt PONDRIX_RUNTIME_DLLS)
  get_target_property(pondrix_mqtt_licenses pondrix_mqtt PONDRIX_RUNTIME_LICENSES)
  if(pondrix_mqtt_dlls)
    install(FILES ${pondrix_mqtt_dlls} DESTINATION .)
    install(DIRECTORY ${pondrix_mqtt_licenses}/ DESTINATION licenses)
  endif()
endif()
install(FILES ${pondrix_import_dir}/Pondrix.lib ${pondrix_import_dir}/libPondrix.dll.a DESTINATION .)
install(FILES ${pondrix_def} DESTINATION . RENAME Pondrix.def)
install(FILES ${PONDRIX_PUBLIC_HEADERS}
  DESTINATION include)

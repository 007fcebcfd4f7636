# The test programs are most of what a build compiles, and each of their
# files spends seconds parsing GoogleTest, GoogleMock and the JSON library
# before a line of its own. pondrix_share_test_headers() (called once, after
# every folder is added) finds the targets that build against GoogleTest and
# lets them all reuse one precompiled header of those libraries. It also
# gives them line tables only (-g1) where the build type has debug info:
# they are never shipped, and a sanitizer's or valgrind's report still names
# the file and line; and -O1 where the build type optimises harder. The
# library and the tools keep their own flags.
#
# A target joins only when its compile options are those of the header's
# own target, so the header always fits (GCC's -Winvalid-pch with -Werror
# would fail the build otherwise). clang-tidy never sees these flags: it
# checks no test.

set(pondrix_test_pch_headers
  "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>")

# Every target defined in a folder and the folders below it.
function(pondrix_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    pondrix_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether a target links GoogleTest, directly or through a library.
function(pondrix_links_gtest target out)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current MATCHES "^(gtest|gmock|gtest_main|gmock_main)$")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      # PRIVATE links of a static library appear as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      list(APPEND pending ${link})
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# One header per kind of object code: GCC and clang refuse a header built
# with -fPIC in a -fPIE file and the other way round.
function(pondrix_add_test_pch_target name type)
  set(source ${CMAKE_BINARY_DIR}/test_pch/${name}.cpp)
  if(type STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    add_executable(${name} EXCLUDE_FROM_ALL ${source})
  else()
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own file.\n")
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${source})
  endif()
  target_link_libraries(${name} PRIVATE GTest::gmock)
  pondrix_warnings(${name})
  if(PONDRIX_TEST_DEBUG_OPTION)
    target_compile_options(${name} PRIVATE ${PONDRIX_TEST_DEBUG_OPTION})
  endif()
  target_precompile_headers(${name} PRIVATE ${pondrix_test_pch_headers})
endfunction()

function(pondrix_share_test_headers)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(PONDRIX_TEST_DEBUG_OPTION)
  set(flags " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} ")
  if(flags MATCHES " -g ")
    list(APPEND PONDRIX_TEST_DEBUG_OPTION -g1)
  endif()
  # Tests wait on a scale's timing and are never shipped: -O1 compiles them
  # a quarter faster than -O2/-O3 and keeps the warnings that need the
  # optimizer's flow analysis (-Wmaybe-uninitialized).
  if(flags MATCHES " -O[23] ")
    list(APPEND PONDRIX_TEST_DEBUG_OPTION -O1)
  endif()
  pondrix_targets_below(${PROJECT_SOURCE_DIR} targets)
  pondrix_add_test_pch_target(pondrix_test_pch_program EXECUTABLE)
  pondrix_add_test_pch_target(pondrix_test_pch_library STATIC_LIBRARY)
  get_target_property(donor_options pondrix_test_pch_program COMPILE_OPTIONS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    if(type STREQUAL "EXECUTABLE")
      set(donor pondrix_test_pch_program)
    elseif(type STREQUAL "STATIC_LIBRARY")
      set(donor pondrix_test_pch_library)
    else()
      continue()
    endif()
    string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/" in_project)
    if(NOT in_project EQUAL 0)
      continue()
    endif()
    pondrix_links_gtest(${target} uses_gtest)
    if(NOT uses_gtest)
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(APPEND options ${PONDRIX_TEST_DEBUG_OPTION})
    if(NOT "${options}" STREQUAL "${donor_options}")
      continue()
    endif()
    if(PONDRIX_TEST_DEBUG_OPTION)
      target_compile_options(${target} PRIVATE ${PONDRIX_TEST_DEBUG_OPTION})
    endif()
    # A program that links GoogleTest alone still finds GoogleMock's headers
    # (include folders, not a link: a target's links keep one signature).
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:gmock,INTERFACE_INCLUDE_DIRECTORIES>)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()

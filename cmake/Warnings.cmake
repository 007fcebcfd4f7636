# Warnings for our own targets; third-party code (GoogleTest) is left alone.
function(pondrix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  # The sanitizer builds compile everything with clang: its own check of
  # reserved names replaces clang-tidy's, which walks every system header.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wreserved-identifier)
  endif()
  # GCC takes every file a unity build includes for a header, and a class
  # there with a member of a file's own (anonymous-namespace) type for an ODR
  # hazard; in a file compiled once, it is none.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(PONDRIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

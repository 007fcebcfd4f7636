# Warnings for our own targets; third-party code (GoogleTest) is left alone.
function(pondrix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(PONDRIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The DLL and test programs must run on a bare Windows: link the C++ runtime,
# libgcc and winpthreads statically so only system DLLs are imported.
add_link_options(-static -static-libgcc -static-libstdc++)
# mingw's own printf/strtod round correctly; msvcrt's do not.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

#!/usr/bin/env bash
# clang-tidy over the library's sources (src/), with the checks of
# src/.clang-tidy and every finding an error. It reads the compile commands
# of the native preset, so it checks the POSIX files as the native build
# compiles them; the *_win32.cpp files are not in that database.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset native >/dev/null
# The pattern is matched against the database's absolute paths: our src/
# only, not /usr/src/googletest. Left out of the output: the per-file
# command and the count of suppressed system-header warnings.
status=0
run-clang-tidy -quiet -p build/native -j "${PONDRIX_JOBS:-4}" "^$PWD/src/" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | grep -v -E '^[0-9]+ warnings? generated\.$|^clang-tidy.* -quiet |^$' ||
  status=${PIPESTATUS[0]}
exit "$status"

#!/usr/bin/env bash
# clang-tidy over our own sources: the library (src/), the client layer
# (client/), the service (service/) and the tools (tools/), with the checks
# of .clang-tidy and every finding an error; the tests are left out. It
# reads the compile commands of the native preset, so it checks the POSIX
# files as the native build compiles them; the *_win32.cpp files are not in
# that database. The public headers are checked through the files that
# include them.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The builds compile files together (unity builds), and clang-tidy would
# then analyse none of ours: the static analyzer skips functions defined in
# included files. Its own tree is configured file by file and never built;
# it needs no more than the compile commands.
scripts/configure.sh native -B build/clang-tidy -DCMAKE_UNITY_BUILD=OFF
# The pattern is matched against the database's absolute paths: our folders
# only, not /usr/src/googletest, and none of their tests. Left out of the
# output: the per-file command and the count of suppressed system-header
# warnings.
status=0
run-clang-tidy -quiet -p build/clang-tidy -j "${PONDRIX_JOBS:-4}" "^$PWD/(src|client|service|tools)/(?!(.*/)?tests/)" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | grep -v -E '^[0-9]+ warnings? generated\.$|^clang-tidy.* -quiet |^$' ||
  status=${PIPESTATUS[0]}
exit "$status"

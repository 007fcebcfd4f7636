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
# Configured under the build's lock: the other lane may be building it.
mkdir -p build
(
  flock 9
  scripts/configure.sh native
) 9>build/.native.lock
# The pattern is matched against the database's absolute paths: our folders
# only, not /usr/src/googletest, and none of their tests. Left out of the
# output: the per-file command and the count of suppressed system-header
# warnings.
status=0
run-clang-tidy -quiet -p build/native -j "${PONDRIX_JOBS:-4}" "^$PWD/(src|client|service|tools)/(?!(.*/)?tests/)" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | grep -v -E '^[0-9]+ warnings? generated\.$|^clang-tidy.* -quiet |^$' ||
  status=${PIPESTATUS[0]}
exit "$status"

#!/usr/bin/env bash
# The suite cross-built for i686 Windows, run under Wine in a private prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh win-i686
# One prefix and one set of COM links per build: run the tests one at a time.
status=0
ctest --test-dir build/win-i686 --output-on-failure -j 1 --timeout 900 || status=$?
tests/wine/wine-run.sh --kill build/win-i686
exit $status

#!/usr/bin/env bash
# The suite cross-built for one Windows architecture, run under Wine in a
# private prefix. Usage: scripts/wine-suite.sh i686|x86_64
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?architecture}
scripts/build.sh "win-$arch"
# The preset runs the tests one at a time: one prefix and one set of COM links per build.
status=0
ctest --preset "win-$arch" || status=$?
tests/wine/wine-run.sh --kill "build/win-$arch"
exit $status

#!/usr/bin/env bash
# Linux build with warnings as errors: the whole suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh native
ctest --preset native -j "${PONDRIX_TEST_JOBS:-4}"

#!/usr/bin/env bash
# The Linux suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh asan
ctest --preset asan -j "${PONDRIX_TEST_JOBS:-4}"

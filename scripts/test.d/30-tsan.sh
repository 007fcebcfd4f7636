#!/usr/bin/env bash
# The tests that run threads (label "threads"), under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh tsan
ctest --preset tsan -j "${PONDRIX_TEST_JOBS:-6}"

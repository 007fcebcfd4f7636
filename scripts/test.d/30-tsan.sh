#!/usr/bin/env bash
# The tests that run threads, under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh tsan
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build/tsan --output-on-failure -j "${PONDRIX_JOBS:-4}" --timeout 900 -L threads

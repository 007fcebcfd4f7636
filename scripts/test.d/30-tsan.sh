#!/usr/bin/env bash
# The tests that run threads (label "threads"), under ThreadSanitizer. Only
# their programs are built here: the rest compiles with clang and runs under
# the sanitizers in the asan stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset tsan >/dev/null
# Each test runs a program named after its target.
mapfile -t programs < <(ctest --preset tsan --show-only=json-v1 | /usr/bin/python3 -c '
import json, os, sys
print("\n".join(os.path.basename(test["command"][0]) for test in json.load(sys.stdin)["tests"]))')
cmake --build --preset tsan -j "${PONDRIX_JOBS:-$(nproc)}" --target "${programs[@]}"
ctest --preset tsan -j "${PONDRIX_TEST_JOBS:-6}"

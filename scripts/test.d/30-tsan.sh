#!/usr/bin/env bash
# The tests that run threads (label "threads"), under ThreadSanitizer. Only
# their programs are built here: the rest compiles with clang and runs under
# the sanitizers in the asan stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/configure.sh tsan
# Each test is named after the target of its program.
names=$(ctest --preset tsan --show-only=json-v1 |
  /usr/bin/python3 -c 'import json, sys; print(" ".join(test["name"] for test in json.load(sys.stdin)["tests"]))')
read -r -a programs <<<"$names"
cmake --build --preset tsan -j "${PONDRIX_JOBS:-$(nproc)}" --target "${programs[@]}"
ctest --preset tsan -j "${PONDRIX_TEST_JOBS:-4}"

#!/usr/bin/env bash
# Runs each benchmark once in smoke mode (a few seconds), built in the native
# tree the suite has tested, so they keep compiling and running. Their
# figures are not checked: timing belongs to bench/run.sh, never to a test.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh native >/dev/null
bench/run.sh --smoke --build build/native --output build/native/bench-smoke.md >/dev/null
echo "benchmarks built and ran in smoke mode: build/native/bench-smoke.md"

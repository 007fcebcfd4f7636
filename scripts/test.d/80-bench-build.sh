#!/usr/bin/env bash
# Builds the benchmarks and runs each once in smoke mode (a few seconds), so
# they keep compiling and running. Their figures are not checked: timing
# belongs to bench/run.sh, never to a test.
set -euo pipefail
cd "$(dirname "$0")/../.."
bench/run.sh --smoke --output build/bench-native/smoke.md >/dev/null
echo "benchmarks built and ran in smoke mode: build/bench-native/smoke.md"

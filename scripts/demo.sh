#!/usr/bin/env bash
# Sets up, builds and runs the demo: a simulated scale on a pseudo-terminal,
# read through the library as a host program reads it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh native >/dev/null
mkdir -p build/demo-run
cd build/demo-run   # the library's daily log lands here
exec ../native/examples/demo/pondrix-demo "$@"

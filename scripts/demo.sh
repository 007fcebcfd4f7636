#!/usr/bin/env bash
# Sets up, builds and runs the demo: the command-line tool reading the
# simulated scale (pondrix-sim on a pseudo-terminal) through the library,
# while a load is placed, settles, is tared and taken off again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh native >/dev/null
mkdir -p build/demo-run
cd build/demo-run   # the library's daily log lands here
exec ../native/tools/pondrix demo "$@"

#!/usr/bin/env bash
# Sets up, builds and runs the demo: the command-line tool reading the
# simulated scale (pondrix-sim on a pseudo-terminal) through the library,
# while a load is placed, settles, is tared and taken off again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The first build takes minutes; the compiler's lines would bury the demo.
if [ -x build/native/tools/pondrix ]; then
  echo "demo: bringing build/native up to date..." >&2
else
  echo "demo: building the library, pondrix and pondrix-sim into build/native (the first time takes a few minutes)..." >&2
fi
scripts/build.sh native >/dev/null
mkdir -p build/demo-run
cd build/demo-run   # the library's daily log lands here
exec ../native/tools/pondrix demo "$@"

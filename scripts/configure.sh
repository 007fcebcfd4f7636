#!/usr/bin/env bash
# Configures one flavour into build/<flavour> from its preset; arguments after
# the flavour go to cmake. A tree configured before the presets chose Ninja
# cannot switch generator in place, so it is configured afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?flavour}
shift
cache=build/$flavour/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then
  rm -rf "$cache" "build/$flavour/CMakeFiles"
fi
cmake --preset "$flavour" "$@" >/dev/null

#!/usr/bin/env bash
# Configures one flavour into build/<flavour> from its preset; arguments after
# the flavour go to cmake (-B DIR configures another tree). A tree configured
# before the presets chose Ninja cannot switch generator in place, so it is
# configured afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?flavour}
shift
tree=build/$flavour
arguments=("$@")
for ((i = 0; i < ${#arguments[@]}; ++i)); do
  [ "${arguments[i]}" = "-B" ] && tree=${arguments[i + 1]:-$tree}
done
cache=$tree/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then
  rm -rf "$cache" "$tree/CMakeFiles"
fi
cmake --preset "$flavour" "$@" >/dev/null

#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>, from the presets of
# the same name in CMakePresets.json: native, asan (address+undefined), tsan,
# fuzz, win-i686, win-x86_64. Arguments after the flavour go to the configure
# step, e.g. scripts/build.sh native -DPONDRIX_BUILD_BENCH=OFF.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?flavour}
shift
# The suite's two lanes may ask for the same flavour at once (both need the
# native tools and the Windows builds): one builds, the other waits for it.
mkdir -p build
exec 9>"build/.$flavour.lock"
flock 9
# The Windows flavours get libmosquitto and OpenSSL from the cache that
# scripts/windows-deps.sh fills (built once, minutes; then found at once).
case "$flavour" in
  win-*) set -- "-DPONDRIX_WINDOWS_DEPS=$(scripts/windows-deps.sh "${flavour#win-}")" "$@" ;;
esac
scripts/configure.sh "$flavour" "$@"
cmake --build --preset "$flavour" -j "${PONDRIX_JOBS:-$(nproc)}"

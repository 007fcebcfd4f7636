#!/usr/bin/env bash
# The suite cross-built for i686 and x86_64 Windows and run under Wine, and
# each pondrix.exe under Wine against the native simulated scale on a COM
# port of its own prefix, and pondrix.exe serve --mqtt against a TLS broker
# (tests/wine/wine-mqtt-check.sh). The Windows builds build their MQTT
# libraries first when the cache has none (scripts/windows-deps.sh).
# Every run has a prefix of its own, so each starts
# as soon as its build is there and waits on Wine's timers while the next
# flavour compiles.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/side-by-side.sh
scripts/build.sh native >/dev/null
status=0
declare -A wine_arch=([i686]=win32 [x86_64]=win64)
for arch in i686 x86_64; do
  if scripts/build.sh "win-$arch"; then
    start_job "wine-$arch" scripts/wine-suite.sh "$arch"
    start_job "wine-cli-$arch" tools/cli/tests/wine-cli-check.sh build/native "build/win-$arch"
    start_job "wine-mqtt-$arch" tests/wine/wine-mqtt-check.sh "build/win-$arch/tools" "${wine_arch[$arch]}" \
      "build/win-$arch/wineprefix-mqtt"
  else
    echo "win-$arch did not build"
    status=1
  fi
done
finish_jobs || status=1
exit $status

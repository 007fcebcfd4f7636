#!/usr/bin/env bash
# pondrix.exe, i686 and x86_64, under Wine against the native simulated
# scale on a COM port of its own prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh native
status=0
for flavour in win-i686 win-x86_64; do
  scripts/build.sh "$flavour"
  tools/cli/tests/wine-cli-check.sh build/native "build/$flavour" || status=1
done
exit $status

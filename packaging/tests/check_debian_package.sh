#!/usr/bin/env bash
# The Debian package on this machine as a user installs it: apt installs it,
# the library is in the loader's cache under its SONAME, consumers build
# against /usr through find_package and pkg-config, the installed Python
# binding reads a pty scale, `pondrix --help` runs; then it is purged and
# nothing of it is left. Needs root or sudo.
# Usage: check_debian_package.sh <pondrix_*.deb> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
package=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/python"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
apt_get() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@"; }
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' pondrix 2>/dev/null || true)" = installed ]; }

purge() {
  if dpkg-query -W pondrix >/dev/null 2>&1; then
    apt_get purge pondrix >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge failed"; }
  fi
}

if installed; then
  echo "-- a pondrix package from an earlier run is installed; purging it first"
  purge
fi
trap purge EXIT

echo "-- apt-get install $(basename "$package")"
apt_get install "$package" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install failed"; }
installed || fail "pondrix is not installed after apt-get install"
[ "$(dpkg-query -W -f='${Version}' pondrix)" = "$(dpkg-deb -f "$package" Version)" ] ||
  fail "the installed pondrix is not the version of $package"
grep -q 'libpondrix\.so\.1 ' <<<"$(ldconfig -p)" || fail "libpondrix.so.1 is not in the loader's cache"

# Consumers through find_package and pkg-config, and `pondrix --help`.
bash packaging/tests/check_install_tree.sh /usr "$work/consumers"

echo "-- installed Python binding"
# -I: only the system's site packages, nothing from this checkout or the
# environment; the library comes from the system path.
cat >"$work/python/read_weight.py" <<'PYTHON'
import sys
import time

import pondrix
from pondrix import Scale

print("package:", pondrix.__file__)
print("library:", pondrix.library_path())
with Scale(device=sys.argv[1]) as scale:
    deadline = time.monotonic() + 20
    while scale.weight is None and time.monotonic() < deadline:
        time.sleep(0.05)
    print("weight:", scale.weight, scale.unit)
PYTHON
run_consumer "$work/python/scale" "$work/python" \
  env -u PONDRIX_LIBRARY /usr/bin/python3 -I read_weight.py "$work/python/scale"
diff -u - <(printed_lines "$work/python/output") <<'LINES' >&2 || fail "the installed binding printed something else"
package: /usr/lib/python3/dist-packages/pondrix/__init__.py
library: libpondrix.so.1
weight: 12.345 kg
LINES

purge
trap - EXIT
! dpkg-query -W pondrix >/dev/null 2>&1 || fail "pondrix is still known to dpkg after the purge"
! grep -q 'libpondrix\.so' <<<"$(ldconfig -p)" || fail "libpondrix is still in the loader's cache after the purge"
[ ! -e /usr/include/pondrix.h ] && [ ! -e /usr/lib/python3/dist-packages/pondrix ] ||
  fail "files of pondrix are left after the purge"
echo "debian package: passed"

#!/usr/bin/env bash
# The Debian packages on this machine as a user installs them: apt installs
# libpondrix1, libpondrix-dev, pondrix-tools and python3-pondrix, the library
# is in the loader's cache under its SONAME, consumers build against /usr
# through find_package and pkg-config, the installed Python binding reads a
# pty scale, `pondrix --help` runs and the tools have man pages; then they
# are purged and nothing of them is left. Needs root or sudo.
# Usage: check_debian_package.sh <package-directory> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
readonly kPackages=(libpondrix1 libpondrix-dev pondrix-tools python3-pondrix)
packages=()
for name in "${kPackages[@]}"; do
  file=$(find "$(realpath "$1")" -maxdepth 1 -name "${name}_*.deb" -print -quit)
  [ -n "$file" ] || fail "no ${name}_*.deb in $1"
  packages+=("$file")
done
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/python"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
# Another apt on the machine may hold dpkg's lock for a while; wait for it.
apt_get() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }
status_of() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true; }

# Also the single package of earlier releases, which held all of it.
purge() {
  local name present=()
  for name in pondrix "${kPackages[@]}"; do
    [ -z "$(status_of "$name")" ] || [ "$(status_of "$name")" = not-installed ] || present+=("$name")
  done
  [ ${#present[@]} -eq 0 ] && return 0
  apt_get purge "${present[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge failed"; }
}

echo "-- purging any pondrix package left from an earlier run"
purge
trap purge EXIT

echo "-- apt-get install ${packages[*]##*/}"
apt_get install "${packages[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install failed"; }
for file in "${packages[@]}"; do
  name=$(dpkg-deb -f "$file" Package)
  [ "$(status_of "$name")" = installed ] || fail "$name is not installed after apt-get install"
  [ "$(dpkg-query -W -f='${Version}' "$name")" = "$(dpkg-deb -f "$file" Version)" ] ||
    fail "the installed $name is not the version of $file"
done
grep -q 'libpondrix\.so\.1 ' <<<"$(ldconfig -p)" || fail "libpondrix.so.1 is not in the loader's cache"
# pondrix loads libmosquitto only for serve --mqtt, by its soname, where
# dpkg-shlibdeps cannot see it: the dependency is declared instead.
if grep -qa 'libmosquitto\.so\.1' /usr/bin/pondrix; then
  dpkg-deb -f "${packages[2]}" Depends | grep -q 'libmosquitto1 (>= ' ||
    fail "pondrix-tools does not depend on libmosquitto1, which pondrix serve --mqtt loads"
fi
# Read from the package: a minimal system's dpkg may be told to skip
# /usr/share/man when it installs.
dpkg-deb -x "${packages[2]}" "$work/tools"
for page in pondrix pondrix-sim; do
  file=$work/tools/usr/share/man/man1/$page.1.gz
  zcat "$file" | grep -q '^\.SH SYNOPSIS' || fail "the man page of $page has no synopsis"
  man -l "$file" >"$work/$page.man" 2>&1 && [ -s "$work/$page.man" ] || fail "the man page of $page does not render"
done
# Every subcommand and option of the installed pondrix on the package's pages.
bash packaging/tests/check_man_pages.sh "$work/tools/usr/share/man/man1" /usr/bin/pondrix
for doc in pondrix-tools/serve.md pondrix-tools/wire-format.md pondrix-tools/connecting-a-scale.md \
  libpondrix-dev/using-pondrix.md; do
  [ -s "/usr/share/doc/$doc" ] || fail "the packages installed no /usr/share/doc/$doc"
done

# Consumers through find_package and pkg-config, and `pondrix --help`.
bash packaging/tests/check_install_tree.sh /usr "$work/consumers"

echo "-- installed Python binding"
# -I: only the system's site packages, nothing from this checkout or the
# environment; the library comes from the system path.
cat >"$work/python/read_weight.py" <<'PYTHON'
import importlib.metadata
import sys

import pondrix
from pondrix import Scale

print("package:", pondrix.__file__)
print("library:", pondrix.library_path())
print("version:", importlib.metadata.version("pondrix") == pondrix.__version__)
with Scale(sys.argv[1]) as scale:
    reading = scale.wait(stable=True, timeout=20)
    print("weight:", reading.weight, reading.unit)
PYTHON
run_consumer "$work/python/scale" "$work/python" \
  env -u PONDRIX_LIBRARY /usr/bin/python3 -I read_weight.py "$work/python/scale"
diff -u - <(printed_lines "$work/python/output") <<'LINES' >&2 || fail "the installed binding printed something else"
package: /usr/lib/python3/dist-packages/pondrix/__init__.py
library: libpondrix.so.1
version: True
weight: 12.345 kg
LINES

purge
trap - EXIT
for name in "${kPackages[@]}"; do
  ! dpkg-query -W "$name" >/dev/null 2>&1 || fail "$name is still known to dpkg after the purge"
done
! grep -q 'libpondrix\.so' <<<"$(ldconfig -p)" || fail "libpondrix is still in the loader's cache after the purge"
[ ! -e /usr/include/pondrix.h ] && [ ! -e /usr/lib/python3/dist-packages/pondrix ] &&
  [ ! -e /usr/bin/pondrix ] && [ ! -e /usr/share/doc/libpondrix1 ] || fail "files of pondrix are left after the purge"
echo "debian package: passed"

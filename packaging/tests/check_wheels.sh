#!/usr/bin/env bash
# The binding's wheels as pip users meet them: the Linux wheel pip-installed
# offline (--no-index, no build backend) into a venv of Debian's python3 and
# of another python3 on PATH when there is one, then, with no environment
# variable and out of the checkout, the binding loads the library inside the
# wheel, knows its version and reads pondrix-sim; the Windows wheels hold
# the DLL of their architecture, and every wheel's RECORD matches its files.
# Usage: check_wheels.sh <out-dir> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
out=$(realpath "$1")
work=$(realpath -m "$2")
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/native/CPackConfig.cmake)
readonly kLinuxWheel=$out/pondrix-$version-py3-none-linux_x86_64.whl
rm -rf "$work"
mkdir -p "$work"

for tag in linux_x86_64 win32 win_amd64; do
  wheel=$out/pondrix-$version-py3-none-$tag.whl
  [ -f "$wheel" ] || fail "no wheel $(basename "$wheel")"
  /usr/bin/python3 - "$wheel" "$tag" <<'PYTHON' || fail "$(basename "$wheel") is not a sound wheel"
import base64, hashlib, sys, zipfile
wheel, tag = sys.argv[1:]
with zipfile.ZipFile(wheel) as archive:
    names = set(archive.namelist())
    record = next(name for name in names if name.endswith(".dist-info/RECORD"))
    listed = set()
    for line in archive.read(record).decode().splitlines():
        name, digest, size = line.rsplit(",", 2)
        listed.add(name)
        if name == record:
            continue
        data = archive.read(name)
        expected = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert digest == expected and int(size) == len(data), f"RECORD is wrong for {name}"
    assert listed == names, f"RECORD lists {sorted(listed ^ names)} otherwise than the wheel holds"
    wheel_info = archive.read(record.replace("RECORD", "WHEEL")).decode()
    assert f"Tag: py3-none-{tag}\n" in wheel_info and "Root-Is-Purelib: false" in wheel_info, wheel_info
    assert "pondrix/__init__.py" in names and "pondrix/ports.py" in names
PYTHON
done
expect_dll() {
  local dll=$work/$1/pondrix/Pondrix.dll
  (cd "$work" && mkdir -p "$1" && cd "$1" && /usr/bin/python3 -m zipfile -e "$out/pondrix-$version-py3-none-$1.whl" .)
  file -b "$dll" | grep -q "$2" || fail "the $1 wheel's Pondrix.dll is $(file -b "$dll")"
}
expect_dll win32 "PE32 executable (DLL).*Intel 80386"
expect_dll win_amd64 "PE32+ executable (DLL).*x86-64"

cat >"$work/read_weight.py" <<'PYTHON'
import importlib.metadata
import sys

import pondrix

print("version:", importlib.metadata.version("pondrix"))
print("library in the venv:", pondrix.library_path().startswith(sys.prefix))
print("ports listed:", isinstance(pondrix.list_ports(), list))
with pondrix.Scale(sys.argv[1]) as scale:
    print("weight:", scale.wait(stable=True, timeout=20).weight)
PYTHON

interpreters=(/usr/bin/python3)
other=$(command -v python3 || true)
if [ -n "$other" ] && [ "$("$other" -c 'import sys; print(sys.base_prefix)')" != /usr ]; then
  interpreters+=("$other")
else
  echo "note: no python3 other than Debian's on PATH; the wheel is installed into Debian's only"
fi
"$kSim" --load steady:12.5 --link "$work/scale" --duration $((kRunLimit + 10)) >"$work/sim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -L "$work/scale" ] && break; sleep 0.1; done
[ -L "$work/scale" ] || fail "pondrix-sim did not link $work/scale"

index=0
for python in "${interpreters[@]}"; do
  index=$((index + 1))
  venv=$work/venv-$index
  "$python" -m venv "$venv" || fail "$python could not make a venv"
  "$venv/bin/python" -m pip install -q --no-index --disable-pip-version-check "$kLinuxWheel" ||
    fail "pip of $python did not install $(basename "$kLinuxWheel")"
  (cd / && env -u PONDRIX_LIBRARY -u LD_LIBRARY_PATH -u PYTHONPATH timeout -k 10 $kRunLimit \
    "$venv/bin/python" "$work/read_weight.py" "$work/scale") >"$work/printed-$index" 2>&1 ||
    { cat "$work/printed-$index" >&2; fail "the wheel's binding failed under $python"; }
  diff -u - "$work/printed-$index" >&2 <<LINES || fail "the wheel's binding under $python printed something else"
version: $version
library in the venv: True
ports listed: True
weight: 12.50
LINES
  echo "ok: the Linux wheel under $python ($("$python" --version 2>&1))"
done
echo "wheels: passed"

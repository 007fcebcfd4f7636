#!/usr/bin/env bash
# pondrix serve as pondrix-tools ships it: the systemd unit and the config
# file are in it, the config is a conffile, nothing enables the unit, and
# the packaged tool serves with the packaged config.
# Usage: check_serve_package.sh <directory-with-the-debs> <work-dir>
set -euo pipefail
debs=$(realpath "$1")
work=$(realpath -m "$2")
package=$(find "$debs" -maxdepth 1 -name 'pondrix-tools_*.deb' -print -quit)
library=$(find "$debs" -maxdepth 1 -name 'libpondrix1_*.deb' -print -quit)
readonly kUnit=./usr/lib/systemd/system/pondrix-serve.service
readonly kConfig=./etc/pondrix/serve.json

fail() {
  echo "serve package: $*" >&2
  exit 1
}

[ -n "$package" ] && [ -n "$library" ] || fail "no pondrix-tools or libpondrix1 package in $debs"
rm -rf "$work"
mkdir -p "$work/control"
contents=$(dpkg-deb -c "$package" | awk '{print $NF}')
grep -qx "$kUnit" <<<"$contents" || fail "no $kUnit in the package"
grep -qx "$kConfig" <<<"$contents" || fail "no $kConfig in the package"
dpkg-deb -e "$package" "$work/control"
grep -qx "/etc/pondrix/serve.json" "$work/control/conffiles" || fail "serve.json is not a conffile"
! grep -rqsE "systemctl|deb-systemd-helper" "$work/control" || fail "a maintainer script touches systemd; the unit must stay disabled"

dpkg-deb -x "$package" "$work/root"
dpkg-deb -x "$library" "$work/root"
grep -qx "ExecStart=/usr/bin/pondrix serve --config /etc/pondrix/serve.json" "$work/root/$kUnit" ||
  fail "the unit does not start pondrix serve with the packaged config"
# Each page the unit names for `systemctl help pondrix-serve` is in the package.
documentation=$(sed -n 's/^Documentation=//p' "$work/root/$kUnit")
[ -n "$documentation" ] || fail "the unit names no Documentation="
for reference in $documentation; do
  case "$reference" in
    man:*) page=${reference#man:}; file=./usr/share/man/man${page//[^0-9]/}/${page%(*}.${page//[^0-9]/}.gz ;;
    file:*) file=.${reference#file:} ;;
    *) fail "the unit's Documentation= $reference is neither man: nor file:" ;;
  esac
  grep -qxF "$file" <<<"$contents" || fail "the unit's Documentation= $reference is not in the package ($file)"
done
libdir=$(dirname "$(find "$work/root/usr/lib" -name 'libpondrix.so.1' -print -quit)")
LD_LIBRARY_PATH=$libdir "$work/root/usr/bin/pondrix" serve --config "$work/root/$kConfig" --listen 127.0.0.1:0 \
  >"$work/serve.out" 2>"$work/serve.err" &
serve_pid=$!
trap 'kill $serve_pid 2>/dev/null || true' EXIT
python3 - "$work/serve.out" <<'PY' || { cat "$work/serve.err" >&2; fail "the packaged tool did not serve its config"; }
import http.client, json, sys, time
end = time.monotonic() + 20
text = ""
while "listening on" not in text and time.monotonic() < end:
    text = open(sys.argv[1]).read()
    time.sleep(0.05)
port = int(text.strip().rstrip("/").rsplit(":", 1)[1])
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
connection.request("GET", "/v1/scales")
scales = json.loads(connection.getresponse().read())["scales"]
assert [scale["name"] for scale in scales] == ["counter"], scales
assert scales[0]["device"] == "/dev/ttyUSB0", scales
PY
kill "$serve_pid"
wait "$serve_pid" || fail "pondrix serve did not stop cleanly on SIGTERM"
trap - EXIT
echo "serve package: passed"

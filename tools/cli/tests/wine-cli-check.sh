#!/usr/bin/env bash
# pondrix.exe under Wine against the native pondrix-sim: the sim's pty is
# linked as COM9 of a private prefix, so the Windows CLI reads it through
# Pondrix.dll exactly as on a real COM port. Then pondrix-sim.exe under
# Wine serves over TCP, and a Linux client reads and commands it (Wine's
# sockets are the host's).
#
# Usage: wine-cli-check.sh <native-build-dir> <windows-build-dir>
# The Wine architecture follows the Windows build (win32 for i686).
set -euo pipefail

readonly kPort=9
readonly kWrongRatePort=8
readonly kMissingPort=200
readonly kRunLimit=180  # seconds for one Wine run, prefix start included

die() {
  echo "wine-cli-check: $*" >&2
  exit 1
}

[ $# -eq 2 ] || die "usage: wine-cli-check.sh <native-build-dir> <windows-build-dir>"
native=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
sim=$native/tools/pondrix-sim
cli=$windows/tools/pondrix.exe
sim_exe=$windows/tools/pondrix-sim.exe
[ -x "$sim" ] || die "no $sim; build native first"
[ -f "$cli" ] || die "no $cli; build the Windows flavour first"
[ -f "$sim_exe" ] || die "no $sim_exe; build the Windows flavour first"
case "$(grep -s CMAKE_TOOLCHAIN_FILE "$windows/CMakeCache.txt")" in
  *i686*) export WINEARCH=win32 ;;
  *) export WINEARCH=win64 ;;
esac
export WINEPREFIX=$windows/wineprefix-cli
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/.pondrix-ready" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >"$work/wineboot.log" 2>&1 </dev/null || { cat "$work/wineboot.log" >&2; die "wineboot failed"; }
  touch "$WINEPREFIX/.pondrix-ready"
fi
rm -f "$WINEPREFIX/dosdevices/com$kPort"

# The sim prints its device first; the link is what Wine opens as COM9.
mkfifo "$work/sim.out"
"$sim" --link "$WINEPREFIX/dosdevices/com$kPort" --load steady:12.5 --decimals 2 --unit kg \
  --record "$work/record.jsonl" >"$work/sim.out" &
sim_pid=$!
exec 3<"$work/sim.out"
read -r -t 10 device <&3 || die "pondrix-sim named no device"
[ -e "$WINEPREFIX/dosdevices/com$kPort" ] || die "pondrix-sim made no link for COM$kPort"
echo "wine-cli-check: COM$kPort -> $device ($WINEARCH)"

wine_cli() {
  (cd "$work" && timeout -k 10 "$kRunLimit" wine "$cli" "$@" </dev/null)
}

wine_cli monitor --port "$kPort" --once --json >"$work/reading.json" 2>"$work/reading.err" ||
  { cat "$work/reading.err" >&2; die "monitor --once --json failed"; }
python3 - "$work/reading.json" <<'PY' || die "unexpected reading: $(cat "$work/reading.json")"
import json, sys
lines = [line for line in open(sys.argv[1]).read().splitlines() if line.strip()]
assert len(lines) == 1, lines
reading = json.loads(lines[0])
assert reading["net_text"] == "12.50", reading
assert reading["net"] == 12.5, reading
assert reading["unit"] == "kg" and reading["decimals"] == 2, reading
assert reading["state"] == "live" and reading["sequence"] >= 1, reading
PY

wine_cli monitor "COM$kPort" --stable --json >"$work/stable.json" 2>"$work/stable.err" ||
  { cat "$work/stable.err" >&2; die "monitor COM$kPort --stable failed"; }
python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).read()); assert r["stable"] and r["state"] == "live", r' \
  "$work/stable.json" || die "unexpected stable reading: $(cat "$work/stable.json")"

wine_cli ports >"$work/ports.out" 2>"$work/ports.err" || { cat "$work/ports.err" >&2; die "ports failed"; }
# Wine registers its own COM ports in SERIALCOMM at start-up, not the
# dosdevices link made afterwards; each listed port names its number.
tr -d '\r' <"$work/ports.out" | grep -qE "^COM[0-9]+ +--port [0-9]+; registered: " ||
  die "ports listed nothing from the registry: $(cat "$work/ports.out")"
! tr -d '\r' <"$work/ports.out" | grep -vqE "^COM[0-9]+ +--port [0-9]+; " || die "ports listed: $(cat "$work/ports.out")"

wine_cli tare --port "$kPort" >"$work/tare.out" 2>"$work/tare.err" ||
  { cat "$work/tare.err" >&2; die "tare failed"; }
grep -q "Tare (T3) sent to COM$kPort" "$work/tare.out" || die "tare printed: $(cat "$work/tare.out")"
grep -q "The scale confirmed it: live .*flags: .*tared" "$work/tare.out" || die "tare not confirmed: $(cat "$work/tare.out")"

status=0
wine_cli monitor --port "$kMissingPort" --once >/dev/null 2>"$work/missing.err" || status=$?
[ "$status" -ne 0 ] || die "a missing port did not fail"
# Windows ends lines with CR LF.
tr -d '\r' <"$work/missing.err" | grep -qx "pondrix: No such port: COM$kMissingPort\." ||
  die "missing port said: $(cat "$work/missing.err")"

# pondrix.exe serve on the same COM port, asked by a Linux client.
serve_check() {
  (cd "$work" && exec timeout -k 10 "$kRunLimit" wine "$cli" serve --scale "counter=COM$kPort" \
    --listen 127.0.0.1:0 </dev/null >"$work/serve.out" 2>"$work/serve.err") &
  serve_pid=$!
  python3 - "$work/serve.out" <<'PY'
import http.client, json, sys, time
end = time.monotonic() + 120
url = ""
while time.monotonic() < end and "listening on" not in url:
    url = open(sys.argv[1]).read()
    time.sleep(0.1)
assert "listening on http://127.0.0.1:" in url, "pondrix.exe serve printed no address: %r" % url
port = int(url.strip().rstrip("/").rsplit(":", 1)[1])

def ask(method, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request(method, path, headers={"Content-Type": "application/json"})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, body

while time.monotonic() < end:
    status, body = ask("GET", "/v1/scales/counter/stable?timeout_ms=2000")
    if status == 200:
        break
reading = json.loads(body)
# The tare sent above is in effect: 12.5 on the platform, net 0.
assert status == 200 and reading["tare"] == 12.5 and reading["net"] == 0 and reading["state"] == "live", (status, body)
status, body = ask("POST", "/v1/scales/counter/zero-point")
assert status == 200, (status, body)
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
connection.request("GET", "/v1/scales/counter/events")
stream = connection.getresponse()
assert stream.status == 200 and stream.getheader("Content-Type") == "text/event-stream"
ids = []
while len(ids) < 5:
    line = stream.fp.readline().decode()
    if line.startswith("id: "):
        ids.append(int(line[4:].rpartition("-")[2]))  # RUN-N: the number within this run
assert ids[1:] == list(range(ids[1], ids[1] + 4)), ids
print("wine-cli-check: pondrix.exe serve answered on port %d, events %s" % (port, ids))
PY
}
serve_pid=
serve_check || { kill "$serve_pid" 2>/dev/null; cat "$work/serve.err" >&2; die "pondrix.exe serve did not answer"; }
kill "$serve_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait "$serve_pid" 2>/dev/null || true

kill "$sim_pid"
wait "$sim_pid" || die "pondrix-sim did not exit cleanly"
sim_pid=
python3 - "$work/record.jsonl" <<'PY' || die "the sim saw no tare command"
import json, sys
commands = [event["command"] for event in map(json.loads, open(sys.argv[1])) if "received" in event]
assert "tare" in commands and "zero-point" in commands, commands
PY
echo "wine-cli-check: pondrix.exe read the simulated scale on COM$kPort, sent it a tare and served it over HTTP"

# The technician's checks on a COM port whose scale sends at 19200 baud.
# Wine sets the rate the program asked for on the pty, where the sim reads
# it, so a wrong rate garbles the line as it would on a real UART.
rm -f "$WINEPREFIX/dosdevices/com$kWrongRatePort"
mkfifo "$work/sim-rate.out"
"$sim" --link "$WINEPREFIX/dosdevices/com$kWrongRatePort" --scale-baud 19200 --load steady:3.25 --seed 9 \
  >"$work/sim-rate.out" &
sim_pid=$!
exec 5<"$work/sim-rate.out"
read -r -t 10 _ <&5 || die "pondrix-sim at 19200 baud named no device"
wine_cli detect "COM$kWrongRatePort" >"$work/detect.out" 2>"$work/detect.err" ||
  { cat "$work/detect.err" >&2; die "detect found no scale on COM$kWrongRatePort"; }
tr -d '\r' <"$work/detect.out" | grep -q "^COM$kWrongRatePort: a scale at 19200 baud, 8N1, reading 3.25 kg" ||
  die "detect said: $(cat "$work/detect.out")"
wine_cli monitor "COM$kWrongRatePort" --duration 1.5 >"$work/wrong-rate.out" 2>"$work/wrong-rate.err" || true
grep -q "bytes but no CR LF line; wrong baud rate or framing?" "$work/wrong-rate.out" ||
  die "the monitor at 9600 baud said: $(cat "$work/wrong-rate.out" "$work/wrong-rate.err")"
wine_cli monitor "COM$kWrongRatePort" --raw -b 19200 --duration 1 >"$work/raw.out" 2>"$work/raw.err" ||
  { cat "$work/raw.err" >&2; die "monitor --raw failed"; }
grep -q '"=+   0.00     3.25kg   G S   \\r\\n"' "$work/raw.out" && grep -q "= weight line" "$work/raw.out" ||
  die "monitor --raw showed: $(head -5 "$work/raw.out")"
# No busy port here: Wine lets a second process open a COM port another
# holds (it checks no sharing on serial devices), so that case is Linux's.
kill "$sim_pid"
wait "$sim_pid" || die "pondrix-sim at 19200 baud did not exit cleanly"
sim_pid=
echo "wine-cli-check: detect found 19200 baud on COM$kWrongRatePort; the monitor named the wrong rate; --raw showed the weight line"

# pondrix.exe demo, the archive's first command: its own pondrix-sim.exe
# on a loopback TCP port, read through the DLL while the story plays.
wine_cli demo >"$work/demo.out" 2>"$work/demo.err" || { cat "$work/demo.err" >&2; die "pondrix.exe demo failed"; }
python3 - "$work/demo.out" <<'PY' || die "pondrix.exe demo showed: $(cat "$work/demo.out")"
import re, sys
out = open(sys.argv[1], newline="").read()
assert "\r\n" in out and "\r\r" not in out, "lines do not end with CR LF"
lines = [line for line in out.replace("\r\n", "\n").split("\n") if line]
assert re.fullmatch(r"Simulated scale .*pondrix-sim\.exe on tcp://127\.0\.0\.1:\d+, read through the library\.", lines[0]), lines[0]
text = "\n".join(lines)
for pattern in (r"net +1\d\.\d+ kg .*flags: .*stable", r"> tare \(T3\)", r"net +0\.0+ kg  tare +1\d\.\d+ .*flags: .*tare",
                r"net +-1\d\.\d+ kg"):
    assert re.search(pattern, text), pattern
assert lines[-1] == "Demo complete: weight, stable, tare and return to zero all seen.", lines[-1]
assert re.search(r"net +0\.0+ kg .*flags: zero", lines[-2]), lines[-2]
PY
# Without the sim beside it or on PATH, one sentence says what to do.
mkdir "$work/alone"
cp "$cli" "$windows/tools/Pondrix.dll" "$work/alone/"
status=0
(cd "$work" && timeout -k 10 "$kRunLimit" wine "$work/alone/pondrix.exe" demo </dev/null) >/dev/null 2>"$work/alone.err" ||
  status=$?
[ "$status" -eq 1 ] || die "demo without a sim exited $status, not 1"
tr -d '\r' <"$work/alone.err" | grep -qx "pondrix: pondrix-sim.exe was not found beside pondrix.exe or on PATH; install the tools again\." ||
  die "demo without a sim said: $(cat "$work/alone.err")"
echo "wine-cli-check: pondrix.exe demo ran its simulated scale over TCP"

# pondrix-sim.exe: only --tcp, and a clear sentence for what needs a pty.
wine_sim() {
  (cd "$work" && timeout -k 10 "$kRunLimit" wine "$sim_exe" "$@" </dev/null)
}
for arguments in "--duration 1" "--link com1 --duration 1"; do
  status=0
  # shellcheck disable=SC2086
  wine_sim $arguments >"$work/sim-usage.out" 2>"$work/sim-usage.err" || status=$?
  [ "$status" -eq 2 ] || die "pondrix-sim.exe $arguments exited $status, not 2"
  [ "$(tr -d '\r' <"$work/sim-usage.err" | wc -l)" -eq 1 ] &&
    grep -q '^pondrix-sim: .*--tcp HOST:PORT' "$work/sim-usage.err" ||
    die "pondrix-sim.exe $arguments said: $(cat "$work/sim-usage.err")"
done

# The loop's clock starts once the address is out, so Wine's start-up does
# not eat into --hangup-after; the client is done long before it.
mkfifo "$work/sim-tcp.out"
(cd "$work" && exec timeout -k 10 "$kRunLimit" wine "$sim_exe" --tcp 127.0.0.1:0 --load steady:7.25 \
  --id 7654321 --hangup-after 8 --record sim-tcp.jsonl </dev/null >"$work/sim-tcp.out" 2>"$work/sim-tcp.err") &
sim_pid=$!
exec 4<"$work/sim-tcp.out"
read -r -t "$kRunLimit" address <&4 || die "pondrix-sim.exe printed no address: $(cat "$work/sim-tcp.err")"
address=${address%$'\r'}
echo "wine-cli-check: pondrix-sim.exe listens on $address ($WINEARCH)"
python3 - "$address" <<'PY' || die "the TCP client failed against pondrix-sim.exe"
import re, socket, sys, time
match = re.fullmatch(r"tcp://127\.0\.0\.1:(\d+)", sys.argv[1])
assert match, sys.argv[1]
deadline = 30

def read_until(sock, text):
    data, end = b"", time.monotonic() + deadline
    while text not in data:
        sock.settimeout(max(0.1, end - time.monotonic()))
        chunk = sock.recv(4096)
        assert chunk and time.monotonic() < end, (text, data[-200:])
        data += chunk
    return data

with socket.create_connection(("127.0.0.1", int(match.group(1))), timeout=deadline) as host:
    read_until(host, b"   0.00     7.25kg   G")
    host.sendall(b"T3\r\n")
    read_until(host, b"   7.25     0.00kg   N")
    host.sendall(b"CNT:ab\r\n")
    read_until(host, b"CNT:7654321\r\n")
# The next client finds the scale as the last one left it, until the hang-up.
with socket.create_connection(("127.0.0.1", int(match.group(1))), timeout=deadline) as host:
    data = read_until(host, b"   7.25     0.00kg   N")
    host.settimeout(deadline)
    while chunk := host.recv(4096):
        data += chunk
PY
wait "$sim_pid" || die "pondrix-sim.exe did not exit 0 after its hang-up: $(cat "$work/sim-tcp.err")"
sim_pid=
python3 - "$work/sim-tcp.jsonl" <<'PY' || die "pondrix-sim.exe recorded no accepted tare and identification"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
accepted = {event["command"] for event in events if event.get("accepted")}
assert {"tare", "id"} <= accepted, accepted
assert any(event.get("kind") == "id" for event in events), "no identification reply"
PY
echo "wine-cli-check: pondrix-sim.exe served a Linux client over TCP, answered it and hung up"

# The same through a network serial device: the native sim listens on TCP
# (its first line is the tcp:// address) and pondrix.exe connects to it.
mkfifo "$work/sim-net.out"
"$sim" --tcp 127.0.0.1:0 --load steady:7.25 --id 7654321 >"$work/sim-net.out" 2>"$work/sim-net.err" &
sim_pid=$!
exec 5<"$work/sim-net.out"
read -r -t 10 address <&5 || die "pondrix-sim --tcp printed no address: $(cat "$work/sim-net.err")"
case "$address" in tcp://127.0.0.1:*) ;; *) die "pondrix-sim --tcp printed '$address'" ;; esac
wine_cli monitor "$address" --once --json >"$work/net.json" 2>"$work/net.err" ||
  { cat "$work/net.err" >&2; die "monitor $address failed"; }
python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).read()); assert r["net_text"] == "7.25", r' \
  "$work/net.json" || die "unexpected reading over TCP: $(cat "$work/net.json")"
wine_cli id "$address" >"$work/net-id.out" 2>"$work/net-id.err" ||
  { cat "$work/net-id.err" >&2; die "id over $address failed"; }
grep -q "Identification code: 7654321" "$work/net-id.out" || die "id printed: $(cat "$work/net-id.out")"
kill "$sim_pid"
wait "$sim_pid" || die "pondrix-sim --tcp did not exit cleanly"
sim_pid=
echo "wine-cli-check: pondrix.exe read and identified the simulated scale at $address"

#!/usr/bin/env bash
# pondrix.exe serve --mqtt under Wine against Debian's mosquitto on a
# loopback TLS listener, with a CA, a broker certificate and a second,
# unrelated CA all made here for this run:
#   - with the unrelated CA the connection is refused and nothing is
#     published;
#   - with the right CA the site and its scale are published, a tare
#     published by an operator reaches the scale and its reply comes back;
#   - the service killed without a goodbye is reported offline by its last
#     will;
#   - `pondrix.exe service install --mqtt ...` runs as a Windows service
#     and publishes the same way.
# The scale is pondrix-sim.exe on a loopback TCP port: a Windows program
# that keeps Wine's services up for the service part.
#
# Usage: wine-mqtt-check.sh <folder of pondrix.exe> <win32|win64> <wine-prefix>
# The folder is a Windows build's tools/ or an installed architecture's.
set -euo pipefail

readonly kRunLimit=180  # seconds for one Wine run, prefix start included
readonly kWait=90       # seconds for one awaited message
readonly kSite=till-7

die() {
  echo "wine-mqtt-check: $*" >&2
  exit 1
}

[ $# -eq 3 ] || die "usage: wine-mqtt-check.sh <folder of pondrix.exe> <win32|win64> <wine-prefix>"
tools=$(cd "$1" && pwd)
cli=$tools/pondrix.exe
sim_exe=$tools/pondrix-sim.exe
[ -f "$cli" ] && [ -f "$sim_exe" ] || die "no $cli or $sim_exe; build the Windows flavour first"
export WINEARCH=$2
WINEPREFIX=$(realpath -m "$3")
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
broker_program=$(PATH=/usr/sbin:$PATH command -v mosquitto) || die "mosquitto (the broker) is not installed"

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/.pondrix-ready" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >"$work/wineboot.log" 2>&1 </dev/null || { cat "$work/wineboot.log" >&2; die "wineboot failed"; }
  touch "$WINEPREFIX/.pondrix-ready"
fi

wait_for_text() {
  local file=$1 text=$2 end=$((SECONDS + kWait))
  until [ -f "$file" ] && tr -d '\r' <"$file" | grep -qF -- "$text"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Wine's drive Z: is the Linux root.
windows_path() { echo "Z:${1//\//\\}"; }

# The certificates of this run: the broker's is for localhost and 127.0.0.1.
make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
    -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null
}
make_ca ca "Pondrix test CA"
make_ca other-ca "Somebody else's CA"
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$work/broker.key" -out "$work/broker.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$work/broker.ext"
openssl x509 -req -in "$work/broker.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/broker.ext" -out "$work/broker.pem" 2>/dev/null

# The broker: TLS only, accounts and an ACL as a fleet has them.
readonly kServicePassword=service-secret kOperatorPassword=operator-secret
touch "$work/passwords"
mosquitto_passwd -b "$work/passwords" pondrix "$kServicePassword"
mosquitto_passwd -b "$work/passwords" operator "$kOperatorPassword"
printf 'user pondrix\ntopic readwrite pondrix/%s/#\n\nuser operator\ntopic readwrite pondrix/#\n' "$kSite" >"$work/acl"
broker_port=$(free_port)
cat >"$work/mosquitto.conf" <<EOF
listener $broker_port 127.0.0.1
cafile $work/ca.pem
certfile $work/broker.pem
keyfile $work/broker.key
allow_anonymous false
password_file $work/passwords
acl_file $work/acl
log_dest file $work/broker.log
user $(id -un)
EOF
"$broker_program" -c "$work/mosquitto.conf" >"$work/broker.err" 2>&1 &
pids+=($!)
printf 'pondrix\n%s\n' "$kServicePassword" >"$work/credentials"
wait_for_text "$work/broker.log" "mosquitto version 2" && wait_for_text "$work/broker.log" " running" ||
  die "the broker did not start: $(cat "$work/broker.err")"

broker=(-h localhost -p "$broker_port" --cafile "$work/ca.pem" -u operator -P "$kOperatorPassword")
# Every message under the site, "RETAIN TOPIC PAYLOAD" a line (a live
# subscriber sees the retain flag cleared: expect_retained checks it).
mosquitto_sub "${broker[@]}" -V mqttv5 -t "pondrix/$kSite/#" -F '%r %t %p' >"$work/seen" 2>"$work/sub.err" &
pids+=($!)

# expect <lines seen before> <topic> <python condition on the payload p and retain r> <what>
expect() {
  python3 - "$work/seen" "$1" "$2" "$3" "$kWait" <<'PY' || die "no $4 came: $(tail -5 "$work/seen")"
import json, sys, time
path, start, topic, condition, wait = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5])
end = time.monotonic() + wait
while time.monotonic() < end:
    for line in open(path).read().splitlines()[start:]:
        retain, _, rest = line.partition(" ")
        got, _, payload = rest.partition(" ")
        if got != topic:
            continue
        try:
            p = json.loads(payload)
        except ValueError:
            continue
        r = retain == "1"
        if eval(condition):
            sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
PY
}
seen_count() { wc -l <"$work/seen"; }
# What a subscriber that comes now is given first: the retained message.
expect_retained() {
  local payload
  payload=$(mosquitto_sub "${broker[@]}" -t "$1" --retained-only -C 1 -W 20 -F '%p' 2>&1) || true
  grep -qF -- "$2" <<<"$payload" || die "$1 holds no retained $2: $payload"
}

# The scale, for the whole run.
mkfifo "$work/sim.out"
(cd "$work" && exec timeout -k 10 600 wine "$sim_exe" --tcp 127.0.0.1:0 --load steady:4.5 --decimals 2 \
  --record sim.jsonl </dev/null >"$work/sim.out" 2>"$work/sim.err") &
pids+=($!)
exec 3<"$work/sim.out"
read -r -t "$kRunLimit" scale <&3 || die "pondrix-sim.exe printed no address: $(cat "$work/sim.err")"
scale=${scale%$'\r'}

mqtt_options=(--mqtt "mqtts://localhost:$broker_port" --site "$kSite"
  --mqtt-credentials "$(windows_path "$work/credentials")")

start_serve() {
  local name=$1
  shift
  # Not exec'd: the subshell outlives a killed Wine process and just exits.
  (cd "$work" && timeout -k 10 "$kRunLimit" wine "$cli" serve --scale "counter=$scale" --listen 127.0.0.1:0 \
    "${mqtt_options[@]}" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err") &
  serve_pid=$!
  pids+=("$serve_pid")
}

echo "wine-mqtt-check: broker on localhost:$broker_port (TLS), scale $scale ($WINEARCH)"
wait_for_text "$work/broker.log" "u'operator'" ||
  die "the test subscriber did not connect: $(cat "$work/sub.err" "$work/broker.err" "$work/broker.log")"

# pondrix.exe delay-loads the MQTT DLLs: alone with Pondrix.dll it runs,
# and --mqtt says what is missing.
mkdir "$work/alone"
cp "$cli" "$tools/Pondrix.dll" "$work/alone/"
status=0
(cd "$work" && timeout -k 10 "$kRunLimit" wine "$work/alone/pondrix.exe" serve --scale "counter=$scale" \
  "${mqtt_options[@]}" --mqtt-ca-file "$(windows_path "$work/ca.pem")" </dev/null >"$work/alone.out" 2>"$work/alone.err") ||
  status=$?
[ "$status" -eq 1 ] && tr -d '\r' <"$work/alone.err" | grep -q "^pondrix: pondrix.exe cannot load libmosquitto.dll (Windows error [0-9]*): put libmosquitto.dll, libssl-3\*.dll and libcrypto-3\*.dll" ||
  die "pondrix.exe without its MQTT DLLs exited $status: $(cat "$work/alone.err")"

# Windows' own store is not read: without a CA file the refusal says what to give.
status=0
(cd "$work" && timeout -k 10 "$kRunLimit" wine "$cli" serve --scale "counter=$scale" "${mqtt_options[@]}" \
  </dev/null >"$work/no-ca.out" 2>"$work/no-ca.err") || status=$?
[ "$status" -eq 2 ] && tr -d '\r' <"$work/no-ca.err" | grep -q -- "--mqtt-ca-file FILE" ||
  die "mqtts:// without a CA file exited $status: $(cat "$work/no-ca.err")"

# The wrong CA: the broker's certificate is not trusted, nothing goes out.
start_serve wrong-ca --mqtt-ca-file "$(windows_path "$work/other-ca.pem")"
wait_for_text "$work/wrong-ca.err" "MQTT cannot reach mqtts://localhost:$broker_port: A TLS error occurred (check that the broker speaks TLS" ||
  die "with the wrong CA, serve said: $(cat "$work/wrong-ca.err")"
sleep 2
! grep -q . "$work/seen" || die "with the wrong CA something was published: $(cat "$work/seen")"
kill "$serve_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait "$serve_pid" 2>/dev/null || true
echo "wine-mqtt-check: the wrong CA was refused and nothing was published"

# The scale went with the prefix's server; a new one for what follows.
exec 3<&-
rm -f "$work/sim.out"
mkfifo "$work/sim.out"
(cd "$work" && exec timeout -k 10 600 wine "$sim_exe" --tcp 127.0.0.1:0 --load steady:4.5 --decimals 2 \
  --record sim.jsonl </dev/null >"$work/sim.out" 2>"$work/sim.err") &
pids+=($!)
exec 3<"$work/sim.out"
read -r -t "$kRunLimit" scale <&3 || die "pondrix-sim.exe printed no address: $(cat "$work/sim.err")"
scale=${scale%$'\r'}

# The right CA: online, the scale's state, and a command round trip.
start_serve right-ca --mqtt-ca-file "$(windows_path "$work/ca.pem")"
expect 0 "pondrix/$kSite/status" 'p["status"] == "online" and p["scales"] == ["counter"]' "online status"
expect_retained "pondrix/$kSite/status" '"status":"online"'
expect 0 "pondrix/$kSite/counter/state" 'p["state"] == "live" and p["net"] == 4.5' "live state of counter"
before=$(seen_count)
now_ms=$(python3 -c 'import time; print(int(time.time() * 1000))')
mosquitto_pub "${broker[@]}" -V mqttv5 -q 1 -t "pondrix/$kSite/counter/command/tare" \
  -m "{\"id\": \"wine-1\", \"time_ms\": $now_ms, \"confirm_within_ms\": 5000}"
expect "$before" "pondrix/$kSite/counter/reply/tare" 'p["ok"] is True and p["id"] == "wine-1" and p.get("confirmed") is True' \
  "confirmed reply to the tare"
expect "$before" "pondrix/$kSite/counter/state" 'p["tare"] == 4.5 and p["net"] == 0' "tared state"
wait_for_text "$work/right-ca.err" "MQTT connected to mqtts://localhost:$broker_port as pondrix-$kSite" ||
  die "serve did not say it connected: $(cat "$work/right-ca.err")"
echo "wine-mqtt-check: published over TLS with the right CA; a tare went to the scale and its reply came back"

# Killed without a goodbye: the broker sends the last will.
serve_process=
# Under Wine the Windows process is a Linux one named after the program.
for proc in /proc/[0-9]*; do
  if [ "$(cat "$proc/comm" 2>/dev/null)" = pondrix.exe ] &&
    tr '\0' ' ' <"$proc/cmdline" 2>/dev/null | grep -q 'pondrix\.exe.* serve' &&
    tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
    [ -z "$serve_process" ] || die "two pondrix.exe serve processes run in $WINEPREFIX"
    serve_process=${proc#/proc/}
  fi
done
[ -n "$serve_process" ] || die "the Windows process of pondrix.exe serve was not found"
before=$(seen_count)
kill -KILL "$serve_process"
expect "$before" "pondrix/$kSite/status" 'p["status"] == "offline"' "offline status from the last will"
expect_retained "pondrix/$kSite/status" '"status":"offline"'
wait "$serve_pid" 2>/dev/null || true
echo "wine-mqtt-check: the killed service was reported offline by its last will"

# The service form: installed with the MQTT options, it publishes the same way.
service() { (cd "$work" && timeout -k 10 "$kRunLimit" wine "$cli" service "$@" </dev/null); }
http_port=$(free_port)
before=$(seen_count)
service install --scale "counter=$scale" --listen "127.0.0.1:$http_port" "${mqtt_options[@]}" \
  --mqtt-ca-file "$(windows_path "$work/ca.pem")" >"$work/install.out" 2>&1 ||
  die "pondrix service install --mqtt failed: $(cat "$work/install.out")"
service start >"$work/start.out" 2>&1 || die "pondrix service start failed: $(cat "$work/start.out")"
expect "$before" "pondrix/$kSite/status" 'p["status"] == "online"' "online status from the service"
before=$(seen_count)
now_ms=$(python3 -c 'import time; print(int(time.time() * 1000))')
mosquitto_pub "${broker[@]}" -V mqttv5 -q 1 -t "pondrix/$kSite/counter/command/zero" \
  -m "{\"id\": \"wine-2\", \"time_ms\": $now_ms}"
expect "$before" "pondrix/$kSite/counter/reply/zero" 'p["ok"] is True and p["id"] == "wine-2"' "reply from the service"
before=$(seen_count)
service stop >"$work/stop.out" 2>&1 || die "pondrix service stop failed: $(cat "$work/stop.out")"
# A clean stop says offline itself.
expect "$before" "pondrix/$kSite/status" 'p["status"] == "offline"' "offline status from the stopped service"
expect_retained "pondrix/$kSite/status" '"status":"offline"'
service uninstall >"$work/uninstall.out" 2>&1 || die "pondrix service uninstall failed: $(cat "$work/uninstall.out")"
echo "wine-mqtt-check: pondrix service install --mqtt published, took a command and said offline when stopped"

python3 - "$work/sim.jsonl" <<'PY' || die "the scale did not receive the tare and the zero"
import json, sys
commands = [event["command"] for event in map(json.loads, open(sys.argv[1])) if "received" in event]
assert "tare" in commands and "zero" in commands, commands
PY
echo "wine-mqtt-check: passed"

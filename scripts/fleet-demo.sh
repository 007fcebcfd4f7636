#!/usr/bin/env bash
# A fleet on one machine: a local mosquitto on loopback, N simulated scales
# and one pondrix serve publishing them all, with mosquitto_sub showing the
# topics. Ctrl-C stops everything it started.
# Usage: scripts/fleet-demo.sh [SCALES] [PORT]     (defaults 5 and 18830)
set -euo pipefail
cd "$(dirname "$0")/.."
scales=${1:-5}
port=${2:-18830}
bin=build/native/tools
[ -x "$bin/pondrix" ] && [ -x "$bin/pondrix-sim" ] || { echo "Build first: scripts/build.sh native" >&2; exit 1; }
command -v mosquitto >/dev/null || PATH=/usr/sbin:$PATH
command -v mosquitto >/dev/null || { echo "Install the broker first: scripts/install-deps.sh" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" 2>"$work/broker.log" & pids+=($!)

arguments=()
for i in $(seq 1 "$scales"); do
  "$bin/pondrix-sim" --load "walk:$((i * 2)):0.01" --rate 2 --link "$work/scale-$i" >/dev/null & pids+=($!)
  arguments+=(--scale "deck$i=$work/scale-$i")
done
sleep 0.5
"$bin/pondrix" serve "${arguments[@]}" --listen 127.0.0.1:0 --mqtt "mqtt://127.0.0.1:$port" --site demo \
  --mqtt-reading-rate 1 & pids+=($!)
echo "Publishing $scales scales under pondrix/demo/ on mqtt://127.0.0.1:$port; try:" \
     "mosquitto_pub -p $port -t pondrix/demo/deck1/command/tare -m '{}'"
mosquitto_sub -p "$port" -t 'pondrix/demo/#' -v

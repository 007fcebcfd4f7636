# Sourced by the packaging checks: runs the consumer host against the
# packaged pondrix-sim and compares what it printed and what the scale
# received. The sim is $PONDRIX_SIM, else the one on PATH.

kTestsDir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly kTestsDir
readonly kConsumerDir=$kTestsDir/consumer
readonly kSim=${PONDRIX_SIM:-$(command -v pondrix-sim || true)}
readonly kRunLimit=120 # seconds for one consumer run

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The scale every consumer meets: a stable 12.345 kg net under a 1.500 tare,
# identification 1234567.
readonly kScale=(--decimals 3 --unit kg --load steady:13.845 --tare-start 1.5 --id 1234567)

# received_bytes <record> <out>: the bytes of every command the sim's record
# says arrived (each character of a record string is one byte).
received_bytes() {
  /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import json, sys
with open(sys.argv[1], encoding="ascii") as record, open(sys.argv[2], "wb") as out:
    for line in record:
        event = json.loads(line)
        if "received" in event:
            out.write(event["received"].encode("latin-1"))
PYTHON
}

# stable_weight_sent <record>: the sim has sent a weight line marked stable,
# so a host that opens now reads the settled display.
stable_weight_sent() {
  grep -q '"status":"....S"' "$1" 2>/dev/null
}

# run_consumer <link> <work-dir> <command...>: pondrix-sim plays the scale at
# <link>; the consumer runs in <work-dir>, its output lands in
# <work-dir>/output, the bytes it sent in <work-dir>/received.
run_consumer() {
  local link=$1 work=$2 sim status=0
  shift 2
  [ -x "$kSim" ] || fail "pondrix-sim not found: set PONDRIX_SIM or put it on PATH"
  rm -f "$work/output" "$work/received" "$work/record.jsonl"
  "$kSim" "${kScale[@]}" --link "$link" --record "$work/record.jsonl" --duration $((kRunLimit + 10)) >/dev/null &
  sim=$!
  local tries=0
  until [ -L "$link" ] && stable_weight_sent "$work/record.jsonl"; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || { kill $sim; fail "pondrix-sim did not settle at $link"; }
    sleep 0.1
  done
  # The host's daily log lands in its working directory: the work directory.
  (cd "$work" && timeout -k 10 $kRunLimit "$@") >"$work/output" 2>&1 || status=$?
  kill $sim 2>/dev/null || true
  wait $sim 2>/dev/null || true
  received_bytes "$work/record.jsonl" "$work/received"
  [ $status -eq 0 ] || { cat "$work/output" >&2; fail "consumer ($*) exited with $status"; }
}

# printed_lines <output-file>: what a host printed, without Wine's CRs and
# without the lines the library prints itself (the length of each
# identification reply, a bare number).
printed_lines() {
  tr -d '\r' <"$1" | { grep -v '^[0-9]*$' || true; }
}

# check_consumer <work-dir> [expected-extra-lines-file]: the consumer saw the
# sim's weight line and identification, and every command reached the scale.
check_consumer() {
  local work=$1 extra=${2:-}
  {
    [ -z "$extra" ] || cat "$extra"
    cat <<'LINES'
open: 1
weight: 12.345
tare: 1.500
unit: kg
point number: 3
flags: zero=0 tare=1 stable=1 under=0 over=0
Zero: 1
ForceZero: 1
Tare: 1
SetZeroPoint: 1
GetSettings: 1
SetPreTare: 1
SetCalibration: 1
SetDeceimalNumber: 1
identification: 1234567
close: 1
LINES
  } >"$work/expected"
  printed_lines "$work/output" >"$work/printed"
  diff -u "$work/expected" "$work/printed" >&2 || fail "consumer output differs (expected, printed)"
  local command
  for command in Z4 Z5 T3 JCAL0: GETALL pTARE:1.500# KCAL:15.000# SETALL: CNT:; do
    grep -aq -F "$command" "$work/received" || fail "the scale never received $command"
  done
}

# check_cli_help <bin-dir> <work-dir>: the installed CLI answers --help. It
# is installed whenever the tree builds it; a tree without it has none to run.
check_cli_help() {
  local cli=$1/pondrix help=$2/help
  if [ -x "$cli" ]; then
    echo "-- $cli --help"
    "$cli" --help >"$help" 2>&1 || { cat "$help" >&2; fail "$cli --help failed"; }
    grep -q -i usage "$help" || { cat "$help" >&2; fail "$cli --help shows no usage"; }
  elif [ -f "$kTestsDir/../../tools/cli/CMakeLists.txt" ]; then
    fail "the tree builds the CLI but $cli is not installed"
  else
    echo "-- SKIPPED: $cli --help (no CLI in this tree yet, so none is installed)"
  fi
}

#!/usr/bin/env bash
# The Pascal unit as an integrator uses it with an install tree: its records
# laid out as the C compiler lays out pondrix_session.h (sizes and offsets),
# and a host built with fpc on both APIs run against pondrix-sim, the ports
# it lists being those `pondrix ports` prints and its refused opens' messages
# as a user reads them; and the calling notes' example.
# The unit is the install tree's copy.
# Usage: check_pascal.sh <install-tree> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
tree=$(realpath "$1")
work=$(realpath -m "$2")
readonly kTests=bindings/pascal/tests
rm -rf "$work"
mkdir -p "$work/units"

unit=$(dirname "$(find "$tree" -name Pondrix.pas -print -quit)")
[ "$unit" != . ] || fail "no Pondrix.pas in $tree"
library=$(find "$tree"/lib* -maxdepth 2 -name libpondrix.so.1 -print -quit)
libdir=$(dirname "$library")
include=$(dirname "$(find "$tree" -name pondrix_session.h -print -quit)")
export LD_LIBRARY_PATH=$libdir

build() {
  fpc -v0 -Sew -Fu"$unit" -FU"$work/units" -Fl"$libdir" -o"$work/$1" "$2" >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log" >&2; fail "fpc failed on $1.pas"; }
}

build layout "$kTests/layout.pas"
"$work/layout" >"$work/layout.pascal"
awk 'BEGIN { print "#include <stdio.h>\n#include <stddef.h>\n#include \"pondrix_session.h\"\nint main(void) {" }
  $2 == "sizeof" { printf "  printf(\"%s sizeof %%zu\\n\", sizeof(%s));\n", $1, $1; next }
  { printf "  printf(\"%s %s %%zu\\n\", offsetof(%s, %s));\n", $1, $2, $1, $2 }
  END { print "  return 0;\n}" }' "$work/layout.pascal" >"$work/layout.c"
cc -Wall -Werror -I"$include" -o "$work/layout-c" "$work/layout.c" || fail "a record field the header does not have"
diff -u "$work/layout.pascal" <("$work/layout-c") >&2 || fail "the unit's records differ from pondrix_session.h (Pascal, C)"

build scale_host "$kTests/scale_host.pas"
sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true' EXIT
# start_sim <link>: a scale of 12.5 kg behind that link.
start_sim() {
  "$kSim" --load steady:12.5 --link "$1" --duration $((kRunLimit + 10)) >"$1.out" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do [ -L "$1" ] && break; sleep 0.1; done
  [ -L "$1" ] || fail "pondrix-sim did not link $1"
}
start_sim "$work/scale"
# In its folder: the compatibility functions write their daily log where they run.
(cd "$work" && timeout -k 10 $kRunLimit "$work/scale_host" "$work/scale") >"$work/printed" 2>&1 ||
  { cat "$work/printed" >&2; fail "the Pascal host failed"; }
# The calling notes' example, as written, on a scale of its own.
/usr/bin/python3 - docs/using-pondrix.md "$work/weigh.pas" <<'PYTHON' || fail "the notes have no Pascal example using the unit"
import re, sys
notes = open(sys.argv[1]).read()
open(sys.argv[2], "w").write(re.search(r"```pascal\n(program weigh;\n.*?)```", notes, re.S).group(1))
PYTHON
build weigh "$work/weigh.pas"
start_sim "$work/weigh-scale"
timeout -k 10 $kRunLimit "$work/weigh" "$work/weigh-scale" >"$work/weigh.out" 2>&1 ||
  { cat "$work/weigh.out" >&2; fail "the notes' Pascal example failed"; }
grep -vx 'port: .*' "$work/weigh.out" | diff -u - <(printf 'stable: 12.50 kg\ntare: 12.50\n') >&2 ||
  fail "the notes' Pascal example printed something else (printed, expected)"

ports=$("$tree/bin/pondrix" ports | awk '$1 != "No" { print "port: " $1 }')
diff -u - "$work/printed" >&2 <<LINES || fail "the Pascal host printed something else (expected, printed)"
protocols: pondrix,sma,nci,8217,mt-sics,indicator,ad
preset tare: outcome 0, tare 2.50
too long: code -14
confirming it: code -14
superseded: outcome 2
the other: tare 1.50
cleared: outcome 0
clear tare: outcome 0, tared 0
stable: 12.50 kg
tared: tare 12.50, net 0.00
set_callback: 0
callback readings: TRUE
absent: code -2, os code 2, text TRUE
refused: tcp://127.0.0.1: Malformed address; write it as tcp://host:port. [code -1]
refused: /nonexistent/ttyUSB9: No such device or host: check the name and that the scale is plugged in. (No such file or directory; system error 2) [code -2]
refused: No device given: name a serial port such as COM3 or /dev/ttyUSB0, or tcp://host:port. [code -1]
${ports:+$ports
}open: 1
weight: 0.00 kg
close: 1
LINES
echo "pascal: passed"

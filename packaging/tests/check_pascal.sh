#!/usr/bin/env bash
# The Pascal unit as an integrator uses it with an install tree: its records
# laid out as the C compiler lays out pondrix_session.h (sizes and offsets),
# and a host built with fpc on both APIs run against pondrix-sim, the ports
# it lists being those `pondrix ports` prints.
# Usage: check_pascal.sh <install-tree> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
tree=$(realpath "$1")
work=$(realpath -m "$2")
readonly kUnit=bindings/pascal
rm -rf "$work"
mkdir -p "$work/units"

library=$(find "$tree"/lib* -maxdepth 2 -name libpondrix.so.1 -print -quit)
libdir=$(dirname "$library")
include=$(dirname "$(find "$tree" -name pondrix_session.h -print -quit)")
export LD_LIBRARY_PATH=$libdir

build() {
  fpc -v0 -Sew -Fu"$kUnit" -FU"$work/units" -Fl"$libdir" -o"$work/$1" "$kUnit/tests/$1.pas" >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log" >&2; fail "fpc failed on $1.pas"; }
}

build layout
"$work/layout" >"$work/layout.pascal"
awk 'BEGIN { print "#include <stdio.h>\n#include <stddef.h>\n#include \"pondrix_session.h\"\nint main(void) {" }
  $2 == "sizeof" { printf "  printf(\"%s sizeof %%zu\\n\", sizeof(%s));\n", $1, $1; next }
  { printf "  printf(\"%s %s %%zu\\n\", offsetof(%s, %s));\n", $1, $2, $1, $2 }
  END { print "  return 0;\n}" }' "$work/layout.pascal" >"$work/layout.c"
cc -Wall -Werror -I"$include" -o "$work/layout-c" "$work/layout.c" || fail "a record field the header does not have"
diff -u "$work/layout.pascal" <("$work/layout-c") >&2 || fail "the unit's records differ from pondrix_session.h (Pascal, C)"

build scale_host
"$kSim" --load steady:12.5 --link "$work/scale" --duration $((kRunLimit + 10)) >"$work/sim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -L "$work/scale" ] && break; sleep 0.1; done
[ -L "$work/scale" ] || fail "pondrix-sim did not link $work/scale"
timeout -k 10 $kRunLimit "$work/scale_host" "$work/scale" >"$work/printed" 2>&1 ||
  { cat "$work/printed" >&2; fail "the Pascal host failed"; }
ports=$("$tree/bin/pondrix" ports | awk '$1 != "No" { print "port: " $1 }')
diff -u - "$work/printed" >&2 <<LINES || fail "the Pascal host printed something else (expected, printed)"
stable: 12.50 kg
tared: tare 12.50, net 0.00
set_callback: 0
callback readings: TRUE
absent: code -2, os code 2, text TRUE
${ports:+$ports
}open: 1
weight: 0.00 kg
close: 1
LINES
echo "pascal: passed"

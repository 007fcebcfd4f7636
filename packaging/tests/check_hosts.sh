#!/usr/bin/env bash
# Hosts in other languages, written from docs/using-pondrix.md as an
# integrator would, built and run against the library of an install tree and
# the simulated scale: a C# host under Mono, a Free Pascal host, and a Python
# host using ctypes alone. Each must read the sim's weight, and its commands
# must reach the sim (its --record shows them). The C# host also opens a
# second sim without CloseScale and must see result 2, the second sim's
# weight, and its Tare reaching the second sim only. The declarations each
# host uses must stand in the notes as written.
# Usage: check_hosts.sh <install-tree> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
tree=$(realpath "$1")
work=$(realpath -m "$2")
readonly kHosts=$kTestsDir/hosts
readonly kNotes=docs/using-pondrix.md
rm -rf "$work"
mkdir -p "$work"

library=$(find "$tree"/lib* -maxdepth 2 -name libpondrix.so.1 -print -quit 2>/dev/null || true)
[ -n "$library" ] || fail "no libpondrix.so.1 in $tree"
libdir=$(dirname "$library")
sim=$tree/bin/pondrix-sim
[ -x "$sim" ] || fail "no pondrix-sim in $tree/bin"
# The hosts find the tree's library as the notes say a tree elsewhere is found.
export LD_LIBRARY_PATH=$libdir

sims=()
end_sims() {
  local pid
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  sims=()
}
trap end_sims EXIT

# start_sim <dir> <load>: a sim with its device linked at <dir>/scale and its
# record in <dir>/record.json.
start_sim() {
  local dir=$1 load=$2 tries=0
  mkdir -p "$dir"
  "$sim" --load "steady:$load" --link "$dir/scale" --record "$dir/record.json" --duration $((kRunLimit + 10)) \
    >"$dir/sim.out" 2>"$dir/sim.err" &
  sims+=($!)
  until [ -L "$dir/scale" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || fail "pondrix-sim did not link $dir/scale"
    sleep 0.1
  done
}

# run_host <dir> <command...>: the host's output (without the library's own
# count lines) in <dir>/printed.
run_host() {
  local dir=$1 status=0
  shift
  (cd "$dir" && timeout -k 10 $kRunLimit "$@") >"$dir/output" 2>&1 || status=$?
  [ $status -eq 0 ] || { cat "$dir/output" >&2; fail "host ($*) exited with $status"; }
  printed_lines "$dir/output" >"$dir/printed"
}

expect_printed() {
  diff -u - "$1/printed" >&2 || fail "$2 printed something else (expected, printed)"
}

# recorded <dir> <command>: the sim has accepted that command (the record's name).
recorded() {
  grep -q "\"command\":\"$2\",\"accepted\":true" "$1/record.json"
}

# received <dir> <command>: recorded, or once the sim, still running, has
# read what the host wrote before it exited.
received() {
  local tries=0
  until recorded "$1" "$2"; do
    tries=$((tries + 1))
    [ $tries -le 200 ] || return 1
    sleep 0.1
  done
}

# uses_documented <host-file> <pattern>: each declaration line of the host
# (lines matching pattern) appears in the notes as it is.
uses_documented() {
  local line count=0
  while IFS= read -r line; do
    count=$((count + 1))
    grep -qxF -- "$line" "$kNotes" || fail "$(basename "$1") declares a line the notes do not have: $line"
  done < <(grep -E -- "$2" "$1")
  [ $count -gt 0 ] || fail "no declarations found in $1"
}

echo "-- C# host under Mono"
dir=$work/csharp
mkdir -p "$dir"
uses_documented "$kHosts/Host.cs" '^ *(\[DllImport|const (string Lib|CallingConvention)|public static string Text)'
mcs -nologo -warnaserror -out:"$dir/Host.exe" "$kHosts/Host.cs" >"$dir/build.log" 2>&1 ||
  { cat "$dir/build.log" >&2; fail "mcs failed"; }
start_sim "$dir/first" 12.5
start_sim "$dir/second" 3.25
run_host "$dir" mono "$dir/Host.exe" "$dir/first/scale" "$dir/second/scale"
expect_printed "$dir" "the C# host" <<'LINES'
first open: 1
first weight: 12.50 kg
second open: 2
second weight: 3.25
Tare: 1
close: 1
LINES
received "$dir/second" tare || fail "the C# host's Tare did not reach the second scale"
! recorded "$dir/first" tare || fail "the C# host's Tare reached the first scale, which was replaced"
end_sims

echo "-- Free Pascal host"
dir=$work/pascal
mkdir -p "$dir"
uses_documented "$kHosts/host.pas" '(external PondrixLib;|^  PondrixLib = )'
fpc -v0 -Sew -Fl"$libdir" -FU"$dir" -o"$dir/host" "$kHosts/host.pas" >"$dir/build.log" 2>&1 ||
  { cat "$dir/build.log" >&2; fail "fpc failed"; }
start_sim "$dir" 12.5
run_host "$dir" "$dir/host" "$dir/scale"
expect_printed "$dir" "the Free Pascal host" <<'LINES'
open: 1
weight: 12.50 kg
Tare: 1
close: 1
LINES
received "$dir" tare || fail "the Free Pascal host's Tare did not reach the scale"
end_sims

echo "-- Python host with ctypes alone"
dir=$work/ctypes
mkdir -p "$dir"
/usr/bin/python3 - "$kNotes" "$kHosts/ctypes_host.py" <<'PYTHON' || fail "ctypes_host.py does not hold the notes' ctypes declarations as written"
import sys
notes, host = (open(path).read() for path in sys.argv[1:])
start = notes.index("### Python with ctypes alone")
block = notes[notes.index("```python\n", start) + 10:notes.index("\n# if lib.OpenDevice", start)]
sys.exit(0 if block in host else 1)
PYTHON
start_sim "$dir" 12.5
run_host "$dir" /usr/bin/python3 -I "$kHosts/ctypes_host.py" "$dir/scale"
expect_printed "$dir" "the ctypes host" <<'LINES'
open: 1
weight: 12.50 kg
SetPreTare: 1
Tare: 1
close: 1
LINES
received "$dir" pretare || fail "the ctypes host's SetPreTare did not reach the scale"
grep -q '"command":"pretare".*"value":1.5' "$dir/record.json" || fail "the ctypes host's preset tare was not 1.5"
received "$dir" tare || fail "the ctypes host's Tare did not reach the scale"
end_sims
echo "-- C host of the session API"
dir=$work/session-c
mkdir -p "$dir"
uses_documented "$kHosts/session_host.c" 'pondrix_'
include=$(dirname "$(find "$tree" -name pondrix_session.h -print -quit)")
cc -Wall -Wextra -Werror -I"$include" -o "$dir/host" "$kHosts/session_host.c" -L"$libdir" -lpondrix ||
  fail "the session C host did not build against the install tree"
start_sim "$dir" 12.5
run_host "$dir" "$dir/host" "$dir/scale"
expect_printed "$dir" "the session C host" <<'LINES'
stable: 12.50 kg (live)
tared: net 0.00, tare 12.50
LINES
received "$dir" tare || fail "the session C host's tare did not reach the scale"
end_sims

echo "-- C# host of the session API under Mono"
dir=$work/session-csharp
mkdir -p "$dir"
uses_documented "$kHosts/SessionHost.cs" '^ *(\[DllImport|\[StructLayout|\[MarshalAs|public (int|double|UIntPtr|ulong|long|IntPtr) |public const int)'
mcs -nologo -warnaserror -out:"$dir/SessionHost.exe" "$kHosts/SessionHost.cs" >"$dir/build.log" 2>&1 ||
  { cat "$dir/build.log" >&2; fail "mcs failed on the session host"; }
start_sim "$dir" 12.5
run_host "$dir" mono "$dir/SessionHost.exe" "$dir/scale"
expect_printed "$dir" "the session C# host" <<'LINES'
stable: 12.50 kg
tared: tare 12.50
close: 0
LINES
received "$dir" tare || fail "the session C# host's tare did not reach the scale"
end_sims
echo "hosts: passed"

#!/usr/bin/env bash
# Builds and runs every benchmark, then writes one results file: the tables
# of this run with each target's verdict, a perf profile of the reader at
# 10,000 lines/s, and the two DLLs' wire benchmark under Wine
# (informational). The figures are ratios and distributions measured within
# this one run, so they compare on a shared, noisy machine.
#
# Usage: bench/run.sh [--smoke] [--no-wine] [--update-docs] [--build DIR] [--output PATH]
#   --smoke        a few seconds in all: proves the Linux programs run (no Wine)
#   --no-wine      leaves out the DLLs under Wine
#   --update-docs  also puts the results into docs/benchmarks.md
#   --build DIR    the benchmarks of a tree configured already (the suite's
#                  smoke run takes build/native's) instead of build/bench-native
#   --output PATH  where the results go (default <build>/results.md)
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=()
wine=true
update_docs=false
build=build/bench-native
configure=true
output=
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=(--smoke); wine=false ;;
    --no-wine) wine=false ;;
    --update-docs) update_docs=true ;;
    --build) build=$2; configure=false; shift ;;
    --output) output=$2; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

output=${output:-$build/results.md}

if $configure; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPONDRIX_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "${PONDRIX_JOBS:-4}" \
  --target pondrix_reading_bench pondrix_line_costs_bench pondrix_wire_bench pondrix_session_bench >/dev/null
bin=$build/bench
if [ ! -x "$bin/pondrix_wire_bench" ]; then
  echo "benchmarks not built: is libbenchmark-dev installed?" >&2
  exit 1
fi

mkdir -p "$(dirname "$output")"
output=$(realpath "$output")
{
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD) on $(nproc) cores," \
       "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)," \
       "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start."
  [ ${#smoke[@]} -eq 0 ] || echo "**Smoke run: the figures mean nothing.**"
} >"$output"

report=(--report="$output" "${smoke[@]}")
"$bin/pondrix_reading_bench" "${report[@]}" >"$build/reading_bench.log" 2>&1
"$bin/pondrix_wire_bench" latency "${report[@]}"
"$bin/pondrix_session_bench" wait "${report[@]}"
"$bin/pondrix_wire_bench" throughput "${report[@]}"
"$bin/pondrix_line_costs_bench" "${report[@]}" >"$build/line_costs_bench.log" 2>&1
"$bin/pondrix_wire_bench" idle "${report[@]}"
"$bin/pondrix_session_bench" reconnect "${report[@]}"
"$bin/pondrix_wire_bench" memory "${report[@]}"
# pondrix serve --mqtt needs libmosquitto and the broker (scripts/deps.d/mqtt.txt).
if cmake --build "$build" -j "${PONDRIX_JOBS:-4}" --target pondrix_mqtt_bench >/dev/null 2>&1; then
  PATH=/usr/sbin:$PATH "$bin/pondrix_mqtt_bench" "${smoke[@]}" >>"$output"
else
  printf '\n### MQTT\n\nNot run: libmosquitto-dev or mosquitto is missing.\n' >>"$output"
fi

# pondrix detect over eight pseudo-terminal scales; needs the tool and the sim.
if cmake --build "$build" -j "${PONDRIX_JOBS:-4}" --target pondrix_cli pondrix_sim >/dev/null 2>&1; then
  /usr/bin/python3 bench/detect_bench.py "$build/tools" "$output" "${smoke[@]}"
else
  printf '\n### pondrix detect\n\nNot run: the tool or the sim did not build.\n' >>"$output"
fi

# The profile: the top entries of the busiest thread (the reader) at a rate
# it sustains, by inclusive share, leaving out the thread start-up frames
# every sample passes through.
profile() {
  local seconds=$1 data
  data=$(mktemp -d)
  perf record -q -F 1999 --call-graph dwarf,16384 -o "$data/perf.data" \
    "$bin/pondrix_wire_bench" sustain 10000 "$seconds" >/dev/null 2>&1 || { rm -rf "$data"; return 1; }
  local tid total
  tid=$(perf script -i "$data/perf.data" -F tid 2>/dev/null | sort | uniq -c | sort -rn | awk 'NR==1{print $2}')
  total=$(perf script -i "$data/perf.data" -F tid 2>/dev/null | wc -l)
  {
    echo
    echo "### Profile of the reader thread at 10,000 lines/s (perf, ${seconds} s)"
    echo
    echo "\`perf record -F 1999 --call-graph dwarf\` on \`pondrix_wire_bench sustain 10000 $seconds\`;" \
         "top entries of the reader thread, shares of all samples of the process ($total);" \
         "[k] marks the kernel."
    echo
    echo "| entry | inclusive | self |"
    echo "| --- | --- | --- |"
    perf report -i "$data/perf.data" --tid="$tid" --children --sort sym -g none --stdio 2>/dev/null |
      awk -F'  +' -v limit=25 '
        /%/ && shown < limit && $4 !~ /start_thread|clone3|_M_invoke|__invoke|_Function_handler|LineReader::run$|\] 0x|entry_SYSCALL|do_syscall_64|\(inlined\)$/ {
          kernel = $4 ~ /^ *\[k\]/ ? " [k]" : ""
          sub(/^ *\[[.k]\] /, "", $4)
          printf "| `%s`%s | %s | %s |\n", $4, kernel, $2, $3; ++shown
          }'
  } >>"$output"
  rm -rf "$data"
}
if command -v perf >/dev/null && [ ${#smoke[@]} -eq 0 ]; then
  profile 3 || echo "(perf could not record here: no profile)" >>"$output"
fi

# The DLLs under Wine, each in its own cross-built tree. A failure here is
# noted in the results and does not stop the run.
wine_bench() {
  local arch=$1 wine_arch=$2 tree=build/bench-win-$1
  if ! command -v "$arch-w64-mingw32-g++" >/dev/null || ! command -v wine >/dev/null; then
    printf '\n### %s under Wine\n\nNot run: mingw-w64 or Wine is missing.\n' "$arch" >>"$output"
    return
  fi
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DPONDRIX_WERROR=ON -DPONDRIX_BUILD_PACKAGING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$arch.cmake" >/dev/null
  cmake --build "$tree" -j "${PONDRIX_JOBS:-4}" --target pondrix_wine_wire_bench >/dev/null
  # Wine sees the Linux root as drive Z:.
  tests/wine/wine-run.sh "$wine_arch" "$tree/bench/pondrix_wine_wire_bench.exe" --report="Z:$output" ||
    printf '\n### %s under Wine\n\nThe benchmark failed (exit %s).\n' "$arch" "$?" >>"$output"
}
if $wine; then
  wine_bench i686 win32
  wine_bench x86_64 win64
fi

if $update_docs; then
  docs=docs/benchmarks.md
  awk -v results="$output" '
    /<!-- results begin -->/ { print; while ((getline line < results) > 0) print line; skip = 1; next }
    /<!-- results end -->/ { skip = 0 }
    !skip' "$docs" >"$docs.new"
  mv "$docs.new" "$docs"
  echo "results written into $docs"
fi
echo "results: $output"

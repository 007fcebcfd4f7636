#!/usr/bin/env bash
# Runs the whole test suite: every stage in scripts/test.d, in name order.
# Usage: scripts/test.sh [stage-name-pattern]   e.g. scripts/test.sh native
#
# The whole suite runs in two lanes side by side: the native build and what
# reads it (clang-tidy, exports, valgrind, packaging, benchmarks), and the
# other flavours (the sanitizers, Wine, fuzzing). Most of a stage's test time
# is spent waiting on a scale's timing, so the other lane's compiler has the
# cores meanwhile; on two cores this takes a third off the suite. A pattern
# runs the stages it names one after another, as before.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export PONDRIX_JOBS=${PONDRIX_JOBS:-$(nproc)}
# Most tests wait on a scale's timing rather than compute: two at a time per
# core (three let the sanitizers' stalls trip tests that watch for silence).
export PONDRIX_TEST_JOBS=${PONDRIX_TEST_JOBS:-$((2 * PONDRIX_JOBS))}
pattern=${1:-}
readonly lane_logs=build/lanes
readonly second_lane="20-asan 30-tsan 40-wine 60-fuzz"

# Runs the named stages in order, one result line each into $1.
run_stages() {
  local results=$1 stage name start
  shift
  for stage in "$@"; do
    name=$(basename "$stage" .sh)
    echo "=== stage $name"
    start=$SECONDS
    if bash "$stage"; then
      echo "=== stage $name passed ($((SECONDS - start)) s)"
      echo "passed $name" >>"$results"
    else
      echo "=== stage $name FAILED ($((SECONDS - start)) s)"
      echo "failed $name" >>"$results"
    fi
  done
}

in_second_lane() {
  [[ " $second_lane " == *" $1 "* ]]
}

mkdir -p "$lane_logs"
results=$lane_logs/results
: >"$results"
first=() second=()
for stage in scripts/test.d/*.sh; do
  name=$(basename "$stage" .sh)
  [[ -z "$pattern" || "$name" == *$pattern* ]] || continue
  if [[ -z "$pattern" ]] && in_second_lane "$name"; then
    second+=("$stage")
  else
    first+=("$stage")
  fi
done

second_pid=
if [ ${#second[@]} -gt 0 ]; then
  run_stages "$results" "${second[@]}" </dev/null >"$lane_logs/second.log" 2>&1 &
  second_pid=$!
  trap 'kill "$second_pid" 2>/dev/null; exit 143' TERM INT HUP
fi
[ ${#first[@]} -eq 0 ] || run_stages "$results" "${first[@]}"
if [ -n "$second_pid" ]; then
  wait "$second_pid" || true
  echo "=== the second lane (${second_lane// /, }):"
  cat "$lane_logs/second.log"
fi

passed=$(grep -c '^passed ' "$results" || true)
failed=$(grep '^failed ' "$results" | cut -d' ' -f2 | tr '\n' ' ' || true)
echo "stages: ${passed} passed, $(grep -c '^failed ' "$results" || true) failed"
[ -z "$failed" ] || { echo "failed stages: ${failed}"; exit 1; }

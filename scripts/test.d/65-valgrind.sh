#!/usr/bin/env bash
# The Linux host-level suite under valgrind memcheck: any memory error or a
# definitely lost block fails the stage, in the test programs and in the
# children they fork. Slow tests run with fewer cycles. Out: the soak and the
# noisy line (host threads polling flat out take minutes per case under
# valgrind; ASan and TSan cover them) and the unplug timing cases (valgrind
# runs one thread at a time, so a pause measured there means nothing).
# Logs: build/native/valgrind/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PONDRIX_VALGRIND_BUILD:-build/native}
logs=$build/valgrind
jobs=${PONDRIX_JOBS:-4}

# "program [gtest filter]": what runs, from the build tree.
runs=(
  "tests/host_test"
  "tests/host_unload_test"
  "reliability/reliability_unplug_test UnplugCycles.*"
  "reliability/reliability_unwritable_log_test"
  "reliability/reliability_unload_cycles_test"
  "fuzz/fuzz_decoder_replay"
  "fuzz/fuzz_reader_replay"
  "fuzz/fuzz_commands_replay"
)
targets=()
for run in "${runs[@]}"; do
  program=${run%% *}
  targets+=("$(basename "$program")")
done

# The same configuration as scripts/build.sh native, but only what runs here.
cmake -S . -B "$build" -DPONDRIX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

rm -rf "$logs"
mkdir -p "$logs"
# Deadlines inside the tests stretch with the slowdown; the unplug cycles shrink.
export PONDRIX_DEADLINE_SCALE=20 PONDRIX_UNPLUG_CYCLES=50
# Fair scheduling: valgrind runs one thread at a time, and a host thread
# polling in a loop would otherwise starve the reader.
valgrind=(valgrind --tool=memcheck --fair-sched=yes --error-exitcode=99 --leak-check=full --show-leak-kinds=definite
  --errors-for-leak-kinds=definite --num-callers=30)

run_one() {
  local program=$1 filter=${2:-} name
  name=$(basename "$program")
  local args=()
  if [ -n "$filter" ]; then args+=("--gtest_filter=$filter"); fi
  case "$program" in
    fuzz/*_replay) args+=("fuzz/corpus/${name%_replay}" "fuzz/regressions/${name%_replay}") ;;
  esac
  # One log per process (%p), so a forked child's report is not lost.
  "${valgrind[@]}" --log-file="$logs/$name.%p.log" "$build/$program" "${args[@]}" >"$logs/$name.out" 2>&1
}

pids=()
names=()
for run in "${runs[@]}"; do
  # Bounded parallelism: each valgrind keeps one core busy.
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  read -r program filter <<<"$run"
  run_one "$program" "${filter:-}" &
  pids+=($!)
  names+=("$(basename "$program")")
done

failed=()
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: clean"
  else
    failed+=("${names[$i]}")
    echo "${names[$i]}: FAILED (output: $logs/${names[$i]}.out)"
    tail -n 30 "$logs/${names[$i]}.out"
  fi
done
# A child's error changes only its own exit code; the reports tell the rest.
for log in "$logs"/*.log; do
  if grep -qE 'ERROR SUMMARY: [1-9]|definitely lost: [1-9]' "$log"; then
    failed+=("$(basename "$log")")
    echo "memcheck report in $log:"
    grep -E -B2 -A25 'Invalid|uninitialised|definitely lost in' "$log" | head -n 80
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "valgrind failures: ${failed[*]}"; exit 1; }

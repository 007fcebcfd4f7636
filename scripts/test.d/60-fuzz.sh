#!/usr/bin/env bash
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer: each target
# for a bounded time (PONDRIX_FUZZ_SECONDS, default 60), all at once. Any
# crash, leak, sanitizer report or broken property fails the stage; the input
# that caused it is kept in build/fuzz/findings/<target>/. Once fixed, copy it
# to fuzz/regressions/<target>/: the normal suite replays that folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${PONDRIX_FUZZ_SECONDS:-60}
targets=(fuzz_decoder fuzz_reader fuzz_commands fuzz_serve)
build=build/fuzz

scripts/build.sh fuzz

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for target in "${targets[@]}"; do
  # The seeds stay as committed; what the run learns goes to a work copy.
  corpus=$build/corpus/$target
  findings=$build/findings/$target/
  mkdir -p "$corpus" "$findings"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$findings" -print_final_stats=1 "$corpus" "fuzz/corpus/$target" "fuzz/regressions/$target" \
    >"$build/$target.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${targets[$i]}: $(grep -E '^Done [0-9]+ runs' "$build/${targets[$i]}.log" || echo 'done')"
  else
    failed+=("${targets[$i]}")
    echo "${targets[$i]}: FINDING (log: $build/${targets[$i]}.log)"
    tail -n 40 "$build/${targets[$i]}.log"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz findings in: ${failed[*]}"; exit 1; }

# Sourced by a stage that runs jobs side by side (Wine waits on timers far
# more than it computes). Each job writes to a log of its own, printed whole
# once all are done, so the stage's output reads in order.
#   start_job NAME COMMAND [ARGS...]   runs the command in the background
#   finish_jobs                        waits for all; fails if any failed
readonly side_by_side_logs=build/side-by-side
declare -a side_by_side_names=() side_by_side_pids=()

start_job() {
  local name=$1
  shift
  mkdir -p "$side_by_side_logs"
  "$@" </dev/null >"$side_by_side_logs/$name.log" 2>&1 &
  side_by_side_names+=("$name")
  side_by_side_pids+=($!)
}

finish_jobs() {
  local i status failed=()
  for i in "${!side_by_side_names[@]}"; do
    status=0
    wait "${side_by_side_pids[$i]}" || status=$?
    echo "--- ${side_by_side_names[$i]}"
    cat "$side_by_side_logs/${side_by_side_names[$i]}.log"
    [ "$status" -eq 0 ] || failed+=("${side_by_side_names[$i]}")
  done
  side_by_side_names=() side_by_side_pids=()
  [ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}"; return 1; }
}

# A stage stopped part way stops its jobs too.
trap '[ ${#side_by_side_pids[@]} -eq 0 ] || kill "${side_by_side_pids[@]}" 2>/dev/null; exit 143' TERM INT HUP

#!/usr/bin/env bash
# Runs the whole test suite: every stage in scripts/test.d, in name order.
# Usage: scripts/test.sh [stage-name-pattern]   e.g. scripts/test.sh native
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export PONDRIX_JOBS=${PONDRIX_JOBS:-$(nproc)}
# Most tests wait on a scale's timing rather than compute: two at a time per
# core (three let the sanitizers' stalls trip tests that watch for silence).
export PONDRIX_TEST_JOBS=${PONDRIX_TEST_JOBS:-$((2 * PONDRIX_JOBS))}
pattern=${1:-}
failed=()
passed=0
for stage in scripts/test.d/*.sh; do
  name=$(basename "$stage" .sh)
  [[ -z "$pattern" || "$name" == *$pattern* ]] || continue
  echo "=== stage $name"
  start=$SECONDS
  if bash "$stage"; then
    passed=$((passed + 1))
    echo "=== stage $name passed ($((SECONDS - start)) s)"
  else
    failed+=("$name")
    echo "=== stage $name FAILED ($((SECONDS - start)) s)"
  fi
done
echo "stages: ${passed} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ] || { echo "failed stages: ${failed[*]}"; exit 1; }

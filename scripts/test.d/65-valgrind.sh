#!/usr/bin/env bash
# The Linux host-level and fault tests, and the fuzz replays, under valgrind
# memcheck: ctest -T memcheck over the tests labelled "memcheck". Any memory
# error or definitely lost block fails the stage, in the test programs and in
# the children they fork: a forked child writes to its parent's log, where
# ctest counts its defects even when the parent test passes.
# Out: the soak and the noisy line (host threads polling flat out take minutes
# per case under valgrind; ASan and TSan cover them) and the unplug timing
# cases, HangUps/UnplugTest (valgrind runs one thread at a time, so a pause
# measured there means nothing). The test preset "valgrind" holds the label,
# that filter and the slowdown: deadlines stretch 20 times, fewer unplug cycles.
# Logs: build/native/Testing/Temporary/MemoryChecker.<test number>.log.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh native >/dev/null

# Fair scheduling: valgrind runs one thread at a time, and a host thread
# polling in a loop would otherwise starve the reader.
options="--fair-sched=yes --error-exitcode=99 --leak-check=full --show-leak-kinds=definite"
options+=" --errors-for-leak-kinds=definite --num-callers=30"
report=build/native/Testing/memcheck.txt
mkdir -p "$(dirname "$report")"
status=0
# Each valgrind keeps one core busy: PONDRIX_JOBS of them at once.
# The dashboard mode (-T) needs the build directory named.
ctest --preset valgrind --test-dir build/native -T memcheck -j "${PONDRIX_JOBS:-4}" \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="$options" 2>&1 | tee "$report" || status=$?
if grep -q 'MemCheck: #.*Defects:' "$report"; then
  echo "valgrind found defects (see the MemoryChecker logs named above)"
  status=1
fi
exit $status

#!/usr/bin/env bash
# Runs one Windows test program under Wine in a private prefix, with two COM
# port pairs joined by socat for the length of the run:
#   slot 0: COM7  (library side) <-> COM8  (scale side)
#   slot 1: COM12 (library side) <-> COM13 (scale side)
# Under Wine a COM port is a link $WINEPREFIX/dosdevices/comN to a device;
# here each link points at one end of a socat pty pair.
#
# Usage: wine-run.sh win32|win64 <program.exe> [args...]
#        wine-run.sh --kill <build-dir>   ends that build's prefix server
# The prefix is $PONDRIX_WINEPREFIX, else <build-dir>/wineprefix of the build
# tree that holds the program. Runs in one prefix take turns (a lock), so
# ctest -j cannot make two runs share the COM links.
set -euo pipefail

readonly kPairs=("com7 com8" "com12 com13")
readonly kRunLimit=${PONDRIX_WINE_TIMEOUT:-600}  # seconds, well inside ctest's
readonly kLinkWait=100                          # tenths of a second

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

die() {
  echo "wine-run: $*" >&2
  exit 2
}

# The build tree is the nearest directory above the program with a CMakeCache.txt.
build_tree_of() {
  local dir
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ]; do
    [ -f "$dir/CMakeCache.txt" ] && { echo "$dir"; return; }
    dir=$(dirname "$dir")
  done
  dirname "$1"
}

# socat processes of an earlier run that was killed before it could clean up.
kill_stale_socat() {
  local pids_file=$WINEPREFIX/.pondrix-socat.pids pid
  [ -f "$pids_file" ] || return 0
  while read -r pid; do
    if [ -n "$pid" ] && grep -qs "$WINEPREFIX/dosdevices" "/proc/$pid/cmdline"; then
      kill "$pid" 2>/dev/null || true
    fi
  done <"$pids_file"
  rm -f "$pids_file"
}

remove_links() {
  local pair name
  for pair in "${kPairs[@]}"; do
    for name in $pair; do rm -f "$WINEPREFIX/dosdevices/$name"; done
  done
}

# A new prefix takes seconds to create; concurrent first runs must not race.
initialise_prefix() {
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.pondrix-ready" ]; then
      wineboot -i >"$WINEPREFIX/.pondrix-init.log" 2>&1 </dev/null 9>&- || die "wineboot failed, see $WINEPREFIX/.pondrix-init.log"
      touch "$WINEPREFIX/.pondrix-ready"
    fi
  ) 9>"$WINEPREFIX/.pondrix-init.lock"
}

# The server and Wine's own background processes outlive the program; started
# here with their output discarded and the lock closed, they hold nothing of
# the caller's open (ctest waits for its pipes) and stay up a minute for the
# next program.
start_server() {
  wineserver -p60 </dev/null >/dev/null 2>&1 8>&- || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 8>&- || true
}

declare -a socat_pids=()

open_pairs() {
  local pair library scale
  for pair in "${kPairs[@]}"; do
    read -r library scale <<<"$pair"
    socat pty,raw,echo=0,link="$WINEPREFIX/dosdevices/$library" \
      pty,raw,echo=0,link="$WINEPREFIX/dosdevices/$scale" </dev/null >/dev/null 2>&1 8>&- &
    socat_pids+=($!)
  done
  printf '%s\n' "${socat_pids[@]}" >"$WINEPREFIX/.pondrix-socat.pids"
  local tries=0
  until all_links_exist; do
    tries=$((tries + 1))
    [ $tries -le $kLinkWait ] || die "socat did not create the COM links"
    sleep 0.1
  done
}

all_links_exist() {
  local pair name
  for pair in "${kPairs[@]}"; do
    for name in $pair; do [ -e "$WINEPREFIX/dosdevices/$name" ] || return 1; done
  done
}

# socat ends a pair when its last user closes a pty end, which happens every
# time a test closes a port; holding every end open here keeps the pairs up.
hold_ends() {
  exec 3<>"$WINEPREFIX/dosdevices/com7" 4<>"$WINEPREFIX/dosdevices/com8" \
    5<>"$WINEPREFIX/dosdevices/com12" 6<>"$WINEPREFIX/dosdevices/com13"
}

close_pairs() {
  exec 3>&- 4>&- 5>&- 6>&-
  local pid
  for pid in "${socat_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${socat_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$WINEPREFIX/.pondrix-socat.pids"
  remove_links
}

kill_build() {
  local prefix=$1/wineprefix
  [ -d "$prefix" ] || return 0
  export WINEPREFIX=$prefix
  kill_stale_socat
  remove_links
  wineserver -k 2>/dev/null || true
}

main() {
  [ $# -ge 1 ] || die "usage: wine-run.sh win32|win64 <program.exe> [args...] | --kill <build-dir>"
  if [ "$1" = --kill ]; then
    [ $# -eq 2 ] || die "usage: wine-run.sh --kill <build-dir>"
    kill_build "$2"
    return
  fi
  [ $# -ge 2 ] || die "no program given"
  case "$1" in
    win32 | win64) export WINEARCH=$1 ;;
    *) die "unknown architecture $1" ;;
  esac
  local program=$2
  shift 2
  [ -f "$program" ] || die "no such program: $program"
  export WINEPREFIX=${PONDRIX_WINEPREFIX:-$(build_tree_of "$program")/wineprefix}

  initialise_prefix
  exec 8>"$WINEPREFIX/.pondrix-run.lock"
  flock 8
  kill_stale_socat
  remove_links
  trap close_pairs EXIT
  trap 'exit 143' TERM INT HUP
  start_server
  open_pairs
  hold_ends

  local status=0
  timeout -k 10 "$kRunLimit" wine "$program" "$@" 3>&- 4>&- 5>&- 6>&- 8>&- || status=$?
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "wine-run: $program did not finish within $kRunLimit s" >&2
    # A hung program may have left other processes in the prefix.
    wineserver -k 2>/dev/null || true
  fi
  return $status
}

main "$@"

#!/usr/bin/env bash
# The Debian packages as Debian's archive checks them: lintian reports no
# error and no warning; every ELF file they ship is stripped, and its debug
# information is in the matching -dbgsym package under its build id.
# Usage: check_lintian.sh <package-directory> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
dir=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work"

mapfile -t debs < <(find "$dir" -maxdepth 1 -name '*.deb' | sort)
[ ${#debs[@]} -gt 0 ] || fail "no .deb in $dir"
echo "-- lintian ${debs[*]##*/}"
# lintian says it runs as root on stderr; that note is no finding.
lintian --fail-on error,warning --display-level '>=warning' "${debs[@]}" >"$work/lintian.log" 2>"$work/lintian.err" ||
  { cat "$work/lintian.log" "$work/lintian.err" >&2; fail "lintian reports errors or warnings"; }
[ ! -s "$work/lintian.log" ] || { cat "$work/lintian.log" >&2; fail "lintian reports findings"; }

echo "-- stripped binaries, debug information in the -dbgsym packages"
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  unpacked=$work/$name
  dpkg-deb -x "$deb" "$unpacked"
  while IFS= read -r -d '' file; do
    description=$(file -b "$file")
    [[ "$description" == ELF* ]] || continue
    [[ "$description" == *", stripped"* ]] || fail "${file#"$unpacked"} in $name is not stripped"
    id=$(readelf -n "$file" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
    [ -n "$id" ] || fail "${file#"$unpacked"} in $name has no build id"
    ddeb=$(find "$dir" -maxdepth 1 -name "$name-dbgsym_*.ddeb" -print -quit)
    [ -n "$ddeb" ] || fail "$name ships ${file#"$unpacked"} but there is no $name-dbgsym package"
    debug=./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    dpkg-deb -c "$ddeb" | awk '{print $6}' | grep -qxF "$debug" ||
      fail "$(basename "$ddeb") has no $debug for ${file#"$unpacked"}"
  done < <(find "$unpacked" -type f -print0)
done
echo "lintian: passed"

#!/usr/bin/env bash
# libpondrix1's symbols file names exactly what libpondrix.so.1 exports:
# a new function needs its line (with the version that adds it) before the
# package is built, and a removed one shows as the ABI break it is.
# Usage: check_symbols_file.sh <libpondrix.so.1> <symbols file>
set -euo pipefail
library=$1
symbols=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -f "$library" ] || fail "no library $library"
head -n 1 "$symbols" | grep -qx 'libpondrix\.so\.1 libpondrix1 #MINVER#' ||
  fail "$symbols does not start with 'libpondrix.so.1 libpondrix1 #MINVER#'"
listed=$(sed -n 's/^ \([A-Za-z_][A-Za-z0-9_]*\)@Base [0-9][0-9.]*$/\1/p' "$symbols" | LC_ALL=C sort)
entries=$(grep -c '^ ' "$symbols")
[ "$entries" -eq "$(wc -l <<<"$listed")" ] || fail "$symbols has lines that are not ' NAME@Base VERSION'"
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | LC_ALL=C sort)
if [ "$listed" != "$exported" ]; then
  echo "exported by $library but not listed (+), listed but not exported (-):" >&2
  diff <(echo "$listed") <(echo "$exported") | sed -n 's/^> /+ /p; s/^< /- /p' >&2
  fail "$symbols does not match the library's exports: list each new function with the version it arrives in"
fi
echo "symbols file: $entries functions, as exported"

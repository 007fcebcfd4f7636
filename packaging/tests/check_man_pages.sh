#!/usr/bin/env bash
# The man pages against the program they describe: every subcommand that
# `pondrix --help` lists has its pondrix-<command>(1), every option that
# `pondrix <command> --help` accepts is on that page, and every page renders
# with the sections a reader looks for.
# Usage: check_man_pages.sh <folder of *.1.gz> <pondrix program>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
pages=$1
program=$2
[ -d "$pages" ] || fail "no man page folder $pages"

# The page as a reader sees it; man marks nothing when its output is a pipe.
rendered() {
  local file=$pages/$1.1.gz
  [ -s "$file" ] || fail "there is no man page $1(1) in $pages"
  MANWIDTH=200 man --nh --nj -l "$file" 2>/dev/null | col -b
}

# Options as CLI11 lists them: "-d,--device DEV", "--once", "-h,--help".
options_of() {
  "$program" "$@" --help | sed -n 's/^  \(-[-a-zA-Z0-9,]*\).*/\1/p' | tr ',' '\n'
}

expect_sections() {
  local page=$1 text=$2 section
  shift 2
  for section in "$@"; do
    grep -qx "$section" <<<"$text" || fail "the man page $page(1) has no $section section"
  done
}

commands=$("$program" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "pondrix --help lists no subcommands"

text=$(rendered pondrix)
expect_sections pondrix "$text" NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"
grep -q '/etc/pondrix/serve.json' <<<"$text" || fail "pondrix(1) does not name /etc/pondrix/serve.json"
checked=0
for command in $commands; do
  page=pondrix-$command
  text=$(rendered "$page")
  expect_sections "$page" "$text" NAME SYNOPSIS "EXIT STATUS" ENVIRONMENT "SEE ALSO"
  grep -q "pondrix-$command(1)" <<<"$(rendered pondrix)" || fail "pondrix(1) does not point to $page(1)"
  grep -q "pondrix $command" <<<"$text" || fail "$page(1) shows no 'pondrix $command' usage"
  for option in $(options_of "$command"); do
    grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$text" || fail "$page(1) does not show $option"
    checked=$((checked + 1))
  done
done
text=$(rendered pondrix-serve)
expect_sections pondrix-serve "$text" FILES EXAMPLES
for name in /etc/pondrix/serve.json pondrix-serve.service; do
  grep -q "$name" <<<"$text" || fail "pondrix-serve(1) does not name $name"
done
echo "man pages: $(wc -w <<<"$commands") commands, $checked options, all on their pages"

#!/usr/bin/env bash
# The man pages against the program they describe: every subcommand that
# `pondrix --help` lists has its pondrix-<command>(1), every option that
# `pondrix <command> --help` accepts is on that page, and every page renders
# with the sections a reader looks for. Each command's EXIT STATUS, and the
# exit line of its --help, give the codes that command can end with, no
# other command's; no page's SEE ALSO sends the reader to itself; the pages
# a technician reads (monitor, detect) have EXAMPLES and FILES naming
# connecting-a-scale.md.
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

# The codes each command can end with, from what it returns; a command not
# named has those of a command sent to the scale.
declare -A exit_codes=([monitor]="0 1 2 130" [detect]="0 1 2 130" [ports]="0 2" [protocols]="0 2" [demo]="0 1 2" [serve]="0 1 2" [weigh]="0 1 2 12 13 14 15 16 17 18 130")
readonly kScaleCommandExits="0 1 2 3 4 130"

# section <text> <NAME>: the lines under the heading NAME, up to the next one.
section() {
  awk -v name="$2" '$0 == name {on=1; next} on && /^[A-Z][A-Z ]*$/ {exit} on' <<<"$1"
}

# The codes listed as EXIT STATUS lists them: "       0      Stopped by ...".
page_exit_codes() {
  section "$1" "EXIT STATUS" | awk '/^       [0-9]+( |$)/ {print $1}' | tr '\n' ' ' | sed 's/ $//'
}

# The codes of the --help's "Exit 0: ...; 1: ...; 2: ..." line.
help_exit_codes() {
  "$program" "$1" --help | grep '^Exit ' | grep -oE '(^Exit |; )[0-9]+:' | grep -oE '[0-9]+' | tr '\n' ' ' |
    sed 's/ $//'
}

expect_no_self_reference() {
  local page=$1 text=$2
  ! grep -qF "$page(1)" <<<"$(section "$text" "SEE ALSO")" || fail "the SEE ALSO of $page(1) names $page(1) itself"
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
  expected=${exit_codes[$command]:-$kScaleCommandExits}
  [ "$(page_exit_codes "$text")" = "$expected" ] ||
    fail "the EXIT STATUS of $page(1) lists '$(page_exit_codes "$text")', the codes of pondrix $command are $expected"
  [ "$(help_exit_codes "$command")" = "$expected" ] ||
    fail "pondrix $command --help gives the exit codes '$(help_exit_codes "$command")', its codes are $expected"
  expect_no_self_reference "$page" "$text"
  for option in $(options_of "$command"); do
    grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$text" || fail "$page(1) does not show $option"
    checked=$((checked + 1))
  done
done
for page in pondrix pondrix-sim; do
  expect_no_self_reference "$page" "$(rendered "$page")"
done
for command in monitor detect; do
  text=$(rendered "pondrix-$command")
  expect_sections "pondrix-$command" "$text" EXAMPLES FILES
  grep -qF "pondrix $command " <<<"$(section "$text" EXAMPLES)" || fail "the EXAMPLES of pondrix-$command(1) run no pondrix $command"
  grep -qF connecting-a-scale.md <<<"$(section "$text" FILES)" ||
    fail "the FILES of pondrix-$command(1) do not name connecting-a-scale.md"
done
text=$(rendered pondrix-serve)
expect_sections pondrix-serve "$text" FILES EXAMPLES
for name in /etc/pondrix/serve.json pondrix-serve.service; do
  grep -q "$name" <<<"$text" || fail "pondrix-serve(1) does not name $name"
done
echo "man pages: $(wc -w <<<"$commands") commands, $checked options, all on their pages"

#!/usr/bin/env bash
# Checks that every C and C++ source under version control is laid out as
# .clang-format says; prints what differs and fails if anything does. Build
# trees are not under version control; the fuzz seeds and findings are data.
# To fix a file: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' ':!:fuzz/corpus/**' ':!:fuzz/regressions/**' |
  xargs -0 -r clang-format --dry-run -Werror

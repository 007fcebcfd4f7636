#!/usr/bin/env bash
# Every C and C++ source is laid out as .clang-format says.
exec "$(dirname "$0")/../check-format.sh"

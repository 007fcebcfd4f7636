#!/usr/bin/env bash
# The suite cross-built for x86_64 Windows, run under Wine.
exec "$(dirname "$0")/../wine-suite.sh" x86_64

#!/usr/bin/env bash
# The suite cross-built for i686 Windows, run under Wine.
exec "$(dirname "$0")/../wine-suite.sh" i686

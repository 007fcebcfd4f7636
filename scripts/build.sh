#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>.
# Flavours: native, asan (address+undefined), tsan, win-i686, win-x86_64.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?flavour}
shift
jobs=${PONDRIX_JOBS:-$(nproc)}
args=(-DPONDRIX_WERROR=ON)
case "$flavour" in
  native) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) args+=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
               -DPONDRIX_SANITIZE=address,undefined) ;;
  tsan) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
               -DPONDRIX_SANITIZE=thread) ;;
  win-i686|win-x86_64) args+=(-DCMAKE_BUILD_TYPE=Release
               -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-${flavour#win-}.cmake) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" "${args[@]}" "$@" >/dev/null
cmake --build "build/$flavour" -j "$jobs"

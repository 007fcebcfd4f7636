#!/usr/bin/env bash
# The installed tree as a Linux integrator uses it: the library with its
# SONAME, the header, and a separate consumer project built once through
# find_package(Pondrix CONFIG) and once through pkg-config, each run against
# the library of the tree and a pty playing the scale; and the CLI of the
# tree answering --help.
# Usage: check_install_tree.sh <install-tree> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
tree=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/find-package" "$work/pkg-config"

# Shallow search: the tree may be /usr itself, once the Debian package is in.
library=$(find "$tree"/lib* -maxdepth 2 -name libpondrix.so.1 -print -quit 2>/dev/null || true)
[ -n "$library" ] || fail "no libpondrix.so.1 in $tree"
grep -q 'SONAME *libpondrix\.so\.1$' <<<"$(objdump -p "$library")" || fail "$library has no SONAME libpondrix.so.1"
[ -f "$tree/include/pondrix.h" ] || fail "no include/pondrix.h in $tree"
[ -f "$tree/include/pondrix_session.h" ] || fail "no include/pondrix_session.h in $tree"
[ -f "$tree/include/pondrix_call.h" ] || fail "no include/pondrix_call.h in $tree"
[ -f "$tree/include/pondrix_version.h" ] || fail "no include/pondrix_version.h in $tree"
libdir=$(dirname "$library")

# The consumer must use the tree's library, not one elsewhere on the machine.
# Paths are compared resolved: the loader may name /usr/lib as /lib.
uses_tree_library() {
  local loaded
  loaded=$(ldd "$1" | awk '$1 == "libpondrix.so.1" {print $3}')
  [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$library")" ] ||
    fail "$1 loads '${loaded:-nothing}', not $library"
}

echo "-- consumer through find_package"
cmake -S "$kConsumerDir" -B "$work/find-package/build" -DCMAKE_PREFIX_PATH="$tree" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/find-package/build" >/dev/null
uses_tree_library "$work/find-package/build/consumer"
run_consumer "$work/find-package/scale" "$work/find-package" \
  "$work/find-package/build/consumer" "$work/find-package/scale"
check_consumer "$work/find-package"

echo "-- consumer through pkg-config"
export PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
read -r -a flags <<<"$(pkg-config --cflags --libs pondrix)"
cc -std=c11 -Wall -Wextra -Werror -o "$work/pkg-config/consumer" \
  "$kConsumerDir/consumer.c" "$kConsumerDir/host_platform_posix.c" "${flags[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir pondrix)"
uses_tree_library "$work/pkg-config/consumer"
run_consumer "$work/pkg-config/scale" "$work/pkg-config" "$work/pkg-config/consumer" "$work/pkg-config/scale"
check_consumer "$work/pkg-config"
check_cli_help "$tree/bin" "$work"
echo "install tree: passed"

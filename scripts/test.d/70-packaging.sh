#!/usr/bin/env bash
# What Pondrix ships, checked as its users meet it: the packages built by
# scripts/package.sh; the install tree through find_package, pkg-config and
# its CLI; the Python binding's tests against the shipped library; the
# Windows archive's hosts linked against both import libraries and run under
# Wine; the Debian package installed with apt, used, and purged again.
set -euo pipefail
cd "$(dirname "$0")/../.."
readonly out=build/packaging-out
readonly work=build/packaging-check
failed=()

step() {
  local name=$1
  shift
  echo "--- $name"
  "$@" || failed+=("$name")
}

python_tests() {
  local libdir
  libdir=$(dirname "$(find "$out/install"/lib* -maxdepth 2 -name libpondrix.so.1 -print -quit)")
  PONDRIX_LIBRARY=$(realpath "$libdir") PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider bindings/python/tests
}

scripts/package.sh "$out"
step "install tree" bash packaging/tests/check_install_tree.sh "$out/install" "$work/install-tree"
step "python binding" python_tests
step "windows archive" bash packaging/tests/check_windows_archive.sh "$out"/Pondrix-*-windows.zip "$work/windows" \
  build/packaging-win-i686 build/packaging-win-x86_64
step "lintian" bash packaging/tests/check_lintian.sh "$out" "$work/lintian"
step "debian packages" bash packaging/tests/check_debian_package.sh "$out" "$work/debian"

[ ${#failed[@]} -eq 0 ] || { echo "packaging checks failed: ${failed[*]}"; exit 1; }
echo "packaging checks passed"

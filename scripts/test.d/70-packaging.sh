#!/usr/bin/env bash
# What Pondrix ships, checked as its users meet it: the packages built by
# scripts/package.sh; the install tree through find_package, pkg-config and
# its CLI; the Python binding's tests against the shipped library, also
# pip-installed into a venv, and its wheels (the library inside) installed
# offline into venvs of Debian's and another python3; C#, Free Pascal and
# ctypes hosts written from the calling notes; the .NET package's tests
# under Mono and the Pascal unit's host, against the sim; the Windows
# archive's hosts linked against both import libraries (and the build
# trees' own) and run under Wine, and its pondrix.exe; the Windows
# installer, installed and uninstalled under Wine; lintian on the Debian
# packages, which are then installed with apt, used, and purged again.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/side-by-side.sh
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

# pip into a venv as the notes say, offline: the binding from its source
# folder, its tests run from the venv against the install tree's library,
# and a wheel of the project's version.
python_venv() {
  local base venv source tests wheels version
  base=$(realpath -m "$work")
  venv=$base/venv source=$base/python-source tests=$base/python-tests wheels=$base/python-wheels
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/native/CPackConfig.cmake)
  rm -rf "$venv" "$source" "$tests" "$wheels"
  /usr/bin/python3 -m venv --system-site-packages "$venv"
  # A build leaves files beside the sources, so it works on a copy.
  cp -r bindings/python "$source"
  rm -rf "$source/tests"
  "$venv/bin/pip" install -q --no-build-isolation --no-index "$source"
  "$venv/bin/pip" wheel -q --no-build-isolation --no-index --no-deps -w "$wheels" "$source"
  [ -f "$wheels/pondrix-$version-py3-none-any.whl" ] || { ls "$wheels"; echo "no wheel of version $version"; return 1; }
  local imported
  imported=$(cd / && "$venv/bin/python" -c 'import pondrix; print(pondrix.__file__)')
  [[ "$imported" == "$venv"/lib/python3*/site-packages/pondrix/__init__.py ]] ||
    { echo "the venv imports pondrix from $imported"; return 1; }
  # Out of the checkout, the tests import the venv's package.
  cp -r bindings/python/tests "$tests"
  local libdir
  libdir=$(python_library_dir)
  (cd "$tests" && PONDRIX_LIBRARY=$libdir PYTHONDONTWRITEBYTECODE=1 \
    "$venv/bin/python" -m pytest -q -p no:cacheprovider .)
}

python_library_dir() {
  realpath "$(dirname "$(find "$out/install"/lib* -maxdepth 2 -name libpondrix.so.1 -print -quit)")"
}

scripts/package.sh "$out"
# The scale of every check and of the Python tests: the packaged simulator.
PONDRIX_SIM=$(realpath "$out/install/bin/pondrix-sim")
export PONDRIX_SIM
# Each of these reads the packages and works in a folder of its own, and
# most of them wait on a simulated scale or on Wine: side by side.
start_job install-tree bash packaging/tests/check_install_tree.sh "$out/install" "$work/install-tree"
start_job python-binding python_tests
start_job python-binding-in-a-venv python_venv
start_job python-wheels bash packaging/tests/check_wheels.sh "$out" "$work/wheels"
start_job pascal-unit bash packaging/tests/check_pascal.sh "$out/install" "$work/pascal"
start_job dotnet-package bash packaging/tests/check_dotnet.sh "$out"/Pondrix.*.nupkg "$out/install" "$work/dotnet"
start_job hosts-from-the-calling-notes bash packaging/tests/check_hosts.sh "$out/install" "$work/hosts"
start_job windows-archive bash packaging/tests/check_windows_archive.sh "$out"/Pondrix-*-windows.zip "$work/windows" \
  build/win-i686 build/win-x86_64
start_job windows-installer bash packaging/tests/check_windows_installer.sh "$out"/Pondrix-*-setup.exe \
  "$out"/Pondrix-*-windows.zip "$work/windows-installer"
start_job lintian bash packaging/tests/check_lintian.sh "$out" "$work/lintian"
start_job serve-in-the-tools-package bash packaging/tests/check_serve_package.sh "$out" "$work/serve"
finish_jobs || failed+=("the checks named above")
# Alone: it installs the packages on this machine, where the others must not find them.
step "debian packages" bash packaging/tests/check_debian_package.sh "$out" "$work/debian"

[ ${#failed[@]} -eq 0 ] || { echo "packaging checks failed: ${failed[*]}"; exit 1; }
echo "packaging checks passed"

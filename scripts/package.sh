#!/usr/bin/env bash
# Builds everything Pondrix ships, into out/ (or the directory given):
#   install/                          the Linux install tree (cmake --install)
#   pondrix_<version>_<arch>.deb      the Debian package
#   Pondrix-<version>-windows.zip     Pondrix.dll for i686 and x86_64, each with
#                                     Pondrix.lib, libPondrix.dll.a, Pondrix.def
#                                     and include/pondrix.h; the calling notes;
#                                     the Python package
# Usage: scripts/package.sh [output-directory]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-out}")
jobs=${PONDRIX_JOBS:-$(nproc)}

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DPONDRIX_WERROR=ON -DPONDRIX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# The version is the project's; CPack's configuration carries it.
version_of() {
  sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$1/CPackConfig.cmake"
}

linux_outputs() {
  local dir=build/packaging-linux
  build "$dir" -DCMAKE_INSTALL_PREFIX=/usr
  cmake --install "$dir" --prefix "$out/install" >/dev/null
  rm -f "$dir"/packages/*.deb
  (cd "$dir" && cpack >/dev/null)
  cp "$dir"/packages/*.deb "$out/"
}

windows_archive() {
  local version name stage arch
  version=$(version_of build/packaging-linux)
  name=Pondrix-$version-windows
  stage=build/packaging-windows-stage
  rm -rf "$stage"
  for arch in i686 x86_64; do
    build "build/packaging-win-$arch" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-$arch.cmake
    # Stripped: the symbol table, of no use to a host, is most of the DLL.
    cmake --install "build/packaging-win-$arch" --prefix "$stage/$name/$arch" --strip >/dev/null
  done
  cp docs/using-pondrix.md "$stage/$name/"
  mkdir -p "$stage/$name/python/pondrix"
  cp bindings/python/pondrix/*.py "$stage/$name/python/pondrix/"
  (cd "$stage" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")
}

mkdir -p "$out"
rm -rf "$out/install" "$out"/pondrix_*.deb "$out"/Pondrix-*-windows.zip
linux_outputs
windows_archive
echo "Packages in $out:"
ls -1 "$out"

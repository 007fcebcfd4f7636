#!/usr/bin/env bash
# Builds everything Pondrix ships, into out/ (or the directory given):
#   install/                          the Linux install tree (cmake --install)
#   *.deb, *-dbgsym*.ddeb             the Debian packages (libpondrix1,
#                                     libpondrix-dev, pondrix-tools,
#                                     python3-pondrix) and their debug symbols
#   Pondrix-<version>-windows.zip     Pondrix.dll and pondrix.exe for i686 and
#                                     x86_64, each with Pondrix.lib,
#                                     libPondrix.dll.a, Pondrix.def and
#                                     include/pondrix.h; LICENSE, the calling
#                                     notes, the wire format; the Python package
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

# With debug information, which the Debian packages move to -dbgsym files.
linux_outputs() {
  local dir=build/packaging-linux
  # Debian's hardening flags, as a Debian build of the packages would use.
  local CFLAGS CPPFLAGS CXXFLAGS LDFLAGS
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh | grep -E '^export (C|CPP|CXX|LD)FLAGS=')"
  build "$dir" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS"
  cmake --install "$dir" --prefix "$out/install" >/dev/null
  rm -f "$dir"/packages/*.deb "$dir"/packages/*.ddeb
  (cd "$dir" && cpack >/dev/null)
  cp "$dir"/packages/*.deb "$dir"/packages/*.ddeb "$out/"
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
  cp LICENSE docs/using-pondrix.md docs/wire-format.md "$stage/$name/"
  mkdir -p "$stage/$name/python/pondrix"
  cp bindings/python/pondrix/*.py "$stage/$name/python/pondrix/"
  (cd "$stage" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")
}

mkdir -p "$out"
rm -rf "$out/install" "$out"/*.deb "$out"/*.ddeb "$out"/Pondrix-*-windows.zip
linux_outputs
windows_archive
echo "Packages in $out:"
ls -1 "$out"

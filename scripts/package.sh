#!/usr/bin/env bash
# Builds everything Pondrix ships, into out/ (or the directory given):
#   install/                          the Linux install tree (cmake --install)
#   *.deb, *-dbgsym*.ddeb             the Debian packages (libpondrix1,
#                                     libpondrix-dev, pondrix-tools,
#                                     python3-pondrix) and their debug symbols
#   Pondrix-<version>-windows.zip     Pondrix.dll, pondrix.exe and
#                                     pondrix-sim.exe for i686 and x86_64,
#                                     each with Pondrix.lib, libPondrix.dll.a,
#                                     Pondrix.def and the headers; README.txt,
#                                     LICENSE, the calling notes, serve.md,
#                                     the wire format; the Python package
# They are made from the trees the suite tests, build/native (prefix /usr and
# Debian's hardening flags, see CMakePresets.json) and build/win-i686 and
# build/win-x86_64, each built here first if it is not yet.
# Usage: scripts/package.sh [output-directory]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-out}")

# The version is the project's; CPack's configuration carries it.
version_of() {
  sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$1/CPackConfig.cmake"
}

# With debug information, which the Debian packages move to -dbgsym files.
linux_outputs() {
  local dir=build/native
  scripts/build.sh native >/dev/null
  cmake --install "$dir" --prefix "$out/install" >/dev/null
  rm -f "$dir"/packages/*.deb "$dir"/packages/*.ddeb
  (cd "$dir" && cpack >/dev/null)
  cp "$dir"/packages/*.deb "$dir"/packages/*.ddeb "$out/"
}

windows_archive() {
  local version name stage arch
  version=$(version_of build/native)
  name=Pondrix-$version-windows
  stage=build/packaging-windows-stage
  rm -rf "$stage"
  for arch in i686 x86_64; do
    scripts/build.sh "win-$arch" >/dev/null
    # Stripped: the symbol table, of no use to a host, is most of the DLL.
    cmake --install "build/win-$arch" --prefix "$stage/$name/$arch" --strip >/dev/null
  done
  cp LICENSE packaging/windows/README.txt docs/using-pondrix.md docs/serve.md docs/wire-format.md "$stage/$name/"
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

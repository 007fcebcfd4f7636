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
#                                     (and a .NET package when one is built)
#   Pondrix-<version>-setup.exe       the installer of that tree (NSIS)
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
  # A .NET package, once a build tree makes one, ships in dotnet/.
  local packages
  mapfile -t packages < <(find build/win-i686 build/win-x86_64 build/native -name '*.nupkg' -path '*/packages/*' 2>/dev/null | sort)
  if [ ${#packages[@]} -gt 0 ]; then
    mkdir -p "$stage/$name/dotnet"
    cp "${packages[@]}" "$stage/$name/dotnet/"
  fi
  (cd "$stage" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")
}

# The installer holds the archive's tree as staged above, file for file.
windows_installer() {
  local version lists
  version=$(version_of build/native)
  lists=build/packaging-windows-stage/lists
  bash packaging/windows/installer/file_lists.sh "build/packaging-windows-stage/Pondrix-$version-windows" "$lists"
  makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$PWD/build/packaging-windows-stage/Pondrix-$version-windows" \
    -DLISTS="$PWD/$lists" -DOUTFILE="$out/Pondrix-$version-setup.exe" "$PWD/packaging/windows/installer/pondrix.nsi" >/dev/null
}

mkdir -p "$out"
rm -rf "$out/install" "$out"/*.deb "$out"/*.ddeb "$out"/Pondrix-*-windows.zip "$out"/Pondrix-*-setup.exe
linux_outputs
windows_archive
windows_installer
echo "Packages in $out:"
ls -1 "$out"

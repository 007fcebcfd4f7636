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
#                                     the wire format, connecting-a-scale.md;
#                                     the Python package
#                                     and its two Windows wheels; the Pascal unit
#   pondrix-<version>-py3-none-*.whl  the Python binding with the library
#                                     inside: linux_x86_64, win32, win_amd64
#   Pondrix.<version>.nupkg           the .NET assembly with Pondrix.dll for
#                                     win-x86 and win-x64 and libpondrix.so
#                                     for linux-x64 (packaging/dotnet)
#   Pondrix-<version>-setup.exe       the installer of the archive's tree and
#                                     the .NET package (NSIS)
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

# CPack's note on each control file it was given but could not find, for the
# two that Debian.cmake names on purpose: CPack (CMake 3.25) writes ldconfig
# maintainer scripts for a package with a library under /usr/lib unless files
# named postinst and postrm are listed, and there is no other way to say no.
# libpondrix1 needs none (its ldconfig trigger refreshes the loader's cache),
# so it lists two that do not exist. Every other line goes through.
without_missing_script_notes() {
  awk '/^CPack Warning: Adding file to tar:$/ {held = $0; next}
    held != "" && /^#top level directory:/ {held = held "\n" $0; next}
    held != "" && /^#missing file: .*\/no-maintainer-scripts\/post(inst|rm)$/ {held = ""; next}
    held != "" {print held; held = ""}
    {print}
    END {if (held != "") print held}'
}

# With debug information, which the Debian packages move to -dbgsym files.
linux_outputs() {
  local dir=build/native
  scripts/build.sh native >/dev/null
  cmake --install "$dir" --prefix "$out/install" >/dev/null
  rm -f "$dir"/packages/*.deb "$dir"/packages/*.ddeb
  (cd "$dir" && cpack 2>&1 >/dev/null) | without_missing_script_notes >&2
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
  cp LICENSE packaging/windows/README.txt docs/using-pondrix.md docs/serve.md docs/wire-format.md \
    docs/connecting-a-scale.md "$stage/$name/"
  mkdir -p "$stage/$name/python/pondrix"
  cp bindings/python/pondrix/*.py "$stage/$name/python/pondrix/"
  mkdir -p "$stage/$name/pascal"
  cp bindings/pascal/Pondrix.pas "$stage/$name/pascal/"
  # The wheels with the DLL inside, in the archive and beside it.
  /usr/bin/python3 packaging/python/make_wheel.py "$version" win32 "$stage/$name/i686/Pondrix.dll" "$stage/$name/python" >/dev/null
  /usr/bin/python3 packaging/python/make_wheel.py "$version" win_amd64 "$stage/$name/x86_64/Pondrix.dll" \
    "$stage/$name/python" >/dev/null
  cp "$stage/$name/python"/*.whl "$out/"
  (cd "$stage" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")
}

# The install tree's library, stripped as the DLLs are, for the packages
# that carry their own.
readonly stripped_library=build/packaging-libpondrix.so.1
strip_library() {
  cp "$(find "$out/install"/lib* -maxdepth 2 -name libpondrix.so.1 -print -quit)" "$stripped_library"
  strip --strip-unneeded "$stripped_library"
}

linux_wheel() {
  /usr/bin/python3 packaging/python/make_wheel.py "$(version_of build/native)" linux_x86_64 "$stripped_library" \
    "$out" >/dev/null
}

# From the stripped DLLs of the Windows stage and the install tree's library.
dotnet_package() {
  local version stage
  version=$(version_of build/native)
  stage=build/packaging-windows-stage/Pondrix-$version-windows
  packaging/dotnet/make_nupkg.sh "$version" "$out" "$stage/i686/Pondrix.dll" "$stage/x86_64/Pondrix.dll" \
    "$stripped_library"
}

# The installer holds the archive's tree as staged above, file for file,
# and the .NET package in dotnet/.
windows_installer() {
  local version tree lists
  version=$(version_of build/native)
  tree=build/packaging-installer-stage/Pondrix-$version
  lists=build/packaging-installer-stage/lists
  rm -rf build/packaging-installer-stage
  mkdir -p "$(dirname "$tree")"
  cp -r "build/packaging-windows-stage/Pondrix-$version-windows" "$tree"
  if compgen -G "$out/*.nupkg" >/dev/null; then
    mkdir -p "$tree/dotnet"
    cp "$out"/*.nupkg "$tree/dotnet/"
  fi
  bash packaging/windows/installer/file_lists.sh "$tree" "$lists"
  makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$PWD/$tree" -DLISTS="$PWD/$lists" \
    -DOUTFILE="$out/Pondrix-$version-setup.exe" "$PWD/packaging/windows/installer/pondrix.nsi" >/dev/null
}

mkdir -p "$out"
rm -rf "$out/install" "$out"/*.deb "$out"/*.ddeb "$out"/Pondrix-*-windows.zip "$out"/*.nupkg "$out"/*.whl \
  "$out"/Pondrix-*-setup.exe
linux_outputs
strip_library
linux_wheel
windows_archive
dotnet_package
windows_installer
echo "Packages in $out:"
ls -1 "$out"

#!/usr/bin/env bash
# The .NET package: Pondrix.Net.dll compiled by Mono's mcs against Mono's
# 4.5 profile (mscorlib 4.0, which .NET Framework 4.6.2 and, through its
# facade, .NET 6+ load; Debian has no netstandard reference assembly), so it
# goes in lib/net462, and the native library for each runtime it names.
# Usage: make_nupkg.sh <version> <out-dir> <Pondrix.dll i686> <Pondrix.dll x86_64> <libpondrix.so>
set -euo pipefail
cd "$(dirname "$0")/../.."
version=$1 out=$(realpath -m "$2") win32=$3 win64=$4 linux=$5
stage=$(realpath -m build/packaging-dotnet-stage)
rm -rf "$stage"
mkdir -p "$stage/lib/net462" "$stage/runtimes/win-x86/native" "$stage/runtimes/win-x64/native" \
  "$stage/runtimes/linux-x64/native" "$stage/_rels" "$stage/src"
sed "s/@VERSION@/$version/" bindings/dotnet/src/BuildVersion.cs.in >"$stage/src/BuildVersion.cs"
mcs -nologo -langversion:7.2 -warnaserror -optimize -target:library -r:System.dll -r:System.Core.dll \
  -doc:"$stage/lib/net462/Pondrix.Net.xml" -nowarn:1591 -out:"$stage/lib/net462/Pondrix.Net.dll" \
  bindings/dotnet/src/*.cs "$stage/src/BuildVersion.cs"
rm -rf "$stage/src"
cp "$win32" "$stage/runtimes/win-x86/native/Pondrix.dll"
cp "$win64" "$stage/runtimes/win-x64/native/Pondrix.dll"
cp "$linux" "$stage/runtimes/linux-x64/native/libpondrix.so"
sed "s/@VERSION@/$version/" packaging/dotnet/package-manifest.xml.in >"$stage/Pondrix.nuspec"
cp "packaging/dotnet/[Content_Types].xml" packaging/dotnet/README.md "$stage/"
cat >"$stage/_rels/.rels" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/Pondrix.nuspec" Id="R0" />
</Relationships>
XML
rm -f "$out/Pondrix.$version.nupkg"
# Files only, no folder entries, as NuGet's own packages are.
/usr/bin/python3 - "$stage" "$out/Pondrix.$version.nupkg" <<'PYTHON'
import pathlib, sys, zipfile
stage, package = pathlib.Path(sys.argv[1]), sys.argv[2]
with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
    for path in sorted(p for p in stage.rglob("*") if p.is_file()):
        archive.write(path, path.relative_to(stage).as_posix())
PYTHON

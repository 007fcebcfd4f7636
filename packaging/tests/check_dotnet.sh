#!/usr/bin/env bash
# The .NET package as an integrator unpacks it: the nuspec's id, version,
# readme (in the package) and project page,
# the assembly in lib/net462 and the native library of each runtime, each of
# the right architecture; then the assembly's tests compiled against the
# packaged assembly and run under Mono with the packaged libpondrix.so
# against pondrix-sim, its structs' layout compared with the C compiler's,
# a run with no library that must say what to do on this platform, and the
# calling notes' example built against the package, run with the library
# named by LD_LIBRARY_PATH and without: from an output folder with the
# package's runtimes/ and from the unpacked package itself.
# Usage: check_dotnet.sh <Pondrix.<version>.nupkg> <install-tree> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
package=$(realpath "$1")
tree=$(realpath "$2")
work=$(realpath -m "$3")
version=$(basename "$package" .nupkg)
version=${version#Pondrix.}
rm -rf "$work"
mkdir -p "$work/package" "$work/tests"
(cd "$work/package" && cmake -E tar xf "$package")
root=$work/package

for file in Pondrix.nuspec "[Content_Types].xml" _rels/.rels lib/net462/Pondrix.Net.dll lib/net462/Pondrix.Net.xml \
  runtimes/win-x86/native/Pondrix.dll runtimes/win-x64/native/Pondrix.dll runtimes/linux-x64/native/libpondrix.so; do
  [ -f "$root/$file" ] || fail "$(basename "$package") lacks $file"
done
grep -q "<id>Pondrix</id>" "$root/Pondrix.nuspec" || fail "the nuspec's id is not Pondrix"
grep -q "<version>$version</version>" "$root/Pondrix.nuspec" || fail "the nuspec's version is not $version"
# What nuget.org and an IDE show beside the package: its readme, which must
# be in it, and the project's page.
readme=$(sed -n 's|.*<readme>\(.*\)</readme>.*|\1|p' "$root/Pondrix.nuspec")
[ -n "$readme" ] || fail "the nuspec names no <readme>"
[ -s "$root/$readme" ] || fail "the nuspec's readme $readme is not in $(basename "$package")"
grep -q "new Scale(" "$root/$readme" || fail "the package's readme $readme shows no use of Scale"
grep -qE "<projectUrl>https://[^<]+</projectUrl>" "$root/Pondrix.nuspec" || fail "the nuspec names no <projectUrl>"
grep -q 'Extension="md"' "$root/[Content_Types].xml" || fail "[Content_Types].xml gives the readme no content type"
expect_kind() {
  file -b "$root/$1" | grep -q "$2" || fail "$1 is $(file -b "$root/$1"), not $2"
}
expect_kind runtimes/win-x86/native/Pondrix.dll "PE32 executable (DLL).*Intel 80386"
expect_kind runtimes/win-x64/native/Pondrix.dll "PE32+ executable (DLL).*x86-64"
expect_kind runtimes/linux-x64/native/libpondrix.so "ELF 64-bit LSB shared object, x86-64"
expect_kind lib/net462/Pondrix.Net.dll "Mono/.Net assembly"

tests=$work/tests
cp "$root/lib/net462/Pondrix.Net.dll" "$tests/"
mcs -nologo -langversion:7.2 -warnaserror -out:"$tests/PondrixTests.exe" -r:"$tests/Pondrix.Net.dll" -r:System.dll \
  -r:System.Core.dll bindings/dotnet/tests/*.cs >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "mcs failed"; }

mono "$tests/PondrixTests.exe" --layout-c >"$work/layout.c"
include=$(dirname "$(find "$tree" -name pondrix_session.h -print -quit)")
cc -Wall -Werror -I"$include" -o "$work/layout" "$work/layout.c" || fail "the C layout program did not build"
diff -u <("$work/layout") <(mono "$tests/PondrixTests.exe" --layout) >&2 ||
  fail "the assembly's structs are laid out otherwise than pondrix_session.h (C, C#)"

libdir=$(dirname "$(find "$tree"/lib* -maxdepth 2 -name libpondrix.so.1 -print -quit)")
(cd "$tests" && LD_LIBRARY_PATH="$root/runtimes/linux-x64/native:$libdir" PONDRIX_SIM="$kSim" \
  PONDRIX_CLI="$tree/bin/pondrix" timeout -k 10 300 mono PondrixTests.exe) || fail "the .NET tests failed"

# The calling notes' C# example, as written, against the package and a sim.
/usr/bin/python3 - docs/using-pondrix.md "$work/Weigh.cs" <<'PYTHON' || fail "the notes have no C# example using the package"
import re, sys
notes = open(sys.argv[1]).read()
example = re.search(r"```csharp\n(using System;\nusing Pondrix;\n.*?)```", notes, re.S).group(1)
open(sys.argv[2], "w").write(example)
PYTHON
mcs -nologo -warnaserror -out:"$tests/Weigh.exe" -r:"$tests/Pondrix.Net.dll" "$work/Weigh.cs" >"$work/weigh-build.log" 2>&1 ||
  { cat "$work/weigh-build.log" >&2; fail "mcs failed on the notes' C# example"; }
sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true' EXIT
# weigh <name> <env...> <exe>: the example against a scale of 12.5 kg of its
# own (it tares it), run from a folder that has nothing of the package.
weigh() {
  local name=$1 link=$work/$1-scale exe=${*: -1}
  set -- "${@:2:$#-2}"
  "$kSim" --load steady:12.5 --link "$link" --duration $((kRunLimit + 10)) >"$work/$name-sim.out" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do [ -L "$link" ] && break; sleep 0.1; done
  mkdir -p "$work/elsewhere"
  (cd "$work/elsewhere" && env "$@" timeout -k 10 $kRunLimit mono "$exe" "$link" 2>&1) \
    >"$work/$name.out" 2>&1 || { cat "$work/$name.out" >&2; fail "the notes' C# example failed ($name)"; }
  grep -vx 'port: .*' "$work/$name.out" | diff -u - <(printf 'stable: 12.50 kg\ntare: 12.50\n') >&2 ||
    fail "the notes' C# example printed something else ($name: printed, expected)"
}
weigh library-path LD_LIBRARY_PATH="$root/runtimes/linux-x64/native" "$tests/Weigh.exe"
# With no variable naming the library: the assembly finds the package's own,
# in runtimes/ beside it as a build's output folder has it, and in the
# package's layout when it is loaded where the package was unpacked.
mkdir -p "$work/app"
cp "$tests/Weigh.exe" "$root/lib/net462/Pondrix.Net.dll" "$work/app/"
cp -r "$root/runtimes" "$work/app/"
weigh output-folder -u LD_LIBRARY_PATH "$work/app/Weigh.exe"
mkdir -p "$work/app-alone"
cp "$tests/Weigh.exe" "$work/app-alone/"
weigh unpacked-package -u LD_LIBRARY_PATH MONO_PATH="$root/lib/net462" "$work/app-alone/Weigh.exe"

if ldconfig -p | grep -q 'libpondrix\.so '; then
  echo "skipped: the run without a library, since this system has libpondrix.so"
else
  said=$(cd "$tests" && LD_LIBRARY_PATH= mono PondrixTests.exe --without-library) ||
    fail "with no library the assembly said: $said"
fi
echo "dotnet: passed"

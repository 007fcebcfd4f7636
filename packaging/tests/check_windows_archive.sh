#!/usr/bin/env bash
# The Windows archive as an integrator unpacks it: every file in place for
# both architectures, and a host built with mingw against each import library
# of each folder (libPondrix.dll.a, and MSVC's Pondrix.lib, which GNU ld
# reads too), run under Wine against a pty scale on COM5, reading the DLL's
# version resource and calling every export; the shipped pondrix.exe reading
# that scale. Given the build trees the archive came from, a host linked
# against each tree's own libPondrix.dll.a (beside its Pondrix.dll) as well.
# Usage: check_windows_archive.sh <Pondrix-<version>-windows.zip> <work-dir> [<build-dir-i686> <build-dir-x86_64>]
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
archive=$(realpath "$1")
work=$(realpath -m "$2")
declare -A build_trees=()
[ $# -lt 4 ] || build_trees=([i686]=$(realpath "$3") [x86_64]=$(realpath "$4"))
readonly kComPort=5

name=$(basename "$archive" .zip)
version=${name#Pondrix-}
version=${version%-windows}
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$archive")
root=$work/$name
[ -d "$root" ] || fail "$archive does not unpack into $name/"

expect_files() {
  local file
  for file in "$@"; do
    [ -s "$root/$file" ] || fail "$name has no $file"
  done
}
expect_files LICENSE README.txt using-pondrix.md serve.md wire-format.md connecting-a-scale.md python/pondrix/__init__.py python/pondrix/_library.py python/pondrix/_api.py \
  python/pondrix/errors.py python/pondrix/reading.py python/pondrix/scale.py python/pondrix/ports.py \
  "python/pondrix-$version-py3-none-win32.whl" "python/pondrix-$version-py3-none-win_amd64.whl" pascal/Pondrix.pas
# Each wheel holds the DLL of its folder, byte for byte.
for wheel_arch in win32:i686 win_amd64:x86_64; do
  /usr/bin/python3 - "$root/python/pondrix-$version-py3-none-${wheel_arch%%:*}.whl" "$root/${wheel_arch#*:}/Pondrix.dll" <<'PYTHON' ||
import sys, zipfile
wheel, dll = sys.argv[1:]
sys.exit(zipfile.ZipFile(wheel).read("pondrix/Pondrix.dll") != open(dll, "rb").read())
PYTHON
    fail "the ${wheel_arch%%:*} wheel does not hold ${wheel_arch#*:}/Pondrix.dll"
done

# The file table of using-pondrix.md names every file the archive holds:
# each as it is, under <arch>/ for both architectures, or by its folder.
check_file_table() {
  local listed file generic
  # The table after the line "Windows archive ...", up to its end.
  listed=$(awk -F'|' '/^Windows archive/{on=1; next} on && /^\|/{print $2; seen=1; next} seen{exit}' docs/using-pondrix.md |
    grep -o '`[^`]*`' | tr -d '`' | sed "s/<version>/$version/g" || true)
  [ -n "$listed" ] || fail "docs/using-pondrix.md has no table of the Windows archive's files"
  while IFS= read -r file; do
    generic=$(sed -E 's#^(i686|x86_64)/#<arch>/#' <<<"$file")
    grep -qxF -e "$file" -e "$generic" -e "$(dirname "$generic")/" <<<"$listed" ||
      fail "docs/using-pondrix.md's table of the Windows archive does not list $file"
  done < <(cd "$root" && find . -type f | sed 's#^\./##' | sort)
}
check_file_table

# check_architecture <arch> <expected objdump format>
check_architecture() {
  local arch=$1 format=$2
  expect_files "$arch/Pondrix.dll" "$arch/Pondrix.lib" "$arch/libPondrix.dll.a" "$arch/Pondrix.def" \
    "$arch/include/pondrix.h" "$arch/include/pondrix_session.h" "$arch/include/pondrix_call.h" "$arch/include/pondrix_version.h" \
    "$arch/pondrix.exe" "$arch/pondrix-sim.exe" "$arch/LICENSE"
  local program
  for program in Pondrix.dll pondrix.exe pondrix-sim.exe; do
    grep -q "file format $format" <<<"$("$arch-w64-mingw32-objdump" -f "$root/$arch/$program")" ||
      fail "$arch/$program is not $format"
  done
  cmp -s include/pondrix.h "$root/$arch/include/pondrix.h" || fail "$arch/include/pondrix.h is not the header"
  check_mqtt_libraries "$arch"
}

# pondrix.exe's MQTT libraries are beside it with their licences, each DLL
# they need is in the folder or Windows' own, and Pondrix.dll needs none.
check_mqtt_libraries() {
  local arch=$1 dll imports
  expect_files "$arch/libmosquitto.dll" "$arch/licenses/OpenSSL-LICENSE.txt" "$arch/licenses/mosquitto-LICENSE.txt" \
    "$arch/licenses/mosquitto-epl-v20.txt" "$arch/licenses/mosquitto-edl-v10.txt" \
    "$arch/licenses/OpenSSL-debian-copyright.txt" "$arch/licenses/mosquitto-debian-copyright.txt"
  # Delay-loaded: pondrix.exe starts without them, and only --mqtt loads them.
  imports=$("$arch-w64-mingw32-objdump" -p "$root/$arch/pondrix.exe" | sed -n 's/^\s*DLL Name: //p')
  ! grep -qix libmosquitto.dll <<<"$imports" || fail "$arch/pondrix.exe needs libmosquitto.dll to start"
  for dll in "$root/$arch"/lib*.dll; do
    ! "$arch-w64-mingw32-objdump" -p "$root/$arch/Pondrix.dll" | grep -qi "DLL Name: $(basename "$dll")" ||
      fail "$arch/Pondrix.dll imports $(basename "$dll")"
    # What the MQTT DLLs import: one another, or Windows' own DLLs.
    while IFS= read -r imported; do
      [ -e "$root/$arch/$imported" ] || grep -qiE '^(kernel32|advapi32|user32|ws2_32|crypt32|msvcrt|bcrypt)\.dll$' <<<"$imported" ||
        fail "$arch/$(basename "$dll") needs $imported, which is neither shipped nor Windows' own"
    done < <("$arch-w64-mingw32-objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p')
  done
}

# One prefix per Wine architecture, with a server of its own for the whole
# check: started here with its output discarded, it cannot write into a
# host's output, and it ends with the check.
declare -A prefixes=()
end_wine() {
  local prefix
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
}
trap end_wine EXIT

start_wine() {
  local wine_arch=$1 prefix=$work/wine-$1
  prefixes[$wine_arch]=$prefix
  mkdir -p "$prefix"
  WINEARCH=$wine_arch WINEPREFIX=$prefix wineboot -i >"$work/wineboot-$wine_arch.log" 2>&1 </dev/null ||
    fail "wineboot failed, see $work/wineboot-$wine_arch.log"
  # wineboot's server lingers with the log as its output; swap it for ours.
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1 || fail "wineserver did not start for $prefix"
}

# check_host <arch> <wine-arch> <label> <import-library> <Pondrix.dll>
check_host() {
  local arch=$1 wine_arch=$2 label=$3 import=$4 dll=$5
  local run=$work/$arch-$label
  mkdir -p "$run"
  echo "-- $arch host linked against $label"
  "$arch-w64-mingw32-gcc" -std=c11 -Wall -Wextra -Werror -static-libgcc -I"$root/$arch/include" \
    -o "$run/consumer.exe" "$kConsumerDir/consumer.c" "$kConsumerDir/host_platform_win32.c" \
    "$import" -lversion
  grep -q 'DLL Name: Pondrix.dll' <<<"$("$arch-w64-mingw32-objdump" -p "$run/consumer.exe")" ||
    fail "$run/consumer.exe does not import Pondrix.dll"
  cp "$dll" "$run/"

  local prefix=${prefixes[$wine_arch]}
  cat >"$run/expected-version" <<LINES
file version: $version
FileVersion: $version
ProductVersion: $version
ProductName: Pondrix
CompanyName: Pondrix
LINES
  (
    export WINEARCH=$wine_arch WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    run_consumer "$prefix/dosdevices/com$kComPort" "$run" wine ./consumer.exe $kComPort
  )
  check_consumer "$run" "$run/expected-version"
}

# check_cli <arch> <wine-arch>: the archive's pondrix.exe, run from its own
# folder as shipped, reads the feeder's weight line on COM5.
check_cli() {
  local arch=$1 wine_arch=$2 run=$work/$arch-cli
  mkdir -p "$run"
  echo "-- $arch/pondrix.exe monitor --port $kComPort --once --json"
  (
    export WINEARCH=$wine_arch WINEPREFIX=${prefixes[$wine_arch]} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    run_consumer "$WINEPREFIX/dosdevices/com$kComPort" "$run" \
      wine "$root/$arch/pondrix.exe" monitor --port $kComPort --once --json
  )
  grep -q '"net_text":"12.345".*"unit":"kg"' "$run/output" || { cat "$run/output" >&2; fail "$arch/pondrix.exe did not show the scale's weight"; }
}

check_architecture i686 pei-i386
check_architecture x86_64 pei-x86-64
start_wine win32
start_wine win64
declare -A wine_arch_of=([i686]=win32 [x86_64]=win64)
for arch in i686 x86_64; do
  for import in libPondrix.dll.a Pondrix.lib; do
    check_host "$arch" "${wine_arch_of[$arch]}" "$import" "$root/$arch/$import" "$root/$arch/Pondrix.dll"
  done
  tree=${build_trees[$arch]:-}
  if [ -n "$tree" ]; then
    check_host "$arch" "${wine_arch_of[$arch]}" build-tree "$tree/src/libPondrix.dll.a" "$tree/src/Pondrix.dll"
  fi
  check_cli "$arch" "${wine_arch_of[$arch]}"
done
echo "windows archive: passed"

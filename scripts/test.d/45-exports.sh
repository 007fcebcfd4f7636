#!/usr/bin/env bash
# The libraries export exactly the documented names, and the DLLs need
# nothing beyond system DLLs.
set -euo pipefail
cd "$(dirname "$0")/../.."

windows_names="CloseScale ForceZero GetISN GetPointNumer GetSettings GetStringWeight GetTareValue
GetWeightUnit IsLoad IsOverLoad IsStable IsTare IsZero OpenPort SetCalibration SetDeceimalNumber
SetPreTare SetZeroPoint Tare Zero"
# Every function the session header declares is exported under its own name.
session_names=$(grep -oE 'PONDRIX_CALL (pondrix_[a-z_]+)\(' include/pondrix_session.h | sed -E 's/PONDRIX_CALL (.*)\(/\1/')
expected_windows=$( (tr -s ' \n' '\n' <<<"$windows_names"; echo "$session_names") | sort)
expected_linux=$( (echo "$expected_windows"; echo OpenDevice) | sort)
status=0

check() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" = "$actual" ]; then
    echo "ok: $what"
  else
    echo "FAIL: $what"; diff <(echo "$expected") <(echo "$actual") || true; status=1
  fi
}

scripts/build.sh native >/dev/null
check "libpondrix.so exports" "$expected_linux" \
  "$(nm -D --defined-only build/native/src/libpondrix.so | awk '{print $3}' | sort)"

for arch in i686 x86_64; do
  scripts/build.sh "win-$arch" >/dev/null
  dll=build/win-$arch/src/Pondrix.dll
  dump=$("$arch-w64-mingw32-objdump" -p "$dll")
  names=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[ \t]*\[/{print $NF; next} on{on=0}' <<<"$dump" | sort)
  check "$arch Pondrix.dll exports" "$expected_windows" "$names"
  imports=$(grep 'DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | sort -u)
  unexpected=$(grep -v -x -E 'kernel32\.dll|msvcrt\.dll|ws2_32\.dll|user32\.dll|advapi32\.dll|ntdll\.dll|api-ms-win-.*\.dll' <<<"$imports" || true)
  check "$arch Pondrix.dll imports only system DLLs" "" "$unexpected"
done
exit $status

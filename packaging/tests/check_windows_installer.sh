#!/usr/bin/env bash
# The Windows installer as a shop rolls it out, in a fresh 64-bit Wine
# prefix: a /D= it cannot honour (not a full folder, an option after an
# unquoted one) is refused with one sentence, exit 2 and nothing installed;
# a silent install (/S, /D= a folder with a space, quoted whole as a Linux
# shell passes it, and later unquoted) puts every file
# of the archive (and the .NET package beside the installer) in place byte
# for byte, registers the uninstaller and puts the tools on PATH; the
# installed pondrix.exe of each architecture publishes to a TLS broker, as
# a service too (tests/wine/wine-mqtt-check.sh); the installed pondrix.exe
# answers --version from any folder and reads the
# installed pondrix-sim.exe over tcp://; pondrix service refuses a
# hard-linked serve.json, then installs, starts, serves that scale to a
# Linux client, stops and uninstalls; the silent uninstall keeps the log of
# that service, installed by hand; a system PATH of 950 to 1023 characters
# gets exactly the tools' entry or is left alone with a line in the log
# saying why, and the uninstall gives it back as it was; a second install
# with the service option and a PATH too long to read leaves PATH alone and
# installs the service; a third, over the running service, stops and
# restarts it; the silent uninstall leaves no file, registry entry, PATH
# entry or service behind. An install folder outside Program Files gets
# Program Files' rights from icacls, which Wine only pretends to run: the
# log shows the commands, the rights themselves are seen on Windows only.
# Usage: check_windows_installer.sh <Pondrix-<version>-setup.exe> <Pondrix-<version>-windows.zip> <work-dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
setup=$(realpath "$1")
archive=$(realpath "$2")
work=$(realpath -m "$3")
name=$(basename "$archive" .zip)
version=${name#Pondrix-}
version=${version%-windows}
# kRunLimit (consumer_checks.sh) bounds each Wine program, prefix start included.
readonly kFolder='C:\Shop Tools\Pondrix'
readonly kTools="$kFolder\\x86_64"

rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$archive")
export WINEARCH=win64 WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sim_pid=
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  # A prefix is a gigabyte; a failed run keeps it for a look.
  [ "${passed:-}" != yes ] || rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

run() { timeout -k 10 "$kRunLimit" wine "$@" </dev/null; }
# Wine keeps the registry in memory; a stopped server has written it out.
settle() { wineserver -w; }
folder=$work/prefix/drive_c/Shop\ Tools/Pondrix
# The system PATH as Windows holds it (system.reg doubles each backslash).
system_path() { sed -n 's/^"PATH"=str(2):"\(.*\)"$/\1/p' "$WINEPREFIX/system.reg" | sed 's/\\\\/\\/g'; }
set_system_path() {
  run reg add 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v PATH /t REG_EXPAND_SZ \
    /d "$1" /f >/dev/null || fail "could not set the system PATH"
  settle
}
files_of_prefix() { (cd "$WINEPREFIX/drive_c" && find . | LC_ALL=C sort); }
# /LOG= of setup.exe and uninstall.exe: a file outside the prefix.
setup_log=$work/setup.log
# Wine's drive Z: is the Linux root.
setup_log_windows="Z:${setup_log//\//\\}"
logged() { tr -d '\r' <"$setup_log" | grep -qF -- "$1"; }

echo "-- fresh prefix ($SECONDS s)"
mkdir -p "$WINEPREFIX"
wineboot -i >"$work/wineboot.log" 2>&1 </dev/null || fail "wineboot failed, see $work/wineboot.log"
settle
files_of_prefix >"$work/files-before"
path_before=$(system_path)
[ -n "$path_before" ] || fail "the fresh prefix has no system PATH"
! grep -qi pondrix "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" || fail "the fresh prefix knows Pondrix already"

echo "-- setup.exe /S with a /D= it cannot honour: refused, nothing installed ($SECONDS s)"
# Each quoted whole, as a Linux shell passes a word with a space; Wine quotes
# it again for Windows, which NSIS on its own would pass over for Program Files.
refused_folders=(
  '/D=Shop Tools\Pondrix'                   # not a full folder
  '/D='                                     # no folder at all
)
for folder_option in "${refused_folders[@]}"; do
  status=0
  run "$setup" /S "$folder_option" >"$work/refused.out" 2>"$work/refused.err" || status=$?
  settle
  refusal=$(tr -d '\r' <"$work/refused.err" | grep -v '^[0-9a-f]*:\(err\|fixme\):' || true)
  [ "$status" -eq 2 ] && [ "$(grep -c . <<<"$refusal")" -eq 1 ] && grep -q "nothing was installed\.$" <<<"$refusal" ||
    fail "setup.exe /S '$folder_option' exited $status and said: $(cat "$work/refused.err")"
  [ "$(files_of_prefix)" = "$(cat "$work/files-before")" ] ||
    fail "setup.exe /S '$folder_option' installed: $(comm -13 "$work/files-before" <(files_of_prefix) | head -5)"
done
# An unquoted /D= takes the rest of the line, so an option after it would be
# part of the folder.
status=0
# shellcheck disable=SC2086
run "$setup" /S /D=$kFolder /PATH=no >"$work/refused.out" 2>"$work/refused.err" || status=$?
settle
[ "$status" -eq 2 ] && grep -q "put /D= last" "$work/refused.err" ||
  fail "setup.exe /S /D=$kFolder /PATH=no exited $status and said: $(cat "$work/refused.err")"
[ "$(files_of_prefix)" = "$(cat "$work/files-before")" ] || fail "setup.exe /S /D=... /PATH=no installed something"

echo "-- setup.exe /S '/D=$kFolder', quoted whole as the docs show it ($SECONDS s)"
run "$setup" /S "/LOG=$setup_log_windows" "/D=$kFolder" || fail "the silent install failed"
settle
readonly kRights='/inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'
for command in "\"$kFolder\" /setowner *S-1-5-32-544 /T /C /Q" "\"$kFolder\" $kRights /Q"; do
  logged "icacls.exe\" $command" || fail "the install outside Program Files did not run icacls $command: $(cat "$setup_log")"
done
logged "Gave $kFolder the rights of Program Files" || fail "the install does not say it set the folder's rights"
(cd "$work/$name" && find . -type f | sed 's#^\./##' | LC_ALL=C sort) >"$work/archive-files"
while IFS= read -r file; do
  cmp -s "$work/$name/$file" "$folder/$file" || fail "the install has no $file as the archive holds it"
done <"$work/archive-files"
# What a technician opens first is among them.
for doc in connecting-a-scale.md wire-format.md README.txt; do
  [ -s "$folder/$doc" ] || fail "the install has no $doc"
done
# The .NET package, built beside the installer, goes to dotnet/.
packages=()
for package in "$(dirname "$setup")"/*.nupkg; do
  [ -e "$package" ] || continue
  cmp -s "$package" "$folder/dotnet/$(basename "$package")" || fail "the install has no dotnet/$(basename "$package")"
  packages+=("dotnet/$(basename "$package")")
done
installed=$( (cd "$folder" && find . -type f | sed 's#^\./##' | LC_ALL=C sort) )
expected=$( (cat "$work/archive-files"; echo uninstall.exe; printf '%s\n' "${packages[@]}") | sed '/^$/d' | LC_ALL=C sort)
[ "$installed" = "$expected" ] ||
  fail "the install holds other files than the archive, the .NET package and uninstall.exe: $(diff <(echo "$installed") <(echo "$expected") || true)"
grep -qF "\"DisplayVersion\"=\"$version\"" "$WINEPREFIX/system.reg" || fail "no uninstall entry of version $version"
grep -qF '"QuietUninstallString"="\"C:\\Shop Tools\\Pondrix\\uninstall.exe\" /S"' "$WINEPREFIX/system.reg" ||
  fail "the uninstall entry has no silent uninstall command"
[ "$(system_path)" = "$path_before;$kTools" ] || fail "PATH after the install: $(system_path)"

echo "-- version resources ($SECONDS s)"
for file in "$setup" "$folder/x86_64/pondrix.exe" "$folder/i686/Pondrix.dll"; do
  texts=$(strings -el "$file" | tr '\n' '|')
  [[ "$texts" == *"|ProductVersion|$version|"* && "$texts" == *"|ProductName|Pondrix|"* ]] ||
    fail "$(basename "$file") has no version resource of Pondrix $version"
done

echo "-- each installed pondrix.exe, as a service too, publishes to a TLS broker and takes its commands ($SECONDS s)"
# In prefixes of their own (32-bit for i686), from the installed folders:
# the DLLs the installer put beside pondrix.exe are the ones it loads.
mqtt_pids=()
for arch in x86_64:win64 i686:win32; do
  bash tests/wine/wine-mqtt-check.sh "$folder/${arch%%:*}" "${arch#*:}" "$work/mqtt-${arch%%:*}" \
    >"$work/mqtt-${arch%%:*}.log" 2>&1 &
  mqtt_pids+=($!)
done
for arch in x86_64 i686; do
  wait "${mqtt_pids[0]}" || fail "the installed $arch/pondrix.exe failed the MQTT check: $(cat "$work/mqtt-$arch.log")"
  mqtt_pids=("${mqtt_pids[@]:1}")
done

echo "-- pondrix --version from another folder, through PATH ($SECONDS s)"
(cd "$work" && run cmd /c "pondrix --version") >"$work/version.out" 2>&1 || fail "pondrix --version failed: $(cat "$work/version.out")"
tr -d '\r' <"$work/version.out" | grep -qx "pondrix $version (library $version)" || fail "pondrix --version said: $(cat "$work/version.out")"

echo "-- the installed pondrix.exe reads the installed pondrix-sim.exe over tcp:// ($SECONDS s)"
mkfifo "$work/sim.out"
# Started directly, not through run(): the pid is timeout's, which passes the
# kill on to Wine.
timeout -k 10 "$kRunLimit" wine "$kTools\\pondrix-sim.exe" --tcp 127.0.0.1:0 --load steady:3.25 --decimals 2 --duration 120 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3<"$work/sim.out"
read -r -t "$kRunLimit" address <&3 || fail "the installed pondrix-sim.exe printed no address: $(cat "$work/sim.err")"
address=${address%$'\r'}
run cmd /c "pondrix monitor $address --once --json" >"$work/reading.json" 2>"$work/reading.err" ||
  fail "monitor $address failed: $(cat "$work/reading.err")"
python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).read()); assert r["net"] == 3.25 and r["state"] == "live", r' \
  "$work/reading.json" || fail "unexpected reading: $(cat "$work/reading.json")"

# Wine ends its services once no other Windows program runs: the sim above
# keeps the session, and is the scale the service reads.
echo "-- pondrix service: install, start, a Linux client reads the scale through it, stop, uninstall ($SECONDS s)"
http_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
service() { (cd "$work" && run cmd /c "pondrix service $*"); }
expect_status() {
  local expected=$1 text=$2 status=0
  service status >"$work/status.out" 2>&1 || status=$?
  [ "$status" -eq "$expected" ] && tr -d '\r' <"$work/status.out" | grep -q "$text" ||
    fail "pondrix service status exited $status: $(cat "$work/status.out")"
}
expect_status 1 "The service Pondrix is not installed"
# A serve.json with a second name elsewhere: taking it over would change
# the rights of that other file too.
data_folder=$WINEPREFIX/drive_c/ProgramData/Pondrix
mkdir -p "$data_folder"
printf '{"listen": "0.0.0.0:%s"}\n' "$http_port" >"$work/planted.json"
ln "$work/planted.json" "$data_folder/serve.json"
status=0
service install --scale "counter=$address" >"$work/linked-install.out" 2>&1 || status=$?
[ "$status" -eq 1 ] && [ "$(tr -d '\r' <"$work/linked-install.out" | grep -c .)" -eq 1 ] &&
  grep -q "hard links" "$work/linked-install.out" ||
  fail "service install with a hard-linked serve.json exited $status: $(cat "$work/linked-install.out")"
expect_status 1 "The service Pondrix is not installed"
rm "$data_folder/serve.json" "$work/planted.json"
service install --scale "counter=$address" --listen "127.0.0.1:$http_port" >"$work/install.out" 2>&1 ||
  fail "pondrix service install failed: $(cat "$work/install.out")"
expect_status 3 "The service Pondrix is stopped."
status=0
service install --scale counter >"$work/bad-install.out" 2>&1 || status=$?
[ "$status" -eq 2 ] && [ "$(tr -d '\r' <"$work/bad-install.out" | grep -c .)" -eq 1 ] ||
  fail "a wrong --scale at install exited $status: $(cat "$work/bad-install.out")"
service start >"$work/start.out" 2>&1 || fail "pondrix service start failed: $(cat "$work/start.out")"
expect_status 0 "The service Pondrix is running (process [0-9]*)."
python3 - "$http_port" <<'PY' || fail "the service did not serve the scale"
import http.client, json, sys, time
end = time.monotonic() + 60
reading = None
while time.monotonic() < end:
    try:
        connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
        connection.request("GET", "/v1/scales/counter/stable?timeout_ms=2000")
        response = connection.getresponse()
        body = response.read()
        if response.status == 200:
            reading = json.loads(body)
            break
    except OSError:
        pass
    time.sleep(0.2)
assert reading and reading["net"] == 3.25 and reading["state"] == "live", reading
PY
service stop >"$work/stop.out" 2>&1 || fail "pondrix service stop failed: $(cat "$work/stop.out")"
expect_status 3 "The service Pondrix is stopped."
service uninstall >"$work/uninstall.out" 2>&1 || fail "pondrix service uninstall failed: $(cat "$work/uninstall.out")"
expect_status 1 "The service Pondrix is not installed"
log=$WINEPREFIX/drive_c/ProgramData/Pondrix/logs/serve.log
for line in "pondrix service: starting pondrix $version" "pondrix serve: scale 'counter' is live" \
  "pondrix serve: listening on http://127.0.0.1:$http_port/" "pondrix serve: stopping" "pondrix service: stopped"; do
  tr -d '\r' <"$log" | grep -qF "$line" || fail "the service's log has no '$line': $(cat "$log")"
done

kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=

echo "-- uninstall.exe /S keeps the log of a service installed by hand ($SECONDS s)"
run "$kFolder\\uninstall.exe" /S || fail "the silent uninstall failed"
settle
[ -f "$log" ] || fail "the uninstall removed serve.log of a service it did not install"
[ "$(system_path)" = "$path_before" ] || fail "PATH after the uninstall: $(system_path)"

# The longest PATH the installer changes is PATH_MOST (pondrix.nsi) characters.
readonly kPathMost=1021
echo "-- a system PATH of 950 to 1023 characters: our entry, or left alone with a word; given back on uninstall ($SECONDS s)"
for length in 950 990 1000 1023; do
  # The system's folders, then made-up ones, the user's own last: C:\End.
  original=$(python3 -c '
import sys
base, length = sys.argv[1], int(sys.argv[2])
path, i = base, 0
while len(path) + 14 + 12 <= length:
    i += 1
    path += ";C:\\Tools\\%04d" % i
path += ";C:\\" + "P" * (length - len(path) - 11) + ";C:\\End"
assert len(path) == length, len(path)
print(path)' "$path_before" "$length")
  set_system_path "$original"
  [ "$(system_path)" = "$original" ] || fail "the PATH of $length characters reads back as $(system_path)"
  rm -f "$setup_log"
  # shellcheck disable=SC2086
  run "$setup" /S "/LOG=$setup_log_windows" /D=$kFolder || fail "the install with a PATH of $length characters failed"
  settle
  after=$(system_path)
  if [ $((length + 1 + ${#kTools})) -le $kPathMost ]; then
    [ "$after" = "$original;$kTools" ] || fail "the install turned a PATH of $length characters into $after"
    logged "Added $kTools to the system PATH." || fail "the install does not say it added to PATH"
  else
    [ "$after" = "$original" ] || fail "the install changed a PATH of $length characters it cannot hold whole: $after"
    logged "Left the system PATH as it is: at $length characters" ||
      fail "the install left a PATH of $length characters alone without saying why: $(cat "$setup_log")"
  fi
  run "$kFolder\\uninstall.exe" /S "/LOG=$setup_log_windows" || fail "the uninstall with a PATH of $length characters failed"
  settle
  [ "$(system_path)" = "$original" ] || fail "the uninstall turned a PATH of $length characters into $(system_path)"
done
set_system_path "$path_before"
[ -f "$log" ] || fail "an uninstall removed serve.log of a service it did not install"

echo "-- the first install again, /D= unquoted and last, split into words here: Wine joins them with spaces ($SECONDS s)"
# shellcheck disable=SC2086
run "$setup" /S /D=$kFolder || fail "the silent install failed"
settle
[ "$(system_path)" = "$path_before;$kTools" ] || fail "PATH after the install: $(system_path)"

echo "-- a second install over the first, with a PATH too long to edit and the service option ($SECONDS s)"
long_path="$path_before;$(printf 'C:\\Tools\\%04d;' $(seq 1 120))"
set_system_path "$long_path"
[ "$(system_path)" = "$long_path" ] || fail "the long PATH reads back as $(system_path)"
rm -f "$setup_log"
# shellcheck disable=SC2086
run "$setup" /S /PATH=yes /SERVICE=yes "/LOG=$setup_log_windows" /D=$kFolder || fail "the install over the first failed"
settle
[ "$(system_path)" = "$long_path" ] || fail "the install changed a PATH it could not read whole"
logged "Left the system PATH as it is: it could not be read whole" ||
  fail "the install left a long PATH alone without saying why: $(cat "$setup_log")"
for command in '"C:\ProgramData\Pondrix" /setowner *S-1-5-32-544 /L /Q' \
  '"C:\ProgramData\Pondrix" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)R /L /Q'; do
  logged "icacls.exe\" $command" || fail "the service option did not run icacls $command: $(cat "$setup_log")"
done
# What an earlier install left in the folder inherits the new rights.
logged "icacls.exe\" \"$kFolder\\*\" /reset /T /C /Q" || fail "the install over the first did not reset the rights inside"
grep -q '"COM1"' "$WINEPREFIX/drive_c/ProgramData/Pondrix/serve.json" || fail "the service option wrote no starter serve.json"
grep -qiF '[System\\CurrentControlSet\\Services\\Pondrix]' "$WINEPREFIX/system.reg" ||
  fail "the service option installed no service"
set_system_path "$path_before;$kTools"

# A running service holds pondrix.exe; an install over it stops it for the
# files and starts it again. (Wine would replace the file anyway; the
# service's state shows the installer did its part.)
echo "-- a third install while the service runs ($SECONDS s)"
# A Windows program that outlives the installs keeps Wine's services up.
timeout -k 10 "$kRunLimit" wine "$kTools\\pondrix-sim.exe" --tcp 127.0.0.1:0 --duration 120 >/dev/null 2>&1 </dev/null &
sim_pid=$!
service start >"$work/start2.out" 2>&1 || fail "the installed service did not start: $(cat "$work/start2.out")"
# shellcheck disable=SC2086
run "$setup" /S /D=$kFolder || fail "the install over a running service failed"
expect_status 0 "The service Pondrix is running"
tr -d '\r' <"$log" | grep -c "pondrix service: stopped" >"$work/stops"
[ "$(cat "$work/stops")" -ge 2 ] || fail "the install did not stop the running service: $(cat "$log")"
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=

echo "-- uninstall.exe /S ($SECONDS s)"
run "$kFolder\\uninstall.exe" /S || fail "the silent uninstall failed"
settle
[ ! -e "$folder" ] || fail "the uninstall left $(cd "$folder" && find . | head -5)"
[ "$(system_path)" = "$path_before" ] || fail "PATH after the uninstall: $(system_path)"
! grep -i pondrix "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" >"$work/registry-left" ||
  fail "the uninstall left registry entries: $(cat "$work/registry-left")"
# What NSIS's uninstaller leaves is its own copy in %TEMP%, which it names
# for deletion at the next boot; nothing else may stay.
files_of_prefix >"$work/files-after"
left=$(comm -13 "$work/files-before" "$work/files-after" | grep -vE '^\./users/[^/]+/Temp/~nsu[0-9A-Za-z.]*tmp(/Un\.exe)?$' || true)
[ -z "$left" ] || fail "the uninstall left files: $left"
passed=yes
echo "windows installer: passed"

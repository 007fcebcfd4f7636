#!/usr/bin/env bash
# Builds the libraries that the Windows pondrix.exe needs for MQTT with TLS,
# OpenSSL (libssl, libcrypto) and libmosquitto (the client library alone),
# for one mingw-w64 architecture, from Debian's own source packages of this
# release, with Debian's patches. Usage: scripts/windows-deps.sh i686|x86_64
# Prints the directory that holds them (include/, lib/, bin/, licenses/).
#
# The steps:
#  1. The versions below are pinned, and so is each .dsc's SHA-256: a new
#     Debian upload changes nothing here until someone moves the pins.
#  2. A deb-src line for this release is added to apt if it has none, and
#     `apt-get source --download-only` fetches the .dsc and its files into
#     $cache/sources, shared by both architectures.
#  3. Each .dsc is checked against its pinned SHA-256, and every file it
#     names against the .dsc's Checksums-Sha256; dpkg-source -x then unpacks
#     it and applies Debian's patches.
#  4. OpenSSL: Configure mingw|mingw64 shared, no tests, no engines and no
#     loadable modules (i686: no assembly, see below), `make build_libs` (no
#     apps, no docs), the DLLs, import libraries and headers copied out, the
#     DLLs stripped. Its configuration directory is the
#     administrators-only "C:/Program Files/Common Files/SSL" (OpenSSL's own
#     default on Windows), never a path that a user could create.
#  5. libmosquitto with CMake against that OpenSSL: TLS and threading on, no
#     broker, clients, apps, plugins, C++ wrapper or docs.
#  6. The licences (upstream's and Debian's copyright files) go to licenses/.
# Everything is built in a scratch folder and moved into
# $cache/<arch>-openssl_<v>-mosquitto_<v> at the end, so a cache folder that
# exists is complete; it is reused while the pins are unchanged.
# PONDRIX_DEPS_CACHE moves the cache (default /var/cache/pondrix-deps);
# PONDRIX_JOBS sets make's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly openssl_version=3.0.20-1~deb12u2
readonly openssl_dsc_sha256=a614474a2773c23b10c0d65f4eccbcf93fdac4749afb7c26d76e1b0340154d3d
readonly mosquitto_version=2.0.11-1.2+deb12u2
readonly mosquitto_dsc_sha256=77afb2d38230b37b085ff7b363a71669951044460e28731e958c0b94019e9263
readonly release=bookworm

arch=${1:?architecture: i686 or x86_64}
# Debian's pic.patch turns OpenSSL's 32-bit x86 assembly into ELF
# position-independent code, which a COFF assembler cannot represent: the
# i686 build takes OpenSSL's C implementations instead.
case "$arch" in
  i686) openssl_target=mingw openssl_asm=no-asm ;;
  x86_64) openssl_target=mingw64 openssl_asm= ;;
  *) echo "Unknown architecture '$arch': give i686 or x86_64." >&2; exit 2 ;;
esac
triple=$arch-w64-mingw32
root=${PONDRIX_DEPS_CACHE:-/var/cache/pondrix-deps}
jobs=${PONDRIX_JOBS:-$(nproc)}
project=$PWD
dest=$root/$arch-openssl_$openssl_version-mosquitto_$mosquitto_version

if [ -f "$dest/versions.txt" ]; then
  echo "$dest"
  exit 0
fi

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
log() { echo "windows-deps($arch): $*" >&2; }

mkdir -p "$root/sources"
# One builder per architecture at a time; the sources' lock is taken inside.
exec 9>"$root/.lock-$arch"
flock 9
if [ -f "$dest/versions.txt" ]; then
  echo "$dest"
  exit 0
fi

ensure_deb_src() {
  apt-cache showsrc openssl 2>/dev/null | grep -qxF "Version: $openssl_version" && return 0
  log "adding a deb-src line for $release"
  sudo_if_needed tee /etc/apt/sources.list.d/pondrix-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $release-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  sudo_if_needed apt-get update -q >&2
}

dsc_name() { echo "${1}_${2#*:}.dsc"; }

# Checks one .dsc against its pin and the files it names against the .dsc.
verify_dsc() {
  local dsc=$1 pinned=$2 sum size name
  [ "$(sha256sum "$dsc" | cut -d' ' -f1)" = "$pinned" ] || {
    echo "$dsc is not the pinned one: its SHA-256 differs. Move the pins in scripts/windows-deps.sh only after checking the new upload." >&2
    return 1
  }
  while read -r sum size name; do
    [ -n "$name" ] || continue
    [ "$(stat -c %s "$name")" = "$size" ] && [ "$(sha256sum "$name" | cut -d' ' -f1)" = "$sum" ] || {
      echo "$name does not match the checksum in $dsc: delete it from $root/sources and run again." >&2
      return 1
    }
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
}

fetch_source() {
  local package=$1 version=$2 pinned=$3 dsc
  dsc=$(dsc_name "$package" "$version")
  (
    cd "$root/sources"
    exec 8>.lock
    flock 8
    if [ ! -f "$dsc" ] || ! verify_dsc "$dsc" "$pinned" 2>/dev/null; then
      ensure_deb_src
      log "fetching the source of $package $version"
      apt-get source --download-only -q "$package=$version" >&2 ||
        { echo "apt-get source $package=$version failed: check that $release's deb-src is reachable, or move the pins." >&2; exit 1; }
    fi
    verify_dsc "$dsc" "$pinned"
  )
}

unpack() {
  local package=$1 version=$2 into=$3
  dpkg-source --no-check -x "$root/sources/$(dsc_name "$package" "$version")" "$into" >/dev/null
}

build_openssl() {
  local src=$1 out=$2
  log "building OpenSSL"
  (
    cd "$src"
    ./Configure "$openssl_target" --cross-compile-prefix="$triple-" \
      --prefix="C:/Program Files/Pondrix" --openssldir="C:/Program Files/Common Files/SSL" \
      shared no-tests no-engine no-module $openssl_asm >&2
    make -s -j "$jobs" build_libs >&2
  )
  mkdir -p "$out/bin" "$out/lib" "$out/include/openssl"
  cp "$src"/libcrypto-3*.dll "$src"/libssl-3*.dll "$out/bin/"
  cp "$src/libcrypto.dll.a" "$src/libssl.dll.a" "$out/lib/"
  cp "$src"/include/openssl/*.h "$out/include/openssl/"
  "$triple-strip" --strip-unneeded "$out"/bin/*.dll
}

build_mosquitto() {
  local src=$1 out=$2 build=$1/build
  log "building libmosquitto"
  # Its CMake looks for pthreads-win32 in C:\pthreads; mingw's winpthreads is
  # linked statically instead, so the DLL needs no runtime beside it.
  # FindOpenSSL takes mingw's libraries from LIB_EAY and SSL_EAY.
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DOPENSSL_ROOT_DIR="$out" -DOPENSSL_INCLUDE_DIR="$out/include" \
    -DLIB_EAY="$out/lib/libcrypto.dll.a" -DSSL_EAY="$out/lib/libssl.dll.a" \
    -DWITH_TLS=ON -DWITH_TLS_PSK=ON -DWITH_THREADING=OFF -DCMAKE_C_FLAGS=-DWITH_THREADING \
    -DCMAKE_C_STANDARD_LIBRARIES="-Wl,-Bstatic -lpthread -Wl,-Bdynamic -lws2_32" \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc" \
    -DWITH_BROKER=OFF -DWITH_CLIENTS=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF -DWITH_LIB_CPP=OFF \
    -DDOCUMENTATION=OFF -DWITH_CJSON=OFF -DWITH_SRV=OFF -DWITH_STATIC_LIBRARIES=OFF >&2
  cmake --build "$build" -j "$jobs" >&2
  cmake --install "$build" --strip >&2
  # Its install rules leave out the import library that pondrix.exe links.
  cp "$build/lib/libmosquitto.dll.a" "$out/lib/"
}

copy_licences() {
  local openssl_src=$1 mosquitto_src=$2 out=$3/licenses
  mkdir -p "$out"
  cp "$openssl_src/LICENSE.txt" "$out/OpenSSL-LICENSE.txt"
  cp "$openssl_src/debian/copyright" "$out/OpenSSL-debian-copyright.txt"
  cp "$mosquitto_src/LICENSE.txt" "$out/mosquitto-LICENSE.txt"
  cp "$mosquitto_src/epl-v20" "$out/mosquitto-epl-v20.txt"
  cp "$mosquitto_src/edl-v10" "$out/mosquitto-edl-v10.txt"
  cp "$mosquitto_src/debian/copyright" "$out/mosquitto-debian-copyright.txt"
}

fetch_source openssl "$openssl_version" "$openssl_dsc_sha256"
fetch_source mosquitto "$mosquitto_version" "$mosquitto_dsc_sha256"

scratch=$(mktemp -d "$root/.build-$arch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out=$scratch/out
unpack openssl "$openssl_version" "$scratch/openssl"
unpack mosquitto "$mosquitto_version" "$scratch/mosquitto"
build_openssl "$scratch/openssl" "$out"
build_mosquitto "$scratch/mosquitto" "$out"
copy_licences "$scratch/openssl" "$scratch/mosquitto" "$out"
rm -rf "$out/lib/pkgconfig" "$out/lib/cmake"
printf 'openssl %s\nmosquitto %s\n' "$openssl_version" "$mosquitto_version" >"$out/versions.txt"
rm -rf "$dest"
mv "$out" "$dest"
log "built into $dest"
echo "$dest"

#!/usr/bin/env bash
# The texts a user copies from name the release they ship with: every file
# name with a version (Pondrix-1.2.0-setup.exe, pondrix-1.2.0-py3-none-any.whl,
# Pondrix.1.2.0.nupkg) and every `pondrix 1.2.0` as --version prints it is
# the project's version, or a placeholder such as <version>. The API's own
# history ("since 1.2.0") is not a file name and stays as written.
# Usage: check_doc_versions.sh <project version>
set -euo pipefail
cd "$(dirname "$0")/../.."
source packaging/tests/consumer_checks.sh
version=$1
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "'$version' is not a version"

mapfile -t texts < <(git ls-files -- README.md 'docs/*.md' 'bindings/*.md' 'bindings/**/*.md' \
  packaging/windows/README.txt 'packaging/linux/man/*.h2m' 'packaging/windows/installer/*.ns[ih]' scripts/package.sh)
[ ${#texts[@]} -gt 0 ] || fail "found no texts to read"
stale=$(grep -noE '[Pp]ondrix([-.]|\\-)[0-9]+\.[0-9]+\.[0-9]+|pondrix [0-9]+\.[0-9]+\.[0-9]+' "${texts[@]}" |
  grep -vE "[-. ]${version//./\\.}$" || true)
[ -z "$stale" ] || fail "these name another version than $version; write $version or <version>: $(tr '\n' ' ' <<<"$stale")"
# The Python package names its own version, and the wheel is named after it.
python_version=$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' bindings/python/pondrix/__init__.py)
[ "$python_version" = "$version" ] ||
  fail "bindings/python/pondrix/__init__.py says __version__ = \"$python_version\" but the project is $version; make them agree"
echo "doc versions: every versioned name is $version or a placeholder, and so is the Python package's"

"""Writes a platform wheel of the binding with the native library inside,
with nothing but the standard library: no build backend, no network. It
writes it as the binding's own backend (bindings/python/backend) writes the
pure one, the library added beside the package's files, which the binding
loads first.

Usage: make_wheel.py <version> <platform-tag> <library-file> <out-dir>
  platform-tag: linux_x86_64 (library: libpondrix.so.1), win32 or win_amd64 (Pondrix.dll)
"""
import pathlib
import sys

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "bindings" / "python" / "backend"))
import pondrix_wheel  # noqa: E402

LIBRARY_NAMES = {"linux_x86_64": "libpondrix.so.1", "win32": "Pondrix.dll", "win_amd64": "Pondrix.dll"}


def main(version, tag, library, out):
    if tag not in LIBRARY_NAMES:
        sys.exit(f"make_wheel.py: unknown platform tag {tag}: give one of {', '.join(LIBRARY_NAMES)}")
    files = pondrix_wheel.package_files() + [(f"pondrix/{LIBRARY_NAMES[tag]}", pathlib.Path(library).read_bytes())]
    print(pathlib.Path(out) / pondrix_wheel.write_wheel(out, version, tag, files))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])

"""Writes a platform wheel of the binding with the native library inside,
with nothing but the standard library: no build backend, no network.

A wheel is a zip of the package and a .dist-info folder (METADATA, WHEEL,
RECORD with each file's sha256); the binding loads the library it finds
beside its own files first.

Usage: make_wheel.py <version> <platform-tag> <library-file> <out-dir>
  platform-tag: linux_x86_64 (library: libpondrix.so.1), win32 or win_amd64 (Pondrix.dll)
"""
import base64
import hashlib
import pathlib
import sys
import zipfile

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = REPOSITORY / "bindings" / "python" / "pondrix"
LIBRARY_NAMES = {"linux_x86_64": "libpondrix.so.1", "win32": "Pondrix.dll", "win_amd64": "Pondrix.dll"}
# A fixed time, so the same inputs make the same wheel.
STAMP = (2020, 1, 1, 0, 0, 0)


def metadata(version):
    # The Debian package's .dist-info is made from the same template.
    return (pathlib.Path(__file__).with_name("METADATA.in").read_text().replace("@PROJECT_VERSION@", version))


def wheel_file(tag):
    return f"Wheel-Version: 1.0\nGenerator: pondrix make_wheel.py\nRoot-Is-Purelib: false\nTag: py3-none-{tag}\n"


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def contents(version, tag, library):
    files = [(f"pondrix/{path.name}", path.read_bytes()) for path in sorted(PACKAGE.glob("*.py"))]
    files.append((f"pondrix/{LIBRARY_NAMES[tag]}", library.read_bytes()))
    info = f"pondrix-{version}.dist-info"
    files.append((f"{info}/METADATA", metadata(version).encode()))
    files.append((f"{info}/WHEEL", wheel_file(tag).encode()))
    files.append((f"{info}/top_level.txt", b"pondrix\n"))
    record = "\n".join([record_line(name, data) for name, data in files] + [f"{info}/RECORD,,", ""])
    files.append((f"{info}/RECORD", record.encode()))
    return files


def main(version, tag, library, out):
    if tag not in LIBRARY_NAMES:
        sys.exit(f"make_wheel.py: unknown platform tag {tag}: give one of {', '.join(LIBRARY_NAMES)}")
    path = pathlib.Path(out) / f"pondrix-{version}-py3-none-{tag}.whl"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in contents(version, tag, pathlib.Path(library)):
            entry = zipfile.ZipInfo(name, STAMP)
            entry.external_attr = (0o755 if name.endswith((".so.1", ".dll")) else 0o644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    print(path)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])

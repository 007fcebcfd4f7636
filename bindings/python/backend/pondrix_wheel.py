"""The binding's build backend (PEP 517), with nothing but the standard
library: setuptools needs the wheel package for a wheel until version 70,
and a Python other than the system's (pyenv, a python.org build) often has
neither, so `pip install --no-build-isolation --no-index bindings/python`
failed there. A wheel is a zip of the package and a .dist-info folder
(METADATA, WHEEL, RECORD with each file's sha256);
packaging/python/make_wheel.py writes the platform wheels, the library
inside, with the same functions.
"""
import base64
import hashlib
import io
import pathlib
import re
import tarfile
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parents[1]
PACKAGE = SOURCE / "pondrix"
# A fixed time, so the same inputs make the same wheel.
STAMP = (2020, 1, 1, 0, 0, 0)


def version():
    """The binding's own version, read (not imported: that loads the library)."""
    text = (PACKAGE / "__init__.py").read_text(encoding="utf-8")
    return re.search(r'^__version__ = "([^"]+)"$', text, re.M).group(1)


def metadata(project_version):
    # The Debian package's .dist-info is made from the same template.
    return (SOURCE / "METADATA.in").read_text(encoding="utf-8").replace("@PROJECT_VERSION@", project_version)


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def dist_info(project_version, tag, files):
    """files with the .dist-info entries of a wheel of tag added after them."""
    info = f"pondrix-{project_version}.dist-info"
    purelib = "true" if tag == "any" else "false"
    wheel = f"Wheel-Version: 1.0\nGenerator: pondrix_wheel\nRoot-Is-Purelib: {purelib}\nTag: py3-none-{tag}\n"
    files = files + [(f"{info}/METADATA", metadata(project_version).encode()), (f"{info}/WHEEL", wheel.encode()),
                     (f"{info}/top_level.txt", b"pondrix\n")]
    record = "\n".join([record_line(name, data) for name, data in files] + [f"{info}/RECORD,,", ""])
    return files + [(f"{info}/RECORD", record.encode())]


def package_files():
    return [(f"pondrix/{path.name}", path.read_bytes()) for path in sorted(PACKAGE.glob("*.py"))]


def write_wheel(directory, project_version, tag, files):
    """Writes pondrix-<version>-py3-none-<tag>.whl of files (name, bytes) into directory; returns its name."""
    name = f"pondrix-{project_version}-py3-none-{tag}.whl"
    with zipfile.ZipFile(pathlib.Path(directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for entry_name, data in dist_info(project_version, tag, files):
            entry = zipfile.ZipInfo(entry_name, STAMP)
            entry.external_attr = (0o755 if entry_name.endswith((".so.1", ".dll")) else 0o644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return name


# ---- PEP 517 and PEP 660 hooks ----

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return write_wheel(wheel_directory, version(), "any", package_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A .pth line puts this folder on sys.path, so the sources are imported as they are.
    pth = (str(SOURCE) + "\n").encode()
    return write_wheel(wheel_directory, version(), "any", [("pondrix_source.pth", pth)])


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    base = f"pondrix-{version()}"
    sources = ["pyproject.toml", "METADATA.in", "README.md", "backend/pondrix_wheel.py"]
    sources += [f"pondrix/{path.name}" for path in sorted(PACKAGE.glob("*.py"))]
    with tarfile.open(pathlib.Path(sdist_directory) / f"{base}.tar.gz", "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for source in sources:
            sdist.add(SOURCE / source, f"{base}/{source}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = metadata(version()).encode()
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return f"{base}.tar.gz"

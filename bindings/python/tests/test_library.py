"""Finding the library: a path given to load_library, and what a host is
told when the library cannot be loaded. Each case runs in a fresh
interpreter, since a process loads the library once."""
import os
import shutil
import subprocess

import pytest

import pondrix

from conftest import fresh_python

PACKAGE_DIR = os.path.dirname(pondrix.__file__)
LIBRARY_NAME = os.path.basename(pondrix.library_path())


@pytest.fixture
def package_root(tmp_path):
    """A copy of the package with no library beside it."""
    root = tmp_path / "site"
    shutil.copytree(PACKAGE_DIR, root / "pondrix", ignore=shutil.ignore_patterns("__pycache__", "*.so*", "*.dll"))
    return root


@pytest.fixture
def library_copy(tmp_path):
    folder = tmp_path / "chosen"
    folder.mkdir()
    copy = folder / LIBRARY_NAME
    shutil.copy(pondrix.library_path(), copy)
    return copy


def system_has_library(tmp_path):
    """Asked in a fresh process: this one already holds the library."""
    completed = fresh_python("""
        import ctypes, ctypes.util, sys
        for name in ("libpondrix.so.1", "Pondrix.dll", ctypes.util.find_library("pondrix")):
            try:
                if name:
                    ctypes.CDLL(name)
                    sys.exit(0)
            except OSError:
                pass
        sys.exit(1)
        """, tmp_path, tmp_path)
    return completed.returncode == 0


@pytest.mark.parametrize("as_folder", [False, True], ids=["file", "folder"])
def test_a_path_given_to_load_library_wins_over_the_environment(tmp_path, package_root, library_copy, as_folder):
    chosen = library_copy.parent if as_folder else library_copy
    completed = fresh_python(f"""
        import pondrix
        print(pondrix.load_library({str(chosen)!r}))
        print(pondrix.library_path())
        """, tmp_path, package_root, PONDRIX_LIBRARY=pondrix.library_path())
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.split() == [str(library_copy)] * 2


def test_a_missing_path_names_itself_and_what_to_do(tmp_path, package_root):
    missing = tmp_path / "nowhere" / LIBRARY_NAME
    completed = fresh_python(f"""
        import pondrix
        try:
            pondrix.load_library({str(missing)!r})
        except pondrix.LibraryNotFoundError as error:
            print(error)
        """, tmp_path, package_root)
    assert completed.returncode == 0, completed.stderr
    message = completed.stdout.strip()
    assert str(missing) in message
    assert "PONDRIX_LIBRARY" in message and "load_library(path)" in message
    assert "\n" not in message


def test_a_second_library_is_refused_once_one_is_loaded(tmp_path, package_root, library_copy):
    completed = fresh_python(f"""
        import pondrix
        pondrix.load_library({pondrix.library_path()!r})
        print(pondrix.load_library({pondrix.library_path()!r}))
        try:
            pondrix.load_library({str(library_copy)!r})
        except ValueError as error:
            print(error)
        """, tmp_path, package_root)
    assert completed.returncode == 0, completed.stderr
    same, refusal = completed.stdout.strip().split("\n")
    assert same == pondrix.library_path()
    assert "already loaded from " + pondrix.library_path() in refusal


LOADED_FROM = "import pondrix; print(pondrix.library_path())"


def test_library_beside_the_package_comes_first(tmp_path, package_root):
    beside = package_root / "pondrix" / LIBRARY_NAME
    shutil.copy(pondrix.library_path(), beside)
    completed = fresh_python(LOADED_FROM, tmp_path, package_root, PONDRIX_LIBRARY=pondrix.library_path())
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.strip() == str(beside)


@pytest.mark.parametrize("as_directory", [False, True], ids=["file", "directory"])
def test_environment_variable_comes_next(tmp_path, package_root, library_copy, as_directory):
    chosen = library_copy.parent if as_directory else library_copy
    completed = fresh_python(LOADED_FROM, tmp_path, package_root, PONDRIX_LIBRARY=str(chosen))
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.strip() == str(library_copy)


def test_a_library_without_sessions_is_passed_over_with_the_reason(tmp_path, package_root):
    old = tmp_path / "old" / LIBRARY_NAME
    old.parent.mkdir()
    compiled = subprocess.run(["cc", "-shared", "-fPIC", "-o", str(old), "-x", "c", "-"],
                              input="int OpenPort(int port, int baud) { return port + baud; }\n",
                              capture_output=True, text=True)
    if compiled.returncode != 0:
        pytest.skip("no C compiler to build a library without sessions: " + compiled.stderr)
    completed = fresh_python(f"""
        import pondrix
        try:
            pondrix.load_library({str(old)!r})
        except pondrix.LibraryNotFoundError as error:
            print(error)
        """, tmp_path, package_root)
    assert completed.returncode == 0, completed.stderr
    message = completed.stdout.strip()
    assert str(old) in message and "too old" in message and "pondrix_" in message and "1.1 or later" in message


def test_import_works_without_a_library_and_the_first_use_explains(tmp_path, package_root):
    if system_has_library(tmp_path):
        pytest.skip("a Pondrix library is installed on the system, so the search cannot fail")
    completed = fresh_python("""
        import pondrix
        try:
            pondrix.Scale("/dev/null")
        except pondrix.LibraryNotFoundError as error:
            print(error)
        """, tmp_path, package_root, PONDRIX_LIBRARY=str(tmp_path / "unset"))
    assert completed.returncode == 0, completed.stderr
    message = completed.stdout.strip()
    assert str(tmp_path / "unset") in message
    assert "apt install libpondrix1" in message and "PONDRIX_LIBRARY" in message

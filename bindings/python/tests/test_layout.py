"""The ctypes structs against pondrix_session.h as the C compiler lays it
out: every field's offset and every struct's size. A field missing, moved
or of the wrong width shows here before it garbles a reading."""
import ctypes
import os
import pathlib
import re
import shutil
import subprocess

import pytest

from pondrix import _api

from conftest import REPOSITORY

HEADER = "pondrix_session.h"


def header_folders():
    """Where the headers are: a checkout's include/, or the include/ of a
    tree the library sits in (the build tree's holds the generated version
    header, an install tree's all of them)."""
    folders = [REPOSITORY / "include"]
    library = os.environ.get("PONDRIX_LIBRARY")
    if library:
        folders += [folder / "include" for folder in pathlib.Path(library).resolve().parents]
    return [folder for folder in folders if folder.is_dir()]


def find_header():
    for folder in header_folders():
        if (folder / HEADER).is_file():
            return folder
    return None


def layout_program(structs):
    lines = ["#include <stdio.h>", "#include <stddef.h>", f'#include "{HEADER}"', "int main(void) {"]
    for c_name, struct in structs.items():
        lines.append(f'  printf("{c_name} size %zu\\n", sizeof({c_name}));')
        for field, _ in struct._fields_:
            lines.append(f'  printf("{c_name} {field} %zu\\n", offsetof({c_name}, {field}));')
    lines += ["  return 0;", "}"]
    return "\n".join(lines) + "\n"


def python_layout(structs):
    found = []
    for c_name, struct in structs.items():
        found.append(f"{c_name} size {ctypes.sizeof(struct)}")
        found += [f"{c_name} {field} {getattr(struct, field).offset}" for field, _ in struct._fields_]
    return found


def test_every_struct_matches_the_header(tmp_path):
    folder = find_header()
    compiler = shutil.which("cc")
    if folder is None or compiler is None:
        pytest.skip(f"needs {HEADER} (from a checkout) and a C compiler")
    source = tmp_path / "layout.c"
    source.write_text(layout_program(_api.STRUCTS))
    program = tmp_path / "layout"
    includes = [flag for folder in header_folders() for flag in ("-I", str(folder))]
    subprocess.run([compiler, "-Wall", "-Werror", *includes, "-o", str(program), str(source)], check=True)
    printed = subprocess.run([str(program)], capture_output=True, text=True, check=True).stdout.splitlines()
    assert python_layout(_api.STRUCTS) == printed


def test_every_struct_of_the_header_is_declared():
    folder = find_header()
    if folder is None:
        pytest.skip(f"needs {HEADER} (from a checkout)")
    text = (folder / HEADER).read_text()
    declared = {line.split()[2] for line in text.splitlines() if line.startswith("typedef struct pondrix_")}
    declared.discard("pondrix_scale")  # opaque
    assert declared == set(_api.STRUCTS)


def test_every_function_of_the_header_is_declared():
    folder = find_header()
    if folder is None:
        pytest.skip(f"needs {HEADER} (from a checkout)")
    text = (folder / HEADER).read_text()
    names = set(re.findall(r"PONDRIX_CALL (pondrix_\w+)\(", text))
    assert names == set(_api.SIGNATURES)

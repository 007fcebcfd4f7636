"""README's Python example, run as written from the build tree: the
snippet saved as weigh.py, the simulated scale and the command line; and
its source install into a venv of each python3 at hand."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import REPOSITORY


def readme_example():
    text = (REPOSITORY / "README.md").read_text()
    snippet = re.search(r"save this as `weigh.py`:\n\n```python\n(.*?)```", text, re.S).group(1)
    commands = re.search(r"```\n(scripts/build.sh native\n.*?)```", text, re.S).group(1).splitlines()
    return snippet, commands


def test_the_readme_example_prints_the_simulated_weight(tmp_path):
    if not (REPOSITORY / "README.md").is_file():
        pytest.skip("needs the checkout's README.md")
    if not (REPOSITORY / "build" / "native" / "src" / "libpondrix.so.1").is_file():
        pytest.skip("needs the native build tree (scripts/build.sh native)")
    snippet, commands = readme_example()
    assert commands[0] == "scripts/build.sh native"  # the tree this test runs beside
    (tmp_path / "weigh.py").write_text(snippet)
    link = str(tmp_path / "scale")
    sim_line, python_line = (line.replace("/tmp/scale", link) for line in commands[1:])
    python_line, expected = (part.strip() for part in python_line.split("#"))
    script = f"{sim_line}\nsim=$!\n{python_line.replace('weigh.py', str(tmp_path / 'weigh.py'))}\n" \
             "status=$?\nkill $sim\nexit $status\n"
    completed = subprocess.run(["bash", "-c", script], cwd=REPOSITORY, capture_output=True, text=True, timeout=60)
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.splitlines()[-1] == expected == "12.345 kg"


def readme_source_install():
    """README's lines that install the binding from this folder into a venv and run weigh.py with it."""
    text = (REPOSITORY / "README.md").read_text()
    return re.search(r"```\n(python3 -m venv .*?)```", text, re.S).group(1).splitlines()


def interpreter_of(python):
    found = subprocess.run([python, "-c", "import sys; print(sys.executable)"], capture_output=True, text=True)
    return found.stdout.strip() if found.returncode == 0 else None


# The README's python3 is whichever comes first on PATH (pyenv's, a
# python.org build, a venv's); Debian's own is tried beside it.
@pytest.mark.parametrize("python", [None, "/usr/bin/python3"], ids=["first-python3-on-PATH", "debian-python3"])
def test_the_readme_source_install_works_with_that_python(tmp_path, python):
    if not (REPOSITORY / "README.md").is_file():
        pytest.skip("needs the checkout's README.md")
    if not (REPOSITORY / "build" / "native" / "src" / "libpondrix.so.1").is_file():
        pytest.skip("needs the native build tree (scripts/build.sh native)")
    first = shutil.which("python3")
    if first is None:
        pytest.skip("no python3 on PATH")
    if python is not None and (not os.path.exists(python) or interpreter_of(python) == interpreter_of(first)):
        pytest.skip(f"{python} is the first python3 on PATH, or is missing")
    install, run = readme_source_install()
    assert install.startswith("python3 -m venv ") and "bindings/python" in install
    # The paths are the checkout's; the venv is made in a folder of the test's own.
    install = install.replace(" bindings/python", f" {REPOSITORY / 'bindings' / 'python'}")
    if python is not None:
        install = python + install[len("python3"):]
    installed = subprocess.run(["bash", "-c", install], cwd=tmp_path, capture_output=True, text=True, timeout=240)
    assert installed.returncode == 0, installed.stdout + installed.stderr

    snippet, commands = readme_example()
    (tmp_path / "weigh.py").write_text(snippet)
    link = str(tmp_path / "scale")
    sim_line = commands[1].replace("build/native/", f"{REPOSITORY}/build/native/").replace("/tmp/scale", link)
    run = run.replace("build/native/", f"{REPOSITORY}/build/native/").replace("/tmp/scale", link)
    assert "venv/bin/python3 weigh.py" in run
    script = f"{sim_line}\nsim=$!\n{run}\nstatus=$?\nkill $sim\nexit $status\n"
    weighed = subprocess.run(["bash", "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert weighed.returncode == 0, weighed.stderr
    assert weighed.stdout.splitlines()[-1] == "12.345 kg"
    imported = subprocess.run(["venv/bin/python3", "-c", "import pondrix; print(pondrix.__file__)"], cwd=tmp_path,
                              capture_output=True, text=True)
    assert imported.stdout.startswith(str(tmp_path / "venv")), imported.stdout + imported.stderr

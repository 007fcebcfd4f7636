"""README's Python example, run as written from the build tree: the
snippet saved as weigh.py, the simulated scale and the command line."""
import re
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

"""`cmake --install` puts the module where the system's Python finds it."""
import os
import pathlib
import subprocess
import sys

import pytest


def test_the_installed_module_imports_from_the_pythons_own_path(tmp_path):
    needed = ["CMAKE_COMMAND", "CORVALEN_BINARY_DIR", "CORVALEN_INSTALL_PREFIX",
              "CORVALEN_PYTHON_INSTALL_DIR"]
    if not all(os.environ.get(n) for n in needed):
        pytest.skip("run by ctest, which tells where the build is")
    prefix = pathlib.Path(os.environ["CORVALEN_INSTALL_PREFIX"])
    place = prefix / os.environ["CORVALEN_PYTHON_INSTALL_DIR"]
    if prefix == pathlib.Path("/usr/local"):
        # With the default prefix the module goes into a directory the Python searches.
        assert str(place) in sys.path

    env = dict(os.environ, DESTDIR=str(tmp_path))
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["CORVALEN_BINARY_DIR"]],
                   env=env, check=True, capture_output=True)
    installed = pathlib.Path(str(tmp_path) + str(place))
    assert (installed / "corvalen.pyi").is_file()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    code = ("import sys; sys.path.insert(0, sys.argv[1]); import corvalen; "
            "print(corvalen.__file__); help(corvalen)")
    run = subprocess.run([sys.executable, "-c", code, str(installed)], env=env, capture_output=True,
                         text=True, check=True)
    assert run.stdout.startswith(str(installed))
    assert "read_many(paths" in run.stdout and "class Spectrum" in run.stdout

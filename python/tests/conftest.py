"""What the tests run against: the built libraries and command line of this
source tree, found by the environment (CTest sets VORNAX21_LIBRARY,
VORNAX21_JSON_LIBRARY and VORNAX21_CLI for its build) or in the default
build directory, build/."""
import json
import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.dirname(HERE)
SOURCE = os.path.dirname(PYTHON_DIR)
BUILD = os.path.join(SOURCE, "build")
CONFORMANCE = os.path.join(SOURCE, "tests", "data", "conformance")
EXAMPLE_REQUESTS = os.path.join(SOURCE, "examples", "requests")
TYPICAL_REQUEST = os.path.join(EXAMPLE_REQUESTS, "typical.json")


def _built(variable: str, default: str, target: str) -> str:
    """The path in `variable`, else `default`; a missing file is an error
    that says how to build it, never a reason to skip."""
    path = os.environ.get(variable) or default
    if not os.path.exists(path):
        raise pytest.UsageError(f"{path} does not exist: build it (cmake --build build --target {target}) "
                                f"or name it in {variable}")
    return os.path.abspath(path)


def pytest_configure(config):
    config.addinivalue_line("markers", "cli: compares with the vornax21 command line")
    config.addinivalue_line("markers", "packaging: installs the package with pip (a build of the library)")
    config.addinivalue_line("markers", "dask: runs batches on a Dask cluster of local worker processes")
    # The package finds the libraries through the variables, in this process
    # and in every `python -m vornax21` and Dask worker the tests start.
    os.environ["VORNAX21_LIBRARY"] = _built("VORNAX21_LIBRARY", os.path.join(BUILD, "src", "libvornax21.so.1"),
                                            "vornax21")
    os.environ["VORNAX21_JSON_LIBRARY"] = _built("VORNAX21_JSON_LIBRARY",
                                                 os.path.join(BUILD, "tools", "libvornax21_json.so.1"), "vornax21_json")
    sys.path.insert(0, PYTHON_DIR)


@pytest.fixture(scope="session")
def library():
    """The library of this source tree's build."""
    import vornax21
    return vornax21.load()


@pytest.fixture(scope="session")
def layout(library):
    """Its record layout."""
    return library.layout


@pytest.fixture(scope="session")
def cli():
    """The vornax21 command line of this source tree's build."""
    return _built("VORNAX21_CLI", os.path.join(BUILD, "tools", "vornax21"), "vornax21_cli")


@pytest.fixture
def typical():
    """The typical request: type "329", two code entries, line counts adding up to 12."""
    with open(TYPICAL_REQUEST, encoding="utf-8") as f:
        return json.load(f)


@pytest.fixture(scope="session")
def conformance(layout):
    """(case, expected) byte pairs of the reference vectors: the CalcRecord,
    VersionBlock and AdjustmentBlock as sent; the CalcRecord and VersionBlock
    as returned."""
    case = layout.calc_size + layout.version_size + layout.adjustment_size
    result = layout.calc_size + layout.version_size
    with open(os.path.join(CONFORMANCE, "cases.bin"), "rb") as f:
        cases = f.read()
    with open(os.path.join(CONFORMANCE, "expected.bin"), "rb") as f:
        expected = f.read()
    return [(cases[i:i + case], expected[j:j + result])
            for i, j in zip(range(0, len(cases), case), range(0, len(expected), result))]


def run_module(*args: str, stdin: bytes = b"", cwd: str = PYTHON_DIR) -> subprocess.CompletedProcess:
    """python -m vornax21 ARGS from the source tree's package."""
    return subprocess.run([sys.executable, "-m", "vornax21", *args], input=stdin, capture_output=True, cwd=cwd,
                          check=False)

"""The package as users get it: `pip install ./python` into a fresh virtual
environment, offline, with no prior build and no variable set, used from
another directory, with Dask on a cluster of its own; and the sdist, which
builds the same wheel on its own.

The environment is made with --system-site-packages from the Python that
runs the tests (Debian's /usr/bin/python3, whose python3-dask it then sees),
as the README says to make one. It is $VORNAX21_VENV when set (CTest keeps it
for the Python host's test), else a temporary one.
"""
import json
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

import pytest

from conftest import PYTHON_DIR, SOURCE, TYPICAL_REQUEST
from vornax21.library import JSON_SONAME, SONAME

pytestmark = pytest.mark.packaging

# Only what a shell has before anyone sets anything up for vornax21.
CLEAN_ENVIRONMENT = {name: os.environ[name] for name in ("PATH", "HOME", "TMPDIR", "LANG") if name in os.environ}
PIP = ["-m", "pip", "--disable-pip-version-check", "--no-input"]


def run(command, cwd, **kwargs):
    done = subprocess.run(command, cwd=cwd, env=CLEAN_ENVIRONMENT, capture_output=True, check=False, **kwargs)
    assert done.returncode == 0, f"{' '.join(command)}:\n{done.stdout.decode()}\n{done.stderr.decode()}"
    return done.stdout


@pytest.fixture(scope="session")
def venv(tmp_path_factory):
    """A fresh virtual environment with the package installed by pip from the source tree."""
    path = os.environ.get("VORNAX21_VENV") or str(tmp_path_factory.mktemp("venv") / "venv")
    shutil.rmtree(path, ignore_errors=True)
    run([sys.executable, "-m", "venv", "--system-site-packages", path], cwd=SOURCE)
    python = os.path.join(path, "bin", "python")
    run([python, *PIP, "install", "--no-index", "--no-cache-dir", "./python"], cwd=SOURCE)
    return python


@pytest.fixture
def elsewhere(tmp_path):
    """A directory far from the source tree."""
    return str(tmp_path)


INSTALLED = """
import importlib.metadata, json, os, sys, vornax21
library = vornax21.load()
files = importlib.metadata.files("vornax21")
print(json.dumps({
    "module": vornax21.__file__, "library": library.path, "json": library.json_path, "prefix": sys.prefix,
    "versions": [vornax21.__version__, library.version(), importlib.metadata.version("vornax21")],
    "total": vornax21.calculate(json.load(open(sys.argv[1])))["total_amount"],
    "files": sorted(str(f) for f in files),
    "wheel": importlib.metadata.distribution("vornax21").read_text("WHEEL"),
}))
"""


def test_the_installed_package_works_from_any_directory_on_its_own_library(venv, elsewhere, library):
    report = json.loads(run([venv, "-c", INSTALLED, TYPICAL_REQUEST], cwd=elsewhere))
    site = os.path.dirname(os.path.dirname(report["module"]))
    assert report["module"].startswith(report["prefix"] + os.sep)  # not the source tree's package
    assert report["library"] == os.path.join(site, "vornax21", SONAME)
    assert report["json"] == os.path.join(site, "vornax21", JSON_SONAME)
    assert report["versions"] == [library.version()] * 3
    assert report["total"] == "1458.82"
    info = f"vornax21-{library.version()}.dist-info"
    assert {"vornax21/py.typed", f"vornax21/{SONAME}", f"vornax21/{JSON_SONAME}", "vornax21/dask.py",
            f"{info}/LICENSE"} <= set(report["files"])
    assert "Root-Is-Purelib: false" in report["wheel"] and "-any" not in report["wheel"]


def test_the_installed_module_prints_what_the_source_tree_gives(venv, elsewhere):
    expected = os.path.join(SOURCE, "examples", "requests", "typical.result.json")
    with open(expected, "rb") as f:
        assert run([venv, "-m", "vornax21", "calc", TYPICAL_REQUEST], cwd=elsewhere) == f.read()


def test_the_sdist_carries_what_the_wheel_is_built_from(venv, tmp_path, library):
    dist = tmp_path / "dist"
    dist.mkdir()
    build = f"import sys; sys.path.insert(0, '_build'); import backend; print(backend.build_sdist({str(dist)!r}))"
    name = run([venv, "-c", build], cwd=PYTHON_DIR).decode().strip()
    with tarfile.open(dist / name) as sdist:
        members = {m.split("/", 1)[1] for m in sdist.getnames()}
    assert {"pyproject.toml", "PKG-INFO", "_build/backend.py", "vornax21/__init__.py", "vornax21/py.typed",
            "CMakeLists.txt", "LICENSE", "include/vornax21.h", "include/vornax21_json.h", "src/CMakeLists.txt",
            "src/driver/exports.txt", "cmake/Install.cmake", "tools/CMakeLists.txt", "tools/json/vornax21_json.cpp",
            "tools/json/exports.txt", "tools/codec/json_codec.cpp", "tools/sheet/sheet.cpp", "tools/io/framing.cpp",
            "tools/io/framing.hpp", "tools/io/CMakeLists.txt"} <= members
    assert not any(m.startswith(("tools/serve/", "tools/report/", "tools/batch/", "tools/cli/")) for m in members)

    # Built from the sdist alone, away from the source tree.
    run([venv, *PIP, "wheel", "--no-index", "--no-deps", "--no-cache-dir", "-w", str(dist), str(dist / name)],
        cwd=str(tmp_path))
    wheels = [p for p in os.listdir(dist) if p.endswith(".whl")]
    assert len(wheels) == 1 and not wheels[0].endswith("-any.whl"), wheels
    version = library.version()
    assert wheels[0].startswith(f"vornax21-{version}-py3-none-")
    info = f"vornax21-{version}.dist-info"
    with zipfile.ZipFile(dist / wheels[0]) as wheel:
        names = set(wheel.namelist())
        metadata = wheel.read(f"{info}/METADATA").decode()
    assert {f"vornax21/{SONAME}", f"vornax21/{JSON_SONAME}", "vornax21/__main__.py", f"{info}/LICENSE"} <= names
    assert not any(n.endswith(".h") for n in names)
    for line in ("Name: vornax21", f"Version: {version}", "License: Apache-2.0", "Requires-Python: >=3.11",
                 "Provides-Extra: pandas", 'Requires-Dist: pandas; extra == "pandas"', "Provides-Extra: dask",
                 'Requires-Dist: distributed; extra == "dask"'):
        assert line in metadata.splitlines()


ON_A_CLUSTER = """
import json, os, sys
import distributed, vornax21, vornax21.dask

if __name__ == "__main__":
    folder = sys.argv[1]
    with open(sys.argv[2]) as f:
        calc, _ = vornax21.encode_request(json.load(f))
    records = (bytes(calc) + b"\\n") * 1000
    with open(os.path.join(folder, "records.bin"), "wb") as f:
        f.write(records)
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    with cluster, distributed.Client(cluster) as client:
        summary = vornax21.dask.batch(os.path.join(folder, "records.bin"), os.path.join(folder, "out"),
                                      factor="1.0000", client=client, records_per_task=300)
    parts = sorted(n for n in os.listdir(os.path.join(folder, "out")) if n.startswith("part-"))
    written = b"".join(open(os.path.join(folder, "out", n), "rb").read() for n in parts)
    print(json.dumps({"parts": parts, "same": written == bytes(vornax21.batch(records, "1.0000")),
                      "return_codes": summary.return_codes, "module": vornax21.dask.__file__}))
"""


def test_the_installed_package_runs_a_batch_on_a_dask_cluster(venv, elsewhere):
    script = os.path.join(elsewhere, "on_a_cluster.py")
    with open(script, "w", encoding="utf-8") as f:
        f.write(ON_A_CLUSTER)
    report = json.loads(run([venv, script, elsewhere, TYPICAL_REQUEST], cwd=elsewhere).splitlines()[-1])
    assert report["parts"] == [f"part-{k:05d}.bin" for k in range(4)] and report["same"]
    assert [(c["return_code"], c["records"], c["total_amount"]) for c in report["return_codes"]] == \
        [("08", 1000, "1458820.00")]
    assert report["module"].startswith(os.path.dirname(os.path.dirname(venv)))

"""A build backend (PEP 517) for the pure-Python vornax21 package.

It needs only the standard library, so pip builds the package without
downloading a build tool. The wheel carries a copy of vornax21.h, from which
the package reads its record layouts and its version at import.
"""
import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

NAME = "vornax21"
SUMMARY = "Fixed-point amount calculation: the vornax21 shared library from Python (ctypes)"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = os.path.join(ROOT, NAME)
HEADER = "vornax21.h"


def _header() -> bytes:
    for path in (os.path.join(PACKAGE, HEADER), os.path.join(ROOT, os.pardir, "include", HEADER)):
        if os.path.exists(path):
            with open(path, "rb") as f:
                return f.read()
    raise FileNotFoundError(f"{HEADER} is neither in {PACKAGE} nor in ../include")


def _version() -> str:
    m = re.search(rb'#define\s+VORNAX21_VERSION_STRING\s+"([^"]+)"', _header())
    if m is None:
        raise ValueError(f"{HEADER} has no VORNAX21_VERSION_STRING")
    return m.group(1).decode("ascii")


def _package_files():
    """(name in the archive, bytes) of the package, the header included."""
    for name in sorted(os.listdir(PACKAGE)):
        if name.endswith(".py"):
            with open(os.path.join(PACKAGE, name), "rb") as f:
                yield f"{NAME}/{name}", f.read()
    yield f"{NAME}/{HEADER}", _header()


def _metadata() -> bytes:
    readme = os.path.join(ROOT, "README.md")
    text = (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {_version()}\nSummary: {SUMMARY}\n"
            "Requires-Python: >=3.8\n")
    if os.path.exists(readme):
        with open(readme, encoding="utf-8") as f:
            text += "Description-Content-Type: text/markdown\n\n" + f.read()
    return text.encode("utf-8")


def _dist_info() -> str:
    return f"{NAME}-{_version()}.dist-info"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def _write_metadata_dir(directory: str) -> str:
    path = os.path.join(directory, _dist_info())
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "METADATA"), "wb") as f:
        f.write(_metadata())
    return _dist_info()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _write_metadata_dir(metadata_directory)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    wheel_name = f"{NAME}-{_version()}-py3-none-any.whl"
    info = _dist_info()
    files = list(_package_files())
    files.append((f"{info}/METADATA", _metadata()))
    files.append((f"{info}/WHEEL", b"Wheel-Version: 1.0\nGenerator: vornax21-backend\nRoot-Is-Purelib: true\n"
                                   b"Tag: py3-none-any\n"))
    record = [_record_line(name, data) for name, data in files] + [f"{info}/RECORD,,"]
    files.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode("utf-8")))
    target = os.path.join(wheel_directory, wheel_name)
    with zipfile.ZipFile(target + ".part", "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            wheel.writestr(zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0)), data)
    os.replace(target + ".part", target)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{_version()}"
    files = [(f"{base}/{name}", data) for name, data in _package_files()]
    for name in ("pyproject.toml", "README.md", "_build/backend.py"):
        path = os.path.join(ROOT, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                files.append((f"{base}/{name}", f.read()))
    files.append((f"{base}/PKG-INFO", _metadata()))
    target = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(target + ".part", "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for name, data in files:
            member = tarfile.TarInfo(name)
            member.size = len(data)
            member.mode = 0o644
            sdist.addfile(member, io.BytesIO(data))
    os.replace(target + ".part", target)
    return base + ".tar.gz"

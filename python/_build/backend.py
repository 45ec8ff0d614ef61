"""A build backend (PEP 517) for the vornax21 package.

It needs nothing from a package index: the standard library, CMake and a
C++20 compiler. The metadata is the [project] table of pyproject.toml; the
version is the library's, from the VORNAX21_VERSION_* macros of
include/vornax21.h, where CMake takes it from too. The wheel carries the two
shared libraries, libvornax21 and its JSON forms libvornax21_json, built with
CMake from the project's sources (those two targets alone; the JSON forms
need nlohmann-json's headers); the sdist carries those sources, so that it
builds the same wheel without the rest of the source tree.
"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import tomllib
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # where pyproject.toml is
HEADER = os.path.join("include", "vornax21.h")
# What the libraries' build needs of the source tree, beside the header: the
# library, and of the tools the rooms of the JSON forms (the files and the
# framing rule of record files, the codec, the calculation sheet and their C
# interface).
C_SOURCES = ("CMakeLists.txt", "LICENSE", "cmake", "include", "src", "tools/CMakeLists.txt", "tools/io", "tools/codec",
             "tools/sheet", "tools/json")
# The CMake targets built into the wheel, and the option that builds the second.
TARGETS = ("vornax21", "vornax21_json")
JSON_PART = "VORNAX21_BUILD_JSON"
LICENSE = "LICENSE"
# A fixed time for every archive member, so that two builds of one tree give the same bytes.
EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))  # 1980-01-01


def _source() -> str:
    """The project's source tree: the sdist's own root, else the directory
    above python/ in a checkout."""
    for candidate in (ROOT, os.path.dirname(ROOT)):
        if os.path.exists(os.path.join(candidate, HEADER)):
            return candidate
    raise FileNotFoundError(f"{HEADER} is neither in {ROOT} nor in the directory above it")


def _read(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def _project() -> dict:
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)["project"]


def _version() -> str:
    header = _read(os.path.join(_source(), HEADER)).decode("ascii")
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        m = re.search(rf"^#define VORNAX21_VERSION_{part} +([0-9]+)$", header, re.M)
        if m is None:
            raise ValueError(f"{HEADER} has no plain #define VORNAX21_VERSION_{part}")
        parts.append(m.group(1))
    return ".".join(parts)


# [project] keys and how they become core metadata; a key not listed here is
# refused rather than left out of the metadata in silence.
_SUPPORTED = {"name", "version", "dynamic", "description", "readme", "license", "requires-python", "dependencies",
              "optional-dependencies", "classifiers", "urls", "keywords", "authors", "maintainers"}


def _metadata() -> bytes:
    project = _project()
    unsupported = sorted(set(project) - _SUPPORTED)
    if unsupported:
        raise ValueError(f"pyproject.toml: this backend does not build [project] {', '.join(unsupported)}")
    if project.get("dynamic", []) != ["version"] or "version" in project:
        raise ValueError("pyproject.toml: the version must be dynamic (it is the library's, from the header)")
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {_version()}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "keywords" in project:
        lines.append(f"Keywords: {','.join(project['keywords'])}")
    for role, key in (("Author", "authors"), ("Maintainer", "maintainers")):
        for person in project.get(key, []):
            if "email" in person:
                address = f"{person['name']} <{person['email']}>" if "name" in person else person["email"]
                lines.append(f"{role}-email: {address}")
            else:
                lines.append(f"{role}: {person['name']}")
    license_ = project.get("license", {})
    if "text" in license_:
        lines.append(f"License: {license_['text']}")
    if os.path.exists(os.path.join(_source(), LICENSE)):
        lines.append(f"License-File: {LICENSE}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    lines += [f"Project-URL: {label}, {url}" for label, url in project.get("urls", {}).items()]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    text = "\n".join(lines) + "\n"
    readme = project.get("readme")
    if readme is not None:
        if not isinstance(readme, str) or not readme.endswith(".md"):
            raise ValueError("pyproject.toml: readme must name a Markdown file")
        text += "Description-Content-Type: text/markdown\n\n" + _read(os.path.join(ROOT, readme)).decode("utf-8")
    return text.encode("utf-8")


def _name() -> str:
    return _project()["name"]


def _dist_info() -> str:
    return f"{_name()}-{_version()}.dist-info"


def _package_files():
    """(name in the archive, bytes) of the Python package."""
    package = os.path.join(ROOT, _name())
    for name in sorted(os.listdir(package)):
        if name.endswith(".py") or name == "py.typed":
            yield f"{_name()}/{name}", _read(os.path.join(package, name))


def _tree_files(source: str, names):
    """(path relative to `source`, full path) of the files and folders named."""
    for name in names:
        path = os.path.join(source, name)
        if os.path.isfile(path):
            yield name, path
            continue
        for directory, folders, files in os.walk(path):
            folders[:] = sorted(f for f in folders if not f.startswith(".") and f != "__pycache__")
            for file in sorted(files):
                if not file.startswith("."):
                    full = os.path.join(directory, file)
                    yield os.path.relpath(full, source).replace(os.sep, "/"), full


def _platform_tag() -> str:
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def _run(command) -> None:
    print("+ " + " ".join(command), flush=True)
    done = subprocess.run(command, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} exited with status {done.returncode}")


# The parts the project can leave out: tests, tools, benchmarks, examples,
# bindings. Each is named here, and every other VORNAX21_BUILD_* option that
# the project's CMake files declare is turned off too, so that a part added
# later is not built (nor looked for in an sdist that does not carry it).
PARTS = ("VORNAX21_BUILD_TESTS", "VORNAX21_BUILD_TOOLS", "VORNAX21_BUILD_BENCH", "VORNAX21_BUILD_FUZZ",
         "VORNAX21_BUILD_EXAMPLES", "VORNAX21_BUILD_JAVA")


def _part_options():
    source = _source()
    declared = set()
    for name, path in _tree_files(source, ("CMakeLists.txt", "cmake")):
        if name == "CMakeLists.txt" or name.endswith(".cmake"):
            declared.update(re.findall(r"^\s*option\(\s*(VORNAX21_BUILD_\w+)", _read(path).decode("utf-8"), re.M))
    return sorted(declared | set(PARTS))


def _build_libraries(work: str) -> list:
    """Builds the two shared libraries alone with CMake; returns [(file
    name, bytes)], the library first."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building vornax21 needs CMake 3.25 or later and a C++20 compiler on PATH")
    build, staged = os.path.join(work, "build"), os.path.join(work, "lib")
    # Every option set here, none left to its default: every part beside the
    # libraries off, and none of the project's warnings-as-errors, which are
    # for its own development and not for a compiler newer than the code.
    parts = [f"-D{name}={'ON' if name == JSON_PART else 'OFF'}" for name in _part_options()]
    _run([cmake, "-S", _source(), "-B", build, "--no-warn-unused-cli", "-DCMAKE_BUILD_TYPE=Release", *parts,
          "-DVORNAX21_WERROR=OFF", "-DVORNAX21_SANITIZE=", f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={staged}"])
    _run([cmake, "--build", build, "--target", *TARGETS, "--parallel", str(min(os.cpu_count() or 1, 8))])
    # The real files, under the names the loader knows them by (their SONAME links).
    links = {os.readlink(os.path.join(staged, n)): n for n in os.listdir(staged)
             if os.path.islink(os.path.join(staged, n)) and re.fullmatch(r"lib\w+\.so\.[0-9]+", n)}
    real = sorted(n for n in os.listdir(staged) if not os.path.islink(os.path.join(staged, n)))
    if len(real) != len(TARGETS) or not all(n in links for n in real):
        raise RuntimeError(f"the build left {sorted(os.listdir(staged))} in {staged}, not the {len(TARGETS)} "
                           f"libraries {', '.join(TARGETS)}")
    built = {}  # target -> (SONAME, path)
    for n in real:
        built[links[n].split(".so.")[0][len("lib"):]] = (links[n], os.path.join(staged, n))
    if set(built) != set(TARGETS):
        raise RuntimeError(f"the build left {sorted(os.listdir(staged))} in {staged}, not {', '.join(TARGETS)}")
    _check_version(built["vornax21"][1])
    return [(built[t][0], _read(built[t][1])) for t in TARGETS]


def _check_version(path: str) -> None:
    """The package's version is the library's VORNAX21_version()."""
    import ctypes
    library = ctypes.CDLL(path)
    library.VORNAX21_version.restype = ctypes.c_char_p
    built = library.VORNAX21_version().decode("ascii")
    if built != _version():
        raise RuntimeError(f"the library built says it is version {built}, the header {_version()}")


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
    tag = f"py3-none-{_platform_tag()}"
    wheel_name = f"{_name()}-{_version()}-{tag}.whl"
    info = _dist_info()
    with tempfile.TemporaryDirectory(prefix="vornax21-wheel-") as work:
        libraries = [(f"{_name()}/{name}", data) for name, data in _build_libraries(work)]
    files = list(_package_files()) + libraries
    executable = {name for name, _ in libraries}
    license_path = os.path.join(_source(), LICENSE)
    if os.path.exists(license_path):
        files.append((f"{info}/{LICENSE}", _read(license_path)))
    files.append((f"{info}/METADATA", _metadata()))
    files.append((f"{info}/WHEEL", (f"Wheel-Version: 1.0\nGenerator: vornax21-backend\nRoot-Is-Purelib: false\n"
                                    f"Tag: {tag}\n").encode("ascii")))
    record = [_record_line(name, data) for name, data in files] + [f"{info}/RECORD,,"]
    files.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode("utf-8")))
    target = os.path.join(wheel_directory, wheel_name)
    with zipfile.ZipFile(target + ".part", "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            member = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            member.external_attr = (0o100755 if name in executable else 0o100644) << 16
            member.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(member, data)
    os.replace(target + ".part", target)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{_name()}-{_version()}"
    files = [(f"{base}/{name}", data) for name, data in _package_files()]
    for name in ("pyproject.toml", "README.md", "_build/backend.py"):
        files.append((f"{base}/{name}", _read(os.path.join(ROOT, name))))
    for name, path in _tree_files(_source(), C_SOURCES):
        files.append((f"{base}/{name}", _read(path)))
    files.append((f"{base}/PKG-INFO", _metadata()))
    target = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(target + ".part", "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for name, data in files:
            member = tarfile.TarInfo(name)
            member.size = len(data)
            member.mode = 0o644
            member.mtime = EPOCH
            sdist.addfile(member, io.BytesIO(data))
    os.replace(target + ".part", target)
    return base + ".tar.gz"


if __name__ == "__main__":
    sys.exit("this is a build backend for pip: pip install ./python")

"""vornax21.dask: a batch over record files on a Dask cluster.

    import distributed, vornax21.dask
    client = distributed.Client("tcp://scheduler:8786")
    summary = vornax21.dask.batch(["/data/2024-01.bin", "/data/2024-02.bin"], "/data/out", factor="1.0370",
                                  client=client)
    summary.records, summary.return_codes                    # as `vornax21 batch --summary` gives them
    frame = vornax21.dask.read_results("/data/out")          # a dask DataFrame, decimals exact

Paths are anything fsspec opens (local, NFS, an object store), the same for
the caller and the workers; every worker needs the vornax21 package.

How a run goes: each input's framing is decided first, by the library's
rule over all its bytes (read in large blocks), and a file that is not whole
records is refused before any task runs. The records are then cut by index
into tasks of `records_per_task`; a task reads its byte range (first record
x stride on), calls the library's batch entry on the worker and writes its
part, part-00000.bin, part-00001.bin, ... in input order, with the input's
framing: under a temporary name first, renamed when complete, so that a task
run twice (Dask runs a task again when its worker dies) overwrites the same
part and never leaves half of one. The run's summary, _SUCCESS.json, is
removed when a run starts and written last, once every part holds its
records. A run over a complete output is refused unless overwrite=True.

Memory: a task holds its records once, records_per_task x stride bytes (about
500 MB at the default of 1,000,000 records), on each worker thread that runs
one; the caller holds SCAN_BLOCK bytes while it decides the framings.
"""
import json
import os
import posixpath
import re
import time
import uuid
from typing import Any, Dict, Iterable, List, Optional, Union

try:
    import dask
    import dask.dataframe  # noqa: F401 (read_results; here, to say at once when it is missing)
    import distributed
    import fsspec
    import numpy
except ImportError as e:
    raise ImportError(f"vornax21.dask needs dask, distributed, fsspec and numpy ({e}): on Debian, python3-dask, "
                      "python3-distributed and python3-fsspec in a virtual environment made with "
                      "--system-site-packages; elsewhere pip install vornax21[dask]") from None

from .errors import RecordsError
from .library import FRAMING_NAMES, FRAMINGS, Factor, Library, load
from .results import frame

SUCCESS = "_SUCCESS.json"
PART = "part-{:05d}.bin"
_PART_NAME = re.compile(r"part-[0-9]{5,}\.bin")
_TEMPORARY_NAME = re.compile(r"\.part-[0-9]{5,}\.bin\.tmp-[0-9a-f]{32}")
EMPTY = "empty"  # the framing of an input of no bytes

Paths = Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]]


class Summary(dict):
    """The summary of a run, as written to _SUCCESS.json: "records",
    "errors" (0), "return_codes" (per return code: "return_code",
    "meaning", "records" and the sum of "total_amount"), "elapsed_seconds"
    and "records_per_second", as `vornax21 batch --summary` gives them; and
    "inputs", per input its path ("input"), "framing", "records",
    "return_codes" and "parts" (each part's "part", "first_record" from 1 in
    its input and "records")."""

    @property
    def records(self) -> int:
        return self["records"]

    @property
    def return_codes(self) -> List[Dict[str, Any]]:
        return self["return_codes"]

    @property
    def inputs(self) -> List[Dict[str, Any]]:
        return self["inputs"]


# ------------------------------------------------------------------ tasks


def _read_range(fs, path: str, offset: int, length: int) -> bytearray:
    """`length` bytes of a file from `offset`, read until every one is there."""
    data = bytearray(length)
    view = memoryview(data)
    got = 0
    with fs.open(path, "rb") as f:
        f.seek(offset)
        while got < length:
            n = f.readinto(view[got:])
            if not n:
                break
            got += n
    del view
    if got < length:
        del data[got:]
    return data


def _tally(library: Library, data: bytearray, stride: int) -> Dict[str, List[int]]:
    """{return code as hex: [records, sum of total_amount in its smallest
    unit over the records whose total_amount is digits]}."""
    count = len(data) // stride
    if count == 0:
        return {}
    rc = library.layout.calc_field("return_code")
    total = library.layout.calc_field("total_amount")
    records = numpy.frombuffer(data, dtype=numpy.uint8).reshape(count, stride)
    codes = records[:, rc.offset:rc.offset + rc.width]
    keys = numpy.zeros(count, dtype=numpy.int64)
    for k in range(rc.width):
        keys = keys * 256 + codes[:, k]
    digits = records[:, total.offset:total.offset + total.width].astype(numpy.int64) - ord("0")
    numeric = ((digits >= 0) & (digits <= 9)).all(axis=1)
    values = numpy.zeros(count, dtype=numpy.int64)
    for k in range(total.width):
        values = values * 10 + digits[:, k]
    values[~numeric] = 0
    tally = {}
    for key in numpy.unique(keys):
        chosen = keys == key
        code = bytes(codes[numpy.argmax(chosen)]).hex()
        tally[code] = [int(chosen.sum()), int(values[chosen].sum())]
    return tally


def _rename(fs, source: str, target: str) -> None:
    """A rename within one folder: os.rename for local files (fsspec's mv
    there copies), the store's own move elsewhere."""
    move = getattr(fs, "mv_file", None)
    if move is not None:
        move(source, target)
    else:
        fs.mv(source, target)


def _write(fs, folder: str, name: str, data: Union[bytes, bytearray]) -> None:
    """Writes `name` in `folder` under a temporary name first and renames it
    when complete: the name holds the whole file or nothing new."""
    temporary = posixpath.join(folder, f".{name}.tmp-{uuid.uuid4().hex}")
    try:
        with fs.open(temporary, "wb") as f:
            f.write(data)
            f.flush()
            try:
                os.fsync(f.fileno())
            except (AttributeError, OSError, ValueError, NotImplementedError):
                pass  # a store that has no file descriptor
        _rename(fs, temporary, posixpath.join(folder, name))
    except BaseException:
        try:
            fs.rm(temporary)
        except (OSError, ValueError):
            pass
        raise


def _run_part(input_fs, path: str, first: int, count: int, stride: int, adjustment: bytes, output_fs,
              folder: str, part: str) -> Dict[str, Any]:
    """One task: records first + 1 .. first + count of an input through the
    library's batch entry, written as one part."""
    library = load()
    data = _read_range(input_fs, path, first * stride, count * stride)
    changed = f"{path}: records {first + 1} to {first + count} are no longer whole records of the " \
              f"{FRAMING_NAMES[stride]} framing found when the run began: the file changed"
    if len(data) < count * stride:
        raise RecordsError(f"{changed} (it ends at offset {first * stride + len(data)})")
    try:
        library.batch(data, adjustment, stride=stride)
    except RecordsError:
        raise RecordsError(changed) from None
    tally = _tally(library, data, stride)
    _write(output_fs, folder, part, data)
    return {"part": part, "records": count, "codes": tally}


# ---------------------------------------------------------------- the run


def _paths(inputs: Paths) -> List[str]:
    if isinstance(inputs, (str, os.PathLike)):
        inputs = [inputs]
    paths = [os.fspath(p) for p in inputs]
    if not paths:
        raise ValueError("no inputs: give one record file or more")
    return paths


def _client(client: Optional["distributed.Client"]) -> "distributed.Client":
    if client is not None:
        return client
    try:
        return distributed.get_client()
    except ValueError:
        raise ValueError("vornax21.dask.batch runs on a Dask cluster: pass client=distributed.Client(...), or start "
                         "one first") from None


def _code_text(code: bytes) -> Any:
    """A return code as the JSON forms give one: its text when printable,
    else {"hex": ...}."""
    if all(0x20 <= b <= 0x7E for b in code):
        return code.decode("ascii")
    return {"hex": code.hex()}


def _return_codes(library: Library, tally: Dict[str, List[int]]) -> List[Dict[str, Any]]:
    """The summary's list per return code, in the order of the codes."""
    scale = library.layout.calc_field("total_amount").scale
    out = []
    codes = sorted((bytes.fromhex(code) for code in tally), key=lambda c: (not c.isdigit(), c))
    for code in codes:
        records, total = tally[code.hex()]
        text = str(total).rjust(scale + 1, "0")
        out.append({"return_code": _code_text(code), "meaning": library.return_code_text(code) or "",
                    "records": records, "total_amount": f"{text[:-scale]}.{text[-scale:]}" if scale else text})
    return out


def _add(into: Dict[str, List[int]], tally: Dict[str, List[int]]) -> None:
    for code, (records, total) in tally.items():
        sums = into.setdefault(code, [0, 0])
        sums[0] += records
        sums[1] += total


def _seconds(nanoseconds: int) -> str:
    milliseconds = nanoseconds // 1_000_000
    return f"{milliseconds // 1000}.{milliseconds % 1000:03d}"


def batch(inputs: Paths, output_dir: Union[str, os.PathLike], *, factor: Factor,
          client: Optional["distributed.Client"] = None, records_per_task: int = 1_000_000,
          framing: Optional[str] = None, overwrite: bool = False,
          storage_options: Optional[Dict[str, Any]] = None) -> Summary:
    """Calculates every record of `inputs` (a record file, or several) on the
    Dask cluster of `client` (default: the current client) and writes the
    results to `output_dir` as parts, part-00000.bin on, in input order, each
    with its input's framing; the parts, concatenated, are what `vornax21
    batch` writes for the inputs one after the other. `factor` is the
    adjustment_factor ("1.0370") of every record. `framing` ("fixed",
    "newline", "crlf") forces one, else each input's is detected.
    `storage_options` go to fsspec for every path.

    Returns the Summary, which is also written, last, as _SUCCESS.json.
    Raises RecordsError (before any task runs) for an input that is not
    whole records, RequestError for a factor that is no factor,
    FileExistsError for an output that holds a complete run unless
    `overwrite`, and the first failure of a task in input order (no
    _SUCCESS.json is written then)."""
    started = time.monotonic_ns()
    options = dict(storage_options or {})
    paths = _paths(inputs)
    if isinstance(records_per_task, bool) or not isinstance(records_per_task, int) or records_per_task < 1:
        raise ValueError(f"records_per_task must be a whole number of at least 1, not {records_per_task!r}")
    if framing is not None and framing not in FRAMINGS:
        raise ValueError(f"framing must be fixed, newline or crlf, not {framing!r}")
    library = load()
    adjustment = bytes(library.adjustment_block(factor))
    client = _client(client)
    output_fs, folder = fsspec.core.url_to_fs(os.fspath(output_dir), **options)
    folder = folder.rstrip("/") or "/"

    success = posixpath.join(folder, SUCCESS)
    if output_fs.exists(success) and not overwrite:
        raise FileExistsError(f"{output_dir} holds a complete run ({SUCCESS}); give overwrite=True to replace it")

    # The framing of every input, before anything is written or run.
    plan = []  # (path, its filesystem, the path there, stride, records)
    for path in paths:
        fs, inner = fsspec.core.url_to_fs(path, **options)
        if type(fs) is type(output_fs) and posixpath.dirname(inner.rstrip("/")) == folder and \
                (_PART_NAME.fullmatch(posixpath.basename(inner)) or posixpath.basename(inner) == SUCCESS):
            raise ValueError(f"{path}: an input cannot be one of the output's own files")
        size = fs.size(inner)
        with fs.open(inner, "rb") as f:
            stride = library.framing(f, size=size, name=path, stride=None if framing is None else FRAMINGS[framing],
                                     keyword="framing")
        plan.append((path, fs, inner, stride, size // stride if stride else 0))

    # The tasks, and their parts' names in input order.
    tasks = []  # (input index, first record from 0, records, part)
    for index, (_, _, _, _, records) in enumerate(plan):
        for first in range(0, records, records_per_task):
            tasks.append((index, first, min(records_per_task, records - first), PART.format(len(tasks))))
    parts = {part for _, _, _, part in tasks}

    # The run starts: no summary until it ends, no part of another run.
    output_fs.makedirs(folder, exist_ok=True)
    if output_fs.exists(success):
        output_fs.rm(success)
    _remove_strays(output_fs, folder, parts)

    run = uuid.uuid4().hex
    futures = [client.submit(_run_part, plan[index][1], plan[index][2], first, count, plan[index][3], adjustment,
                             output_fs, folder, part, key=f"vornax21-{part}-{run}", pure=False)
               for index, first, count, part in tasks]
    try:
        for future in distributed.as_completed(futures):
            if future.status == "error":
                # The run stops at the first failure; the one reported is
                # the first in input order among those that failed.
                error = next(f for f in futures if f.status == "error").exception()
                client.cancel(futures)
                raise error
        done = client.gather(futures)
    finally:
        _remove_strays(output_fs, folder, parts)

    # Every part there with its records, then the summary, last.
    for (index, _, count, part) in tasks:
        expected = count * plan[index][3]
        found = output_fs.size(posixpath.join(folder, part))
        if found != expected:
            raise RuntimeError(f"{posixpath.join(folder, part)}: {found} bytes where the run wrote {expected} "
                               f"({count} records); no {SUCCESS} is written")
    summary = _summary(library, plan, tasks, done, time.monotonic_ns() - started)
    _write(output_fs, folder, SUCCESS, (json.dumps(summary, indent=2) + "\n").encode("utf-8"))
    return summary


def _remove_strays(fs, folder: str, parts: set) -> None:
    """Removes what an earlier run left and this one does not write: parts
    beyond this run's, and temporary files."""
    if not fs.exists(folder):
        return
    for path in fs.ls(folder, detail=False):
        name = posixpath.basename(path.rstrip("/"))
        if _TEMPORARY_NAME.fullmatch(name) or (_PART_NAME.fullmatch(name) and name not in parts):
            fs.rm(path)


def _summary(library: Library, plan, tasks, done, nanoseconds: int) -> Summary:
    total: Dict[str, List[int]] = {}
    inputs = []
    for index, (path, _, _, stride, records) in enumerate(plan):
        tally: Dict[str, List[int]] = {}
        parts = []
        for (task_input, first, count, part), result in zip(tasks, done):
            if task_input == index:
                _add(tally, result["codes"])
                parts.append({"part": part, "first_record": first + 1, "records": count})
        _add(total, tally)
        inputs.append({"input": path, "framing": FRAMING_NAMES.get(stride, EMPTY), "records": records,
                       "return_codes": _return_codes(library, tally), "parts": parts})
    records = sum(item["records"] for item in inputs)
    microseconds = nanoseconds // 1000
    return Summary(records=records, errors=0, return_codes=_return_codes(library, total),
                   elapsed_seconds=_seconds(nanoseconds),
                   records_per_second=records * 1_000_000 // microseconds if microseconds else 0, inputs=inputs)


# ---------------------------------------------------------------- results


def _part_frame(fs, path: str, stride: int, records: int, first: int):
    data = _read_range(fs, path, 0, records * stride)
    if len(data) != records * stride or fs.size(path) != records * stride:
        raise RecordsError(f"{path}: not the {records} records its run wrote (it has {fs.size(path)} bytes)")
    return frame(data, stride, first)


def read_results(output_dir: Union[str, os.PathLike], *, storage_options: Optional[Dict[str, Any]] = None):
    """The parts of a complete run as a dask DataFrame, one partition a
    part, with the columns of vornax21.read_results (decimals exact, a
    numeric field that is not digits missing), indexed by record number from
    1 over the parts in order (the summary's "inputs" say which records are
    whose). Raises FileNotFoundError for an output without _SUCCESS.json."""
    options = dict(storage_options or {})
    fs, folder = fsspec.core.url_to_fs(os.fspath(output_dir), **options)
    folder = folder.rstrip("/") or "/"
    try:
        with fs.open(posixpath.join(folder, SUCCESS), "rb") as f:
            summary = json.loads(f.read())
    except FileNotFoundError:
        raise FileNotFoundError(f"{output_dir} holds no complete run: it has no {SUCCESS}") from None
    meta = frame(b"", FRAMINGS["fixed"], 1)
    pieces, divisions, first = [], [], 1
    for item in summary["inputs"]:
        for part in item["parts"]:
            stride = FRAMINGS[item["framing"]]
            pieces.append(dask.delayed(_part_frame)(fs, posixpath.join(folder, part["part"]), stride,
                                                    part["records"], first))
            divisions.append(first)
            first += part["records"]
    if not pieces:
        return dask.dataframe.from_pandas(meta, npartitions=1)
    return dask.dataframe.from_delayed(pieces, meta=meta, divisions=divisions + [first - 1])

"""A parallel run from Python: the comparison of two result files, and the
records of a result file as a table.

    report = vornax21.compare("old.bin", "new.bin", tolerance={"total_amount": "0.01"})
    report["differing"], report["amounts"]["total_amount"]["sum"]

    frame = vornax21.read_results("new.bin")           # needs pandas: pip install vornax21[pandas]
    frame.groupby("return_code")["total_amount"].sum()  # exact: the amounts are Decimal

compare() runs the command line's `vornax21 compare --json`, so that there
is one comparison, the command line's; read_results() reads the records by
the layout the loaded library gives.
"""
import decimal
import json
import os
import shutil
import subprocess
from typing import Any, Dict, List, Optional, Union

from .codec import field_value
from .library import Library, load

CLI_VARIABLE = "VORNAX21_CLI"

# The options of compare() and the command line's options they become.
_VALUE_OPTIONS = {"html": "--html", "examples": "--examples", "framing": "--framing", "differences": "--differences",
                  "factor": "--factor", "max_differing": "--max-differing"}


class CompareError(RuntimeError):
    """The files could not be compared (exit status 2 of the command line):
    a file that cannot be read or is not whole records, an option the
    command line refuses. `detail` is the command line's message, which names
    the file and the offset or the option; `status` its exit status."""

    def __init__(self, detail: str, status: int):
        super().__init__(detail)
        self.detail = detail
        self.status = status


def _command_line(cli: Optional[str]) -> str:
    path = cli or os.environ.get(CLI_VARIABLE) or shutil.which("vornax21")
    if not path:
        raise FileNotFoundError(f"no vornax21 command line: put it on PATH, name it in ${CLI_VARIABLE} or pass cli=")
    return path


def _tolerances(tolerance: Union[None, str, Dict[str, Any], List[str]]) -> List[str]:
    if tolerance is None:
        return []
    if isinstance(tolerance, str):
        tolerance = [tolerance]
    if isinstance(tolerance, dict):
        tolerance = [f"{name}={_decimal_text(amount)}" for name, amount in tolerance.items()]
    out = []
    for item in tolerance:
        out += ["--tolerance", item]
    return out


def _decimal_text(value: Any) -> str:
    if isinstance(value, float):
        raise TypeError("give amounts as strings or Decimal, not float")
    if isinstance(value, decimal.Decimal):
        return format(value, "f")
    return str(value)


def compare(expected: Union[str, os.PathLike], actual: Union[str, os.PathLike], *, cli: Optional[str] = None,
            tolerance: Union[None, str, Dict[str, Any], List[str]] = None, explain: bool = False,
            **options: Any) -> Dict[str, Any]:
    """Compares two result files of the same requests with `vornax21 compare
    --json` and returns its report as a dict: records, identical, differing,
    inputs_differ, within_tolerance, extra_expected, extra_actual, fields,
    return_codes, amounts and examples (decimals as strings, counts as ints),
    whether the files agree or not.

    Options, as the command line's: tolerance ({"total_amount": "0.01"}, or
    "FIELD=AMOUNT" strings), examples, framing, html (a path), differences (a
    path), explain=True with factor, max_differing. `cli` names the command
    line (default: $VORNAX21_CLI, else vornax21 on PATH).

    Raises CompareError when the files cannot be compared, TypeError for an
    option that compare() does not know."""
    unknown = set(options) - set(_VALUE_OPTIONS)
    if unknown:
        raise TypeError(f"compare() got unknown options: {', '.join(sorted(unknown))}")
    args = [_command_line(cli), "compare", "--json", os.fspath(expected), os.fspath(actual)]
    args += _tolerances(tolerance)
    if explain:
        args.append("--explain")
    for name, value in options.items():
        if value is None:
            continue
        text = _decimal_text(value) if name == "factor" else os.fspath(value) if isinstance(value, os.PathLike) \
            else str(value)
        args += [_VALUE_OPTIONS[name], text]
    run = subprocess.run(args, capture_output=True, check=False)
    if run.returncode not in (0, 1):
        message = run.stderr.decode("utf-8", "replace").strip()
        raise CompareError(message or f"vornax21 compare ended with status {run.returncode}", run.returncode)
    return json.loads(run.stdout)


# ---------------------------------------------------------------- records


def _framing(data: bytes, size: int, name: str) -> int:
    """The stride of a record file: crlf when its length is a multiple of
    size + 2 and every record is followed by "\\r\\n", else newline when it is
    a multiple of size + 1 and every record is followed by "\\n", else fixed
    when it is a multiple of size, as the command line decides."""
    for separator in (b"\r\n", b"\n"):
        stride = size + len(separator)
        count, rest = divmod(len(data), stride)
        if rest == 0 and all(data[size + i::stride] == separator[i:i + 1] * count for i in range(len(separator))):
            return stride
    if len(data) % size == 0:
        return size
    raise ValueError(f"{name}: not a file of whole records: its {len(data)} bytes fit no framing "
                     f"(records of {size} bytes back to back, or each followed by \"\\n\" or \"\\r\\n\")")


_STRIDES = {"fixed": 0, "newline": 1, "crlf": 2}


def read_results(path: Union[str, os.PathLike], framing: Optional[str] = None, library: Optional[Library] = None):
    """The records of a result file as a pandas DataFrame: one row per record
    (the index, "record", counts from 1, as compare's record numbers do) and
    one column per field of the CalcRecord by its path ("total_amount",
    "line_table[2].line_amount"), in byte order.

    Amounts (fields with decimals) are decimal.Decimal, counts int, text str
    without its trailing spaces; a numeric field that is not digits is given
    as {"raw": ...} or {"hex": ...}, as in the JSON result. The framing is
    detected (fixed, newline, crlf) unless `framing` names it. pandas is an
    optional dependency: pip install vornax21[pandas].

    Raises ValueError for a file that is not whole records, ImportError
    without pandas."""
    try:
        import pandas
    except ImportError:
        raise ImportError("read_results needs pandas: pip install vornax21[pandas] (Debian: python3-pandas)") from None
    layout = (library or load()).layout
    size = layout.calc_size
    name = os.fspath(path)
    with open(path, "rb") as f:
        data = f.read()
    if framing is None:
        stride = _framing(data, size, name)
    elif framing in _STRIDES:
        stride = size + _STRIDES[framing]
        if len(data) % stride:
            raise ValueError(f"{name}: {len(data)} bytes are not whole records of {stride} bytes ({framing})")
    else:
        raise ValueError(f"framing must be fixed, newline or crlf, not {framing!r}")

    # (path, field, offset in the record) of every named field, in byte order.
    fields = [(f.name, f, f.offset) for f in layout.calc_fields if f.used]
    for t in layout.tables:
        fields += [(f"{t.name}[{k}].{f.name}", f, t.entry_offset(k) + f.offset)
                   for k in range(1, t.count + 1) for f in t.fields if f.used]
    fields.sort(key=lambda item: item[2])

    def value(record: bytes, f, offset: int):
        shown = field_value(record[offset:offset + f.width], f)
        if isinstance(shown, str) and f.numeric:
            return decimal.Decimal(shown) if f.scale else int(shown)
        return shown

    columns: Dict[str, list] = {p: [] for p, _, _ in fields}
    for start in range(0, len(data), stride):
        record = data[start:start + size]
        for p, f, offset in fields:
            columns[p].append(value(record, f, offset))
    count = len(data) // stride
    return pandas.DataFrame(columns, index=pandas.RangeIndex(1, count + 1, name="record"))

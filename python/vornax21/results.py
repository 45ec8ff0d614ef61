"""The records of a result file as a pandas DataFrame.

    frame = vornax21.read_results("new.bin")           # needs pandas (Debian: python3-pandas)
    frame.groupby("return_code")["total_amount"].sum()  # exact: the amounts are Decimal

Each record is decoded by the library's JSON forms (what `vornax21 decode`
prints), and its framing decided by the library's rule.
"""
import decimal
import json
import os
from typing import Any, Dict, List, Optional, Tuple, Union

from .library import FRAMINGS, Library, load

# A numeric field that is not digits: missing in its column.
NOT_A_NUMBER = decimal.Decimal("NaN")


def _pandas():
    try:
        import pandas
    except ImportError:
        raise ImportError("read_results needs pandas: on Debian, python3-pandas in a virtual environment made "
                          "with --system-site-packages; elsewhere pip install vornax21[pandas]") from None
    return pandas


class _Column:
    """One column: a field's path, where its value is in the decoded record
    (a name, or a table, an entry from 1 and a name), and what a value
    becomes."""

    def __init__(self, path: str, field, table: Optional[str] = None, entry: int = 0):
        self.path, self.name, self.table, self.entry = path, field.name, table, entry
        self.amount = field.numeric and field.scale > 0
        self.count = field.numeric and field.scale == 0
        # What a table entry that the decoding leaves out holds: its bytes
        # are a missing entry's, spaces in text and zeros in numbers.
        self.blank: Any = decimal.Decimal(0).scaleb(-field.scale) if self.amount else 0 if self.count else ""

    def value(self, decoded: Any) -> Any:
        if isinstance(decoded, dict):  # {"raw"} or {"hex"}: not digits, or text that is not printable
            return NOT_A_NUMBER if self.amount else None if self.count else decoded
        if self.amount:
            return decimal.Decimal(decoded)
        if self.count:
            return int(decoded)
        return decoded


def _columns(library: Library) -> List[_Column]:
    """Every named field of the CalcRecord, in byte order."""
    layout = library.layout
    placed: List[Tuple[int, _Column]] = [(f.offset, _Column(f.name, f)) for f in layout.calc_fields if f.used]
    for t in layout.tables:
        placed += [(t.entry_offset(k) + f.offset, _Column(f"{t.name}[{k}].{f.name}", f, t.name, k))
                   for k in range(1, t.count + 1) for f in t.fields if f.used]
    placed.sort(key=lambda item: item[0])
    return [column for _, column in placed]


def _entry(record: Dict[str, Any], table: str, entry: int) -> Dict[str, Any]:
    entries = record.get(table, [])
    return entries[entry - 1] if entry <= len(entries) else {}


def frame(data: Union[bytes, bytearray, memoryview], stride: int, first: int = 1,
          library: Optional[Library] = None):
    """The DataFrame of whole records of `stride` bytes (500, 501, 502) in
    `data`, indexed by record number from `first`; see read_results."""
    pandas = _pandas()
    library = library or load()
    columns = _columns(library)
    size = library.layout.calc_size
    values: Dict[str, list] = {c.path: [] for c in columns}
    view = memoryview(data)
    count = len(view) // stride if stride else 0
    for start in range(0, count * stride, stride or 1):
        record = json.loads(library._decoded(bytes(view[start:start + size])))
        for c in columns:
            holder = record if c.table is None else _entry(record, c.table, c.entry)
            values[c.path].append(c.value(holder[c.name]) if c.name in holder else c.blank)
    table = {c.path: pandas.array(values[c.path], dtype="Int64") if c.count else
             pandas.array(values[c.path], dtype=object) for c in columns}
    return pandas.DataFrame(table, index=pandas.RangeIndex(first, first + count, name="record"))


def read_results(path: Union[str, os.PathLike], framing: Optional[str] = None, library: Optional[Library] = None):
    """The records of a result file as a pandas DataFrame: one row per record
    (the index, "record", counts from 1, as compare's record numbers do) and
    one column per field of the CalcRecord by its path ("total_amount",
    "line_table[2].line_amount"), in byte order.

    Amounts (fields with decimals) are decimal.Decimal and counts ints
    (dtype Int64), text str without its trailing spaces, as `vornax21
    decode` gives them. A numeric field that is not digits is missing:
    Decimal("NaN") in an amount column, <NA> in a count column, so that the
    columns still subtract and sum (a NaN difference is != 0, and sum()
    leaves it out; isna() finds them). Text that is not printable is
    {"hex": ...}. The framing is detected as the command line detects it,
    unless `framing` ("fixed", "newline", "crlf") names it. pandas is an
    optional dependency (Debian's python3-pandas).

    Raises RecordsError (a ValueError) for a file that is not whole records,
    ImportError without pandas."""
    _pandas()
    if framing is not None and framing not in FRAMINGS:
        raise ValueError(f"framing must be fixed, newline or crlf, not {framing!r}")
    library = library or load()
    name = os.fspath(path)
    with open(path, "rb") as f:
        data = bytearray(os.fstat(f.fileno()).st_size)
        got = f.readinto(data)
        del data[got:]
    stride = library.framing(data, name=name, stride=None if framing is None else FRAMINGS[framing],
                             keyword="framing")
    return frame(data, stride, 1, library)

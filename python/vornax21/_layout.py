"""The record layouts, return codes and versions, read from vornax21.h.

The C header is the one place where offsets, widths and scales are written
down. An installed package carries a copy of it next to this module; in a
source tree the module reads include/vornax21.h directly.
"""
import os
import re
from typing import Dict, NamedTuple, Tuple


class Field(NamedTuple):
    name: str
    offset: int  # from the start of the record, or of the table entry
    width: int
    scale: int  # implied decimals
    encoding: str  # NONE, TEXT, UNSIGNED or SIGNED
    role: str  # NOT_USED, INPUT, OUTPUT or INOUT

    @property
    def numeric(self) -> bool:
        return self.encoding in ("UNSIGNED", "SIGNED")


class Table(NamedTuple):
    name: str
    offset: int
    entry_width: int
    count: int
    fields: Tuple[Field, ...]

    def entry_offset(self, entry: int) -> int:
        """Offset in the CalcRecord of entry `entry`, counted from 1."""
        return self.offset + (entry - 1) * self.entry_width

    @property
    def end(self) -> int:
        return self.offset + self.entry_width * self.count


def _header_path() -> str:
    here = os.path.dirname(os.path.abspath(__file__))
    packaged = os.path.join(here, "vornax21.h")
    if os.path.exists(packaged):
        return packaged
    return os.path.join(here, os.pardir, os.pardir, "include", "vornax21.h")


_DEFINE = re.compile(r"^#define\s+(VORNAX21_\w+)(?:\(([^)]*)\))?\s+(.*)$", re.M)
_FIELD = re.compile(r"\bF\(\s*(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\w+),\s*(\w+)\s*\)")
_TABLE = re.compile(r"\bT\(\s*(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\w+)\s*\)")
_CODE = re.compile(r'\bR\(\s*"([^"]*)",\s*(\w+),\s*"((?:[^"\\]|\\.)*)"\s*\)')
_ENTRY_LISTS = {"VORNAX21_CodeEntry": "VORNAX21_CODE_ENTRY_FIELDS", "VORNAX21_LineEntry": "VORNAX21_LINE_ENTRY_FIELDS"}


def _fields(body: str) -> Tuple[Field, ...]:
    return tuple(Field(n, int(o), int(w), int(s), e, r) for n, o, w, s, e, r in _FIELD.findall(body))


def _unescape(text: str) -> str:
    return re.sub(r"\\(.)", r"\1", text)


def _read(path: str):
    with open(path, encoding="ascii") as f:
        source = f.read().replace("\\\n", " ")
    macros = {m.group(1): m.group(3) for m in _DEFINE.finditer(source)}
    try:
        calc_body = macros["VORNAX21_CALC_RECORD_FIELDS"]
        tables = tuple(Table(n, int(o), int(w), int(c), _fields(macros[_ENTRY_LISTS[t]]))
                       for n, o, w, c, t in _TABLE.findall(calc_body))
        layout = {
            "calc": _fields(calc_body),
            "tables": tables,
            "version": _fields(macros["VORNAX21_VERSION_BLOCK_FIELDS"]),
            "adjustment": _fields(macros["VORNAX21_ADJUSTMENT_BLOCK_FIELDS"]),
            "codes": {c: _unescape(m) for c, _, m in _CODE.findall(macros["VORNAX21_RETURN_CODES"])},
            "version_string": _unescape(macros["VORNAX21_VERSION_STRING"].strip().strip('"')),
            "calc_version_id": _unescape(macros["VORNAX21_CALC_VERSION_ID"].strip().strip('"')),
        }
    except KeyError as e:
        raise ImportError(f"{path}: no {e.args[0]} in the header") from None
    if not all(layout[k] for k in ("calc", "tables", "version", "adjustment", "codes")):
        raise ImportError(f"{path}: the record field lists could not be read")
    return layout


def _size(fields, tables=()) -> int:
    return max([f.offset + f.width for f in fields] + [t.end for t in tables])


_L = _read(_header_path())
CALC_FIELDS: Tuple[Field, ...] = _L["calc"]
TABLES: Tuple[Table, ...] = _L["tables"]
VERSION_FIELDS: Tuple[Field, ...] = _L["version"]
ADJUSTMENT_FIELDS: Tuple[Field, ...] = _L["adjustment"]
RETURN_CODES: Dict[str, str] = _L["codes"]
VERSION_STRING: str = _L["version_string"]
CALC_VERSION_ID: str = _L["calc_version_id"]

CALC_SIZE = _size(CALC_FIELDS, TABLES)
VERSION_SIZE = _size(VERSION_FIELDS)
ADJUSTMENT_SIZE = _size(ADJUSTMENT_FIELDS)


def calc_field(name: str) -> Field:
    return next(f for f in CALC_FIELDS if f.name == name)


def table(name: str) -> Table:
    return next(t for t in TABLES if t.name == name)


def adjustment_field(name: str) -> Field:
    return next(f for f in ADJUSTMENT_FIELDS if f.name == name)


def version_field(name: str) -> Field:
    return next(f for f in VERSION_FIELDS if f.name == name)

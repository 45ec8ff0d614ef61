"""Record layout read from the field lists of include/vornax21.h.

The header is the one place where offsets and widths are written down; this
module parses its X-macro lists so the model and the generator never repeat a
literal offset.
"""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "include", "vornax21.h")

_MACRO = re.compile(r"#define\s+VORNAX21_(\w+)_FIELDS\((?:F|F,\s*T)\)\s*\\\n((?:.*\\\n)*.*\n)")
_FIELD = re.compile(r"\bF\(\s*(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\w+),\s*(\w+)\s*\)")
_TABLE = re.compile(r"\bT\(\s*(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\w+)\s*\)")


class Field:
    __slots__ = ("name", "offset", "width", "scale", "encoding", "role", "end", "span")

    def __init__(self, name, offset, width, scale, encoding, role):
        self.name, self.offset, self.width = name, offset, width
        self.scale, self.encoding, self.role = scale, encoding, role
        self.end = offset + width
        self.span = slice(offset, self.end)


class Table:
    __slots__ = ("name", "offset", "entry_width", "count")

    def __init__(self, name, offset, entry_width, count):
        self.name, self.offset = name, offset
        self.entry_width, self.count = entry_width, count

    def base(self, index):
        """Byte offset of entry index (1-based) in the record."""
        return self.offset + self.entry_width * (index - 1)


def _load(path=HEADER):
    with open(path, encoding="ascii") as f:
        text = f.read()
    records, tables = {}, {}
    for m in _MACRO.finditer(text):
        body = m.group(2)
        fields = {}
        for g in _FIELD.finditer(body):
            name, off, width, scale, enc, role = g.groups()
            fields[name] = Field(name, int(off), int(width), int(scale), enc, role)
        for g in _TABLE.finditer(body):
            name, off, ew, count, _ = g.groups()
            tables[name] = Table(name, int(off), int(ew), int(count))
        records[m.group(1)] = fields
    return records, tables


_RECORDS, _TABLES = _load()
CALC = _RECORDS["CALC_RECORD"]
CODE = _RECORDS["CODE_ENTRY"]
LINE = _RECORDS["LINE_ENTRY"]
VERSION = _RECORDS["VERSION_BLOCK"]
ADJUST = _RECORDS["ADJUSTMENT_BLOCK"]
CODE_TABLE = _TABLES["code_table"]
LINE_TABLE = _TABLES["line_table"]


def _size(fields):
    return max(f.end for f in fields.values())


CALC_SIZE = max(_size(CALC), LINE_TABLE.base(LINE_TABLE.count + 1))
VERSION_SIZE = _size(VERSION)
ADJUST_SIZE = _size(ADJUST)


def code_field(index, name):
    """Absolute Field of `name` in code entry index (1-based)."""
    f = CODE[name]
    return Field("code_table[%d].%s" % (index, name), CODE_TABLE.base(index) + f.offset,
                 f.width, f.scale, f.encoding, f.role)


def line_field(index, name):
    f = LINE[name]
    return Field("line_table[%d].%s" % (index, name), LINE_TABLE.base(index) + f.offset,
                 f.width, f.scale, f.encoding, f.role)


def all_calc_fields():
    """Every named field of the CalcRecord with absolute offsets, in byte order."""
    out = [f for f in CALC.values()]
    for i in range(1, CODE_TABLE.count + 1):
        out += [code_field(i, n) for n in CODE]
    for i in range(1, LINE_TABLE.count + 1):
        out += [line_field(i, n) for n in LINE]
    return sorted(out, key=lambda f: f.offset)


def field_at(offset):
    """Name of the CalcRecord field that holds byte `offset`."""
    for f in all_calc_fields():
        if f.offset <= offset < f.end:
            return f.name
    return "?"

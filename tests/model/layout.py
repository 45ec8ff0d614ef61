"""Record layout of the model, written out by hand from the record tables.

The model keeps its own copy of every offset, width and scale and reads
neither the C header nor the library's own description of its records: a
field that the library places wrongly then shows as a mismatch in the
differential test instead of being copied into the model.

Each row is (name, first byte, last byte, length, encoding, role), with the
inclusive byte ranges and the lengths of the tables both written down; the
checks at the end of the module make the rows agree with each other and tile
each record without gap or overlap. Encodings are "text", "unsigned d.s" or
"signed d.s" (d digits, s implied decimals), or None for bytes not used.
"""

CALC_ROWS = [
    ("unused_0", 0, 27, 28, None, "unused"),
    ("type_code", 28, 30, 3, "text", "input"),
    ("option_flag", 31, 31, 1, "text", "input"),
    ("option_count", 32, 34, 3, "unsigned 3.0", "input"),
    ("rate_indicator", 35, 35, 1, "text", "input"),
    ("unused_36", 36, 51, 16, None, "unused"),
    ("end_date", 52, 59, 8, "text", "input"),
    ("unused_60", 60, 67, 8, None, "unused"),
    ("start_date", 68, 75, 8, "text", "input"),
    ("code_table", 76, 249, 174, "table", "mixed"),
    ("line_table", 250, 399, 150, "table", "mixed"),
    ("return_code", 400, 401, 2, "text", "output"),
    ("line_count_1_3", 402, 406, 5, "unsigned 5.0", "output"),
    ("line_count_total", 407, 411, 5, "unsigned 5.0", "output"),
    ("excess_amount", 412, 420, 9, "unsigned 9.2", "output"),
    ("total_amount", 421, 429, 9, "unsigned 9.2", "output"),
    ("flat_amount", 430, 434, 5, "unsigned 5.2", "inout"),
    ("flat_suppress_class", 435, 435, 1, "text", "input"),
    ("flat_suppress_flag", 436, 436, 1, "text", "input"),
    ("unused_437", 437, 445, 9, None, "unused"),
    ("limit_used_amount", 446, 455, 10, "unsigned 10.2", "input"),
    ("limit_amount", 456, 465, 10, "unsigned 10.3", "input"),
    ("unused_466", 466, 499, 34, None, "unused"),
]

CODE_ROWS = [  # offsets within the 29-byte entry
    ("entry_spare", 0, 0, 1, None, "unused"),
    ("entry_code", 1, 5, 5, "text", "input"),
    ("group_code", 6, 10, 5, "text", "input"),
    ("entry_count", 11, 13, 3, "unsigned 3.0", "input"),
    ("entry_weight", 14, 19, 6, "unsigned 6.4", "input"),
    ("entry_amount", 20, 28, 9, "unsigned 9.2", "output"),
]

LINE_ROWS = [  # offsets within the 25-byte entry
    ("line_code", 0, 3, 4, "text", "input"),
    ("line_count", 4, 6, 3, "unsigned 3.0", "inout"),
    ("line_unit_amount", 7, 15, 9, "signed 9.2", "input"),
    ("line_amount", 16, 24, 9, "unsigned 9.2", "output"),
]

VERSION_ROWS = [  # at least 22 bytes; only 15..21 are touched
    ("unused_0", 0, 14, 15, None, "unused"),
    ("version_id", 15, 21, 7, "text", "output"),
]

ADJUST_ROWS = [  # at least 19 bytes; only 13..18 are touched
    ("unused_0", 0, 12, 13, None, "unused"),
    ("adjustment_factor", 13, 18, 6, "unsigned 6.4", "input"),
]

CALC_SIZE = 500
VERSION_SIZE = 22
ADJUST_SIZE = 19
ENTRIES = 6
CODE_ENTRY_SIZE = 29
LINE_ENTRY_SIZE = 25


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


def _fields(rows, size):
    """The rows as Fields, checked: each range has its length, and the ranges
    follow one another from byte 0 to the end of the record."""
    fields, expected = {}, 0
    for name, first, last, length, encoding, role in rows:
        assert last - first + 1 == length, "%s: bytes %d..%d are not %d bytes" % (name, first, last, length)
        assert first == expected, "%s starts at %d, not where the field before it ends (%d)" % (name, first, expected)
        expected = last + 1
        scale = 0
        if encoding is not None and encoding.startswith(("unsigned", "signed")):
            kind, digits = encoding.split()
            whole, scale = (int(x) for x in digits.split("."))
            assert whole == length, "%s: %s in %d bytes" % (name, encoding, length)
            encoding = kind
        fields[name] = Field(name, first, length, scale, encoding, role)
    assert expected == size, "the rows end at byte %d of a %d-byte record" % (expected, size)
    return fields


_CALC_ALL = _fields(CALC_ROWS, CALC_SIZE)
CODE = _fields(CODE_ROWS, CODE_ENTRY_SIZE)
LINE = _fields(LINE_ROWS, LINE_ENTRY_SIZE)
VERSION = _fields(VERSION_ROWS, VERSION_SIZE)
ADJUST = _fields(ADJUST_ROWS, ADJUST_SIZE)
CODE_TABLE = Table("code_table", _CALC_ALL["code_table"].offset, CODE_ENTRY_SIZE, ENTRIES)
LINE_TABLE = Table("line_table", _CALC_ALL["line_table"].offset, LINE_ENTRY_SIZE, ENTRIES)
CALC = {name: f for name, f in _CALC_ALL.items() if f.encoding != "table"}
assert _CALC_ALL["code_table"].width == CODE_ENTRY_SIZE * ENTRIES
assert _CALC_ALL["line_table"].width == LINE_ENTRY_SIZE * ENTRIES


def code_field(index, name):
    """Absolute Field of `name` in code entry index (1-based)."""
    f = CODE[name]
    return Field("code_table[%d].%s" % (index, name), CODE_TABLE.base(index) + f.offset,
                 f.width, f.scale, f.encoding, f.role)


def line_field(index, name):
    f = LINE[name]
    return Field("line_table[%d].%s" % (index, name), LINE_TABLE.base(index) + f.offset,
                 f.width, f.scale, f.encoding, f.role)


# The absolute positions the tables give for some entry fields, as a check of
# the entry arithmetic.
assert [code_field(i, "entry_code").offset for i in (1, 2)] == [77, 106]
assert [code_field(i, "entry_amount").offset for i in range(1, 7)] == [96, 125, 154, 183, 212, 241]
assert [code_field(i, "entry_spare").offset for i in range(1, 7)] == [76, 105, 134, 163, 192, 221]
assert [line_field(i, "line_code").offset for i in range(1, 7)] == [250, 275, 300, 325, 350, 375]
assert [line_field(i, "line_count").offset for i in range(1, 7)] == [254, 279, 304, 329, 354, 379]
assert [line_field(i, "line_amount").offset for i in range(1, 7)] == [266, 291, 316, 341, 366, 391]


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

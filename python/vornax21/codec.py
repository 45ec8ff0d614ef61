"""Requests as dicts -> the three records, and the records -> result dicts.

The dicts are the JSON request and result format of the vornax21 command
line, so a request file moves between the two unchanged. No value passes
through binary floating point: decimals travel as strings, counts as ints or
digit strings.
"""
import re
from typing import Any, Dict, Tuple

from . import _layout as L

RECORD_HEX = "record_hex"
ADJUSTMENT_HEX = "adjustment_hex"

_DIGITS = re.compile(r"[0-9]+")
_HEX = re.compile(r"[0-9a-fA-F]*")


class RequestError(ValueError):
    """A request that cannot be encoded; `path` names the field, with the
    entry number for table fields ("line_table[3].line_unit_amount")."""

    def __init__(self, path: str, reason: str):
        super().__init__(f"{path}: {reason}")
        self.path = path
        self.reason = reason


def _type_name(value: Any) -> str:
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "a boolean"
    if isinstance(value, (int, float)):
        return "a number"
    if isinstance(value, str):
        return "a string"
    if isinstance(value, (list, tuple)):
        return "an array"
    if isinstance(value, dict):
        return "an object"
    return type(value).__name__


def _latin1(text: str, path: str) -> bytes:
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError:
        raise RequestError(path, "a character above U+00FF cannot be one byte") from None


def _hex(value: Any, width: int, path: str) -> bytes:
    if not isinstance(value, str):
        raise RequestError(path, f"hex must be a string, not {_type_name(value)}")
    if len(value) != 2 * width:
        raise RequestError(path, f"hex must have exactly {2 * width} digits, not {len(value)}")
    if not _HEX.fullmatch(value):
        position = next(i for i, c in enumerate(value) if c not in "0123456789abcdefABCDEF")
        raise RequestError(path, f"hex holds a character that is not a hex digit at position {position}")
    return bytes.fromhex(value)


def _raw(f: L.Field, value: dict, path: str) -> bytes:
    if len(value) != 1 or not ("raw" in value or "hex" in value):
        raise RequestError(path, 'an object value must be {"raw": text} or {"hex": digits}')
    if "hex" in value:
        return _hex(value["hex"], f.width, path)
    raw = value["raw"]
    if not isinstance(raw, str):
        raise RequestError(path, f"raw must be a string, not {_type_name(raw)}")
    data = _latin1(raw, path)
    if len(data) != f.width:
        raise RequestError(path, f"raw must be exactly {f.width} characters, not {len(data)}")
    return data


def _text(f: L.Field, value: Any, path: str) -> bytes:
    if not isinstance(value, str):
        raise RequestError(path, f"expected a string, not {_type_name(value)}")
    data = _latin1(value, path)
    if len(data) > f.width:
        raise RequestError(path, f"longer than its {f.width} characters ({len(data)})")
    return data.ljust(f.width, b" ")


def _digits(f: L.Field, whole: str, fraction: str, path: str) -> bytes:
    whole = whole.lstrip("0")
    integer_width = f.width - f.scale
    if len(whole) > integer_width:
        unit = "digits" if f.scale == 0 else "integer digits"
        raise RequestError(path, f"more than {integer_width} {unit}")
    return (whole.rjust(integer_width, "0") + fraction.ljust(f.scale, "0")).encode("ascii")


def _count(f: L.Field, value: Any, path: str) -> bytes:
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise RequestError(path, f"expected an integer or a digit string, not {_type_name(value)}")
    if isinstance(value, float):
        raise RequestError(path, "a count must be a whole number, given as an integer or a digit string")
    text = str(value)
    if text[:1] in ("-", "+"):
        raise RequestError(path, "a sign: counts are never negative")
    if not _DIGITS.fullmatch(text):
        raise RequestError(path, f'"{text}" is not a digit string')
    return _digits(f, text, "", path)


def _decimal(f: L.Field, value: Any, path: str) -> bytes:
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        raise RequestError(path, 'give decimals as strings ("1.25"), never as JSON numbers')
    if not isinstance(value, str):
        raise RequestError(path, f"expected a decimal string, not {_type_name(value)}")
    if value[:1] in ("-", "+"):
        raise RequestError(path, "a sign: amounts are never negative")
    whole, point, fraction = value.partition(".")
    if not _DIGITS.fullmatch(whole) or (point and not _DIGITS.fullmatch(fraction)):
        raise RequestError(path, f'"{value}" is not a decimal (digits, optionally a point and more digits)')
    if len(fraction) > f.scale:
        raise RequestError(path, f"more than {f.scale} decimals")
    return _digits(f, whole, fraction, path)


def encode_field(f: L.Field, value: Any, path: str) -> bytes:
    """The bytes of one field for a request value."""
    if isinstance(value, dict):
        return _raw(f, value, path)
    if not f.numeric:
        return _text(f, value, path)
    if f.scale == 0:
        return _count(f, value, path)
    return _decimal(f, value, path)


def _blank(size: int, fields, tables=()) -> bytes:
    """A record of spaces with zeros in every numeric field."""
    record = bytearray(b" " * size)
    for base, entry_fields in [(0, fields)] + [(t.entry_offset(e), t.fields) for t in tables for e in range(1, t.count + 1)]:
        for f in entry_fields:
            record[base + f.offset:base + f.offset + f.width] = (b"0" if f.numeric else b" ") * f.width
    return bytes(record)


_BLANK_CALC = _blank(L.CALC_SIZE, L.CALC_FIELDS, L.TABLES)
_BLANK_ADJUSTMENT = _blank(L.ADJUSTMENT_SIZE, L.ADJUSTMENT_FIELDS)


def _by_name(fields):
    """The fields a request may name (every field but unused bytes)."""
    return {f.name: f for f in fields if f.encoding != "NONE"}


_CALC_BY_NAME = _by_name(L.CALC_FIELDS)
_ADJUSTMENT_BY_NAME = _by_name(L.ADJUSTMENT_FIELDS)
_TABLES = {t.name: (t, _by_name(t.fields)) for t in L.TABLES}


def _encode_table(t: L.Table, fields: Dict[str, L.Field], value: Any, calc: bytearray) -> None:
    if not isinstance(value, (list, tuple)):
        raise RequestError(t.name, f"expected a list of entries, not {_type_name(value)}")
    if len(value) > t.count:
        raise RequestError(t.name, f"more than {t.count} entries ({len(value)})")
    for entry, item in enumerate(value, start=1):
        entry_path = f"{t.name}[{entry}]"
        if not isinstance(item, dict):
            raise RequestError(entry_path, f"expected an object, not {_type_name(item)}")
        for key, field_value in item.items():
            f = fields.get(key)
            if f is None:
                raise RequestError(f"{entry_path}.{key}", "unknown field")
            start = t.entry_offset(entry) + f.offset
            calc[start:start + f.width] = encode_field(f, field_value, f"{entry_path}.{key}")


def encode_request(request: Dict[str, Any]) -> Tuple[bytearray, bytearray]:
    """The CalcRecord and AdjustmentBlock bytes of a request dict.

    Missing fields are spaces (text, unused bytes) or zeros (numbers); a
    "record_hex" or "adjustment_hex" gives a whole record first, and named
    fields then overwrite their bytes. Raises RequestError."""
    if not isinstance(request, dict):
        raise RequestError("request", f"expected a JSON object, not {_type_name(request)}")
    calc = bytearray(_BLANK_CALC)
    adjustment = bytearray(_BLANK_ADJUSTMENT)

    if RECORD_HEX in request:
        calc[:] = _hex(request[RECORD_HEX], L.CALC_SIZE, RECORD_HEX)
    if ADJUSTMENT_HEX in request:
        adjustment[:] = _hex(request[ADJUSTMENT_HEX], L.ADJUSTMENT_SIZE, ADJUSTMENT_HEX)

    for key, value in request.items():
        if key in (RECORD_HEX, ADJUSTMENT_HEX):
            continue
        if key in _TABLES:
            _encode_table(*_TABLES[key], value, calc)
            continue
        f, record = _ADJUSTMENT_BY_NAME.get(key), adjustment
        if f is None:
            f, record = _CALC_BY_NAME.get(key), calc
        if f is None:
            raise RequestError(key, "unknown field")
        record[f.offset:f.offset + f.width] = encode_field(f, value, key)
    return calc, adjustment


def field_value(data: bytes, f: L.Field):
    """A returned field as the result format gives it: a decimal string for
    digits, else {"raw": ...} or {"hex": ...} for a numeric field; text
    without its trailing spaces."""
    text = data.decode("latin-1")
    if f.numeric and _DIGITS.fullmatch(text):
        whole = text[:f.width - f.scale].lstrip("0") or "0"
        return whole + ("." + text[f.width - f.scale:] if f.scale else "")
    if not all(0x20 <= b <= 0x7E for b in data):
        return {"hex": data.hex()}
    if f.numeric:
        return {"raw": text}
    return text.rstrip(" ")


def _column(table_name: str, field_name: str):
    t = L.table(table_name)
    f = next(f for f in t.fields if f.name == field_name)
    return [(t.entry_offset(entry) + f.offset, f) for entry in range(1, t.count + 1)]


_RETURN_CODE = L.calc_field("return_code")
_VERSION_ID = L.version_field("version_id")
_RESULT_FIELDS = [L.calc_field(name) for name in
                  ("line_count_1_3", "line_count_total", "excess_amount", "total_amount", "flat_amount")]
_RESULT_COLUMNS = [("entry_amounts", _column("code_table", "entry_amount")),
                   ("line_amounts", _column("line_table", "line_amount")),
                   ("line_counts", _column("line_table", "line_count"))]


def decode_result(calc: bytes, version: bytes) -> Dict[str, Any]:
    """The result dict of a returned CalcRecord and VersionBlock."""
    if len(calc) < L.CALC_SIZE or len(version) < L.VERSION_SIZE:
        raise ValueError(f"a result needs {L.CALC_SIZE} record bytes and {L.VERSION_SIZE} version bytes")

    def value(record: bytes, f: L.Field, start: int):
        return field_value(bytes(record[start:start + f.width]), f)

    code = bytes(calc[_RETURN_CODE.offset:_RETURN_CODE.offset + _RETURN_CODE.width]).decode("latin-1")
    result = {
        "return_code": value(calc, _RETURN_CODE, _RETURN_CODE.offset),
        "return_code_meaning": L.RETURN_CODES.get(code, ""),
        "version_id": value(version, _VERSION_ID, _VERSION_ID.offset),
    }
    for f in _RESULT_FIELDS:
        result[f.name] = value(calc, f, f.offset)
    for name, column in _RESULT_COLUMNS:
        result[name] = [value(calc, f, start) for start, f in column]
    return result

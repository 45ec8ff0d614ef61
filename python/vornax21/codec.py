"""Requests as dicts -> the records, and the returned records -> result dicts.

The dicts are the JSON request and result format of the vornax21 command
line, so a request file moves between the two unchanged. No value passes
through binary floating point: decimals travel as strings (or
decimal.Decimal), counts as ints or digit strings.
"""
import decimal
import json
import re
from typing import Any, Callable, Dict, Optional, Tuple

from ._layout import Field, Layout, Table
from .errors import RequestError

RECORD_HEX = "record_hex"
ADJUSTMENT_HEX = "adjustment_hex"
ADJUSTMENT_FACTOR = "adjustment_factor"

_DIGITS = re.compile(r"[0-9]+")
_HEX = re.compile(r"[0-9a-fA-F]*")


def _type_name(value: Any) -> str:
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "a boolean"
    if isinstance(value, (int, float)):
        return "a number"
    if isinstance(value, decimal.Decimal):
        return "a Decimal"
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


def decode_hex(value: Any, width: int, path: str) -> bytes:
    """Exactly `width` bytes from a string of 2 * width hex digits."""
    if not isinstance(value, str):
        raise RequestError(path, f"hex must be a string, not {_type_name(value)}")
    if len(value) != 2 * width:
        raise RequestError(path, f"hex must have exactly {2 * width} digits, not {len(value)}")
    if not _HEX.fullmatch(value):
        position = next(i for i, c in enumerate(value) if c not in "0123456789abcdefABCDEF")
        raise RequestError(path, f"hex holds a character that is not a hex digit at position {position}")
    return bytes.fromhex(value)


def _raw(f: Field, value: dict, path: str) -> bytes:
    if len(value) != 1 or not ("raw" in value or "hex" in value):
        raise RequestError(path, 'an object value must be {"raw": text} or {"hex": digits}')
    if "hex" in value:
        return decode_hex(value["hex"], f.width, path)
    raw = value["raw"]
    if not isinstance(raw, str):
        raise RequestError(path, f"raw must be a string, not {_type_name(raw)}")
    data = _latin1(raw, path)
    if len(data) != f.width:
        raise RequestError(path, f"raw must be exactly {f.width} characters, not {len(data)}")
    return data


def _text(f: Field, value: Any, path: str) -> bytes:
    if not isinstance(value, str):
        raise RequestError(path, f"expected a string, not {_type_name(value)}")
    data = _latin1(value, path)
    if len(data) > f.width:
        raise RequestError(path, f"longer than its {f.width} characters ({len(data)})")
    return data.ljust(f.width, b" ")


def _digits(f: Field, whole: str, fraction: str, path: str) -> bytes:
    whole = whole.lstrip("0")
    integer_width = f.width - f.scale
    if len(whole) > integer_width:
        raise RequestError(path, _too_many_integer_digits(f))
    return (whole.rjust(integer_width, "0") + fraction.ljust(f.scale, "0")).encode("ascii")


def _too_many_integer_digits(f: Field) -> str:
    unit = "digits" if f.scale == 0 else "integer digits"
    return f"more than {f.width - f.scale} {unit}"


def _count(f: Field, value: Any, path: str) -> bytes:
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


_SIGN = "a sign: amounts are never negative"


def _plain(f: Field, value: decimal.Decimal, path: str) -> str:
    """A Decimal's plain string form ("1.25", "1200", never "1.2E+3"), which
    the string rules then judge. A form too long for the field is refused
    here, as those rules would refuse it, before it is written out: 1E+999999
    would otherwise be a string of a million digits."""
    if value.is_signed():
        raise RequestError(path, _SIGN)
    if value.is_finite():
        _, digits, exponent = value.as_tuple()
        if exponent < -f.scale:
            raise RequestError(path, f"more than {f.scale} decimals")
        if any(digits) and len(digits) + exponent > f.width - f.scale:
            raise RequestError(path, _too_many_integer_digits(f))
    return format(value, "f")


def _decimal(f: Field, value: Any, path: str) -> bytes:
    if isinstance(value, decimal.Decimal):
        value = _plain(f, value, path)
    elif isinstance(value, (int, float)) and not isinstance(value, bool):
        raise RequestError(path, 'give decimals as strings ("1.25"), never as JSON numbers')
    elif not isinstance(value, str):
        raise RequestError(path, f"expected a decimal string, not {_type_name(value)}")
    if value[:1] in ("-", "+"):
        raise RequestError(path, _SIGN)
    whole, point, fraction = value.partition(".")
    if not _DIGITS.fullmatch(whole) or (point and not _DIGITS.fullmatch(fraction)):
        raise RequestError(path, f'"{value}" is not a decimal (digits, optionally a point and more digits)')
    if len(fraction) > f.scale:
        raise RequestError(path, f"more than {f.scale} decimals")
    return _digits(f, whole, fraction, path)


def encode_field(f: Field, value: Any, path: str) -> bytes:
    """The bytes of one field for a request value; `path` names the value in
    errors. Raises RequestError."""
    if isinstance(value, dict):
        return _raw(f, value, path)
    if not f.numeric:
        return _text(f, value, path)
    if f.scale == 0:
        return _count(f, value, path)
    return _decimal(f, value, path)


def field_value(data: bytes, f: Field):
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


def _blank(size: int, fields, tables=()) -> bytes:
    """A record of spaces with zeros in every numeric field."""
    record = bytearray(b" " * size)
    for base, entry_fields in [(0, fields)] + [(t.entry_offset(e), t.fields) for t in tables
                                               for e in range(1, t.count + 1)]:
        for f in entry_fields:
            record[base + f.offset:base + f.offset + f.width] = (b"0" if f.numeric else b" ") * f.width
    return bytes(record)


class Codec:
    """The request and result formats over one library's layout.

    `meaning` gives a return code's meaning (the library's
    VORNAX21_return_code_text), or None for a code it never writes."""

    def __init__(self, layout: Layout, meaning: Callable[[bytes], Optional[str]]):
        self.layout = layout
        self._meaning = meaning
        self._blank_calc = _blank(layout.calc_size, layout.calc_fields, layout.tables)
        self._blank_adjustment = _blank(layout.adjustment_size, layout.adjustment_fields)
        self._tables = {t.name: (t, {f.name: f for f in t.fields if f.used}) for t in layout.tables}
        self._factor = layout.adjustment_field(ADJUSTMENT_FACTOR)
        self._return_code = layout.calc_field("return_code")
        self._version_id = layout.version_field("version_id")
        self._result_fields = [layout.calc_field(name) for name in
                               ("line_count_1_3", "line_count_total", "excess_amount", "total_amount", "flat_amount")]
        self._result_columns = [("entry_amounts", self._column("code_table", "entry_amount")),
                                ("line_amounts", self._column("line_table", "line_amount")),
                                ("line_counts", self._column("line_table", "line_count"))]

    def _column(self, table_name: str, field_name: str):
        t = self.layout.table(table_name)
        f = t.field(field_name)
        return [(t.entry_offset(entry) + f.offset, f) for entry in range(1, t.count + 1)]

    def _encode_table(self, t: Table, fields: Dict[str, Field], value: Any, calc: bytearray) -> None:
        if not isinstance(value, (list, tuple)):
            raise RequestError(t.name, f"expected a list of entries, not {_type_name(value)}")
        if len(value) > t.count:
            raise RequestError(t.name, f"more than {t.count} entries ({len(value)})")
        for entry, item in enumerate(value, start=1):
            entry_path = f"{t.name}[{entry}]"
            if not isinstance(item, dict):
                raise RequestError(entry_path, f"expected an object, not {_type_name(item)}")
            for key, field_value_ in item.items():
                f = fields.get(key)
                if f is None:
                    raise RequestError(f"{entry_path}.{key}", "unknown field", "unknown_field")
                start = t.entry_offset(entry) + f.offset
                calc[start:start + f.width] = encode_field(f, field_value_, f"{entry_path}.{key}")

    def encode(self, request: Dict[str, Any]) -> Tuple[bytearray, bytearray, bool]:
        """(CalcRecord, AdjustmentBlock, whether the request sets its
        adjustment_factor, by name or through "adjustment_hex")."""
        if not isinstance(request, dict):
            raise RequestError(None, f"expected a JSON object, not {_type_name(request)}", "bad_json")
        calc = bytearray(self._blank_calc)
        adjustment = bytearray(self._blank_adjustment)
        # The whole records first; named fields then overwrite their bytes.
        if RECORD_HEX in request:
            calc[:] = decode_hex(request[RECORD_HEX], self.layout.calc_size, RECORD_HEX)
        if ADJUSTMENT_HEX in request:
            adjustment[:] = decode_hex(request[ADJUSTMENT_HEX], self.layout.adjustment_size, ADJUSTMENT_HEX)
        factor_given = ADJUSTMENT_HEX in request or ADJUSTMENT_FACTOR in request

        for key, value in request.items():
            if key in (RECORD_HEX, ADJUSTMENT_HEX):
                continue
            if key in self._tables:
                self._encode_table(*self._tables[key], value, calc)
                continue
            found = self.layout.find(key)
            if found is None:
                raise RequestError(key, "unknown field", "unknown_field")
            record, f = found
            target = adjustment if record == "adjustment" else calc
            target[f.offset:f.offset + f.width] = encode_field(f, value, key)
        return calc, adjustment, factor_given

    def settle_factor(self, adjustment: bytearray, given: bool, fallback: Any, fallback_name: str) -> None:
        """A request must set its adjustment_factor, or `fallback` supplies it;
        a request whose own factor differs from the fallback is refused naming
        both. Writes the fallback into `adjustment` when the request gave none."""
        f = self._factor
        own = bytes(adjustment[f.offset:f.offset + f.width])
        if fallback is None:
            if not given:
                raise RequestError(ADJUSTMENT_FACTOR, "missing: the request must give its adjustment_factor "
                                                      f"(or {fallback_name} supplies one)", "missing_field")
            return
        supplied = encode_field(f, fallback, fallback_name)
        if not given:
            adjustment[f.offset:f.offset + f.width] = supplied
        elif own != supplied:
            shown = field_value(own, f)
            shown = shown if isinstance(shown, str) else json.dumps(shown, separators=(",", ":"), ensure_ascii=False)
            raise RequestError(ADJUSTMENT_FACTOR, f"the request gives {shown} and {fallback_name} gives "
                                                  f"{field_value(supplied, f)}; give one of them")

    def adjustment_block(self, adjustment: Any) -> bytearray:
        """An AdjustmentBlock from the adjustment_factor (a decimal string or
        Decimal) or from the block's own bytes."""
        if isinstance(adjustment, (str, decimal.Decimal)):
            block = bytearray(self._blank_adjustment)
            f = self._factor
            block[f.offset:f.offset + f.width] = encode_field(f, adjustment, f.name)
            return block
        block = bytearray(adjustment)
        if len(block) != self.layout.adjustment_size:
            raise ValueError(f"an AdjustmentBlock has {self.layout.adjustment_size} bytes, not {len(block)}")
        return block

    def decode_result(self, calc: bytes, version: bytes) -> Dict[str, Any]:
        """The result dict of a returned CalcRecord and VersionBlock."""
        layout = self.layout
        if len(calc) < layout.calc_size or len(version) < layout.version_size:
            raise ValueError(f"a result needs {layout.calc_size} record bytes and {layout.version_size} version bytes")

        def value(record: bytes, f: Field, start: int):
            return field_value(bytes(record[start:start + f.width]), f)

        rc = self._return_code
        code = bytes(calc[rc.offset:rc.offset + rc.width])
        result = {
            "return_code": value(calc, rc, rc.offset),
            "return_code_meaning": self._meaning(code) or "",
            "version_id": value(version, self._version_id, self._version_id.offset),
        }
        for f in self._result_fields:
            result[f.name] = value(calc, f, f.offset)
        for name, column in self._result_columns:
            result[name] = [value(calc, f, start) for start, f in column]
        return result

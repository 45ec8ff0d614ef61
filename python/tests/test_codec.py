"""The request and result dicts <-> record bytes (no calculation), through
the library's JSON forms."""
from decimal import Decimal

import pytest

from vornax21 import RequestError, calculate, decode_record, decode_result, encode_request


def field_bytes(layout, request, name, entry=0):
    """The bytes that `request` puts into field `name` (of table entry `entry`)."""
    calc, adjustment = encode_request(request)
    if name == "adjustment_factor":
        f = layout.adjustment_field(name)
        return bytes(adjustment[f.offset:f.offset + f.width])
    base = 0
    for t in layout.tables:
        f = next((f for f in t.fields if f.name == name), None)
        if f is not None:
            base = t.entry_offset(entry)
            break
    else:
        f = layout.calc_field(name)
    return bytes(calc[base + f.offset:base + f.offset + f.width])


@pytest.mark.parametrize("request_dict, name, entry, expected", [
    ({"option_count": 5}, "option_count", 0, b"005"),
    ({"option_count": "5"}, "option_count", 0, b"005"),
    ({"option_count": "0005"}, "option_count", 0, b"005"),
    ({"option_count": 0}, "option_count", 0, b"000"),
    ({"type_code": "32"}, "type_code", 0, b"32 "),
    ({"type_code": ""}, "type_code", 0, b"   "),
    ({"type_code": "\u00e9\u00ff"}, "type_code", 0, b"\xe9\xff "),
    ({"line_table": [{}, {"line_unit_amount": "325"}]}, "line_unit_amount", 2, b"000032500"),
    ({"line_table": [{"line_unit_amount": "0.5"}]}, "line_unit_amount", 1, b"000000050"),
    ({"line_table": [{"line_unit_amount": "0000001234567.00"}]}, "line_unit_amount", 1, b"123456700"),
    ({"limit_amount": "0.005"}, "limit_amount", 0, b"0000000005"),
    ({"code_table": [{"entry_weight": "1.25"}]}, "entry_weight", 1, b"012500"),
    ({"adjustment_factor": "1.0000"}, "adjustment_factor", 0, b"010000"),
    ({"flat_amount": {"raw": "12 4x"}}, "flat_amount", 0, b"12 4x"),
    ({"code_table": [{}, {}, {"entry_count": {"hex": "00ff7F"}}]}, "entry_count", 3, b"\x00\xff\x7f"),
    ({"return_code": "99"}, "return_code", 0, b"99"),
    # A Decimal goes through its plain string form: exponents that need no
    # rounding are fine, trailing zeros within the field's decimals too.
    ({"adjustment_factor": Decimal("1.25")}, "adjustment_factor", 0, b"012500"),
    ({"flat_amount": Decimal("1.2E+2")}, "flat_amount", 0, b"12000"),
    ({"flat_amount": Decimal("0E+9")}, "flat_amount", 0, b"00000"),
    ({"line_table": [{"line_unit_amount": Decimal("5E-2")}]}, "line_unit_amount", 1, b"000000005"),
    # A Decimal is its plain string, and judged as that string is.
    ({"option_count": Decimal("5")}, "option_count", 0, b"005"),
    ({"type_code": Decimal("329")}, "type_code", 0, b"329"),
], ids=lambda v: repr(v)[:40])
def test_field_encoding(layout, request_dict, name, entry, expected):
    assert field_bytes(layout, request_dict, name, entry) == expected


def test_missing_fields_are_spaces_and_zeros(layout):
    calc, adjustment = encode_request({})
    assert calc[:28] == b" " * 28  # bytes no field uses
    for f in layout.calc_fields:
        assert calc[f.offset:f.offset + f.width] == (b"0" if f.numeric else b" ") * f.width, f.name
    for t in layout.tables:
        for f in t.fields:
            start = t.entry_offset(t.count) + f.offset
            assert calc[start:start + f.width] == (b"0" if f.numeric else b" ") * f.width, f.name
    assert adjustment == bytearray(b" " * 13 + b"000000")


def test_whole_records_come_first_and_named_fields_overwrite_them(layout):
    record = bytes(range(256)) + bytes(range(244))
    calc, adjustment = encode_request({"type_code": "329", "record_hex": record.hex(),
                                       "adjustment_hex": (b"\x01" * 19).hex(), "adjustment_factor": "2"})
    f = layout.calc_field("type_code")
    assert calc[:f.offset] == record[:f.offset]
    assert calc[f.offset:f.offset + f.width] == b"329"
    assert calc[f.offset + f.width:] == record[f.offset + f.width:]
    assert adjustment == bytearray(b"\x01" * 13 + b"020000")


_NOT_A_DECIMAL = "is not a decimal (digits, optionally a point and more digits)"

# Requests the format refuses, with the exact message (the command line gives
# the same for every one that JSON can carry).
REFUSED = [
    ({"typo_code": "329"}, "typo_code: unknown field"),
    ({"unused_0": " "}, "unused_0: unknown field"),
    ({"code_table": [{"entry_spare": " "}]}, "code_table[1].entry_spare: unknown field"),
    ({"type_code": 329}, "type_code: expected a string, not a number"),
    ({"type_code": "3290"}, "type_code: longer than its 3 characters (4)"),
    ({"type_code": "\u0100"}, "type_code: a character above U+00FF cannot be one byte"),
    ({"flat_amount": 1.5}, 'flat_amount: give decimals as strings ("1.25"), never as JSON numbers'),
    ({"flat_amount": 1}, 'flat_amount: give decimals as strings ("1.25"), never as JSON numbers'),
    ({"flat_amount": True}, "flat_amount: expected a decimal string, not a boolean"),
    ({"line_table": [{}, {}, {"line_unit_amount": "1.005"}]}, "line_table[3].line_unit_amount: more than 2 decimals"),
    ({"flat_amount": "1000.00"}, "flat_amount: more than 3 integer digits"),
    ({"flat_amount": "-1.00"}, "flat_amount: a sign: amounts are never negative"),
    ({"flat_amount": "+1"}, "flat_amount: a sign: amounts are never negative"),
    ({"flat_amount": "1."}, f'flat_amount: "1." {_NOT_A_DECIMAL}'),
    ({"flat_amount": ".5"}, f'flat_amount: ".5" {_NOT_A_DECIMAL}'),
    ({"flat_amount": "1,5"}, f'flat_amount: "1,5" {_NOT_A_DECIMAL}'),
    ({"flat_amount": "\u0661"}, f'flat_amount: "\u0661" {_NOT_A_DECIMAL}'),
    ({"option_count": -1}, "option_count: a sign: counts are never negative"),
    ({"option_count": 1000}, "option_count: more than 3 digits"),
    ({"option_count": 5.0}, "option_count: a count must be a whole number, given as an integer or a digit string"),
    ({"option_count": "5 "}, 'option_count: "5 " is not a digit string'),
    ({"option_count": None}, "option_count: expected an integer or a digit string, not null"),
    ({"code_table": [{}] * 7}, "code_table: more than 6 entries (7)"),
    ({"code_table": {}}, "code_table: expected a list of entries, not an object"),
    ({"line_table": ["L001"]}, "line_table[1]: expected an object, not a string"),
    ({"record_hex": "00"}, "record_hex: hex must have exactly 1000 digits, not 2"),
    ({"adjustment_hex": "g" * 38}, "adjustment_hex: hex holds a character that is not a hex digit at position 0"),
    ({"flat_amount": {"hex": "303030303"}}, "flat_amount: hex must have exactly 10 digits, not 9"),
    ({"flat_amount": {"raw": "1234"}}, "flat_amount: raw must be exactly 5 characters, not 4"),
    ({"flat_amount": {"raw": "12345", "hex": "3030303030"}},
     'flat_amount: an object value must be {"raw": text} or {"hex": digits}'),
]

# Decimals that the string rules refuse in their plain string form.
REFUSED_DECIMALS = [
    ({"flat_amount": Decimal("NaN")}, f'flat_amount: "NaN" {_NOT_A_DECIMAL}'),
    ({"flat_amount": Decimal("sNaN")}, f'flat_amount: "sNaN" {_NOT_A_DECIMAL}'),
    ({"flat_amount": Decimal("Infinity")}, f'flat_amount: "Infinity" {_NOT_A_DECIMAL}'),
    ({"flat_amount": Decimal("-Infinity")}, "flat_amount: a sign: amounts are never negative"),
    ({"flat_amount": Decimal("-1")}, "flat_amount: a sign: amounts are never negative"),
    ({"flat_amount": Decimal("-0")}, "flat_amount: a sign: amounts are never negative"),
    ({"adjustment_factor": Decimal("1E-5")}, "adjustment_factor: more than 4 decimals"),
    ({"flat_amount": Decimal("1.500")}, "flat_amount: more than 2 decimals"),
    ({"flat_amount": Decimal("1E+3")}, "flat_amount: more than 3 integer digits"),
    # Refused before its plain form (a million digits) is written out.
    ({"flat_amount": Decimal("1E+999999")}, "flat_amount: more than 3 integer digits"),
    ({"flat_amount": Decimal("1E-999999")}, "flat_amount: more than 2 decimals"),
    ({"flat_amount": Decimal("1234.5E-999999")}, "flat_amount: more than 2 decimals"),
    ({"flat_amount": Decimal("-1E+999999")}, "flat_amount: a sign: amounts are never negative"),
]


@pytest.mark.parametrize("request_dict, message", REFUSED + REFUSED_DECIMALS, ids=lambda v: repr(v)[:40])
def test_errors_name_the_field_and_the_reason(request_dict, message):
    with pytest.raises(RequestError) as caught:
        encode_request(request_dict)
    assert str(caught.value) == message
    field, detail = message.split(": ", 1)
    assert (caught.value.field, caught.value.detail) == (field, detail)
    assert caught.value.kind == ("unknown_field" if detail == "unknown field" else "bad_value")


def test_a_request_must_be_a_dict():
    with pytest.raises(RequestError) as caught:
        encode_request([])
    assert str(caught.value) == "request: expected a JSON object, not an array"
    assert caught.value.error_object() == {"error": "bad_json", "field": None,
                                           "detail": "expected a JSON object, not an array"}


def nested(depth):
    value = "329"
    for _ in range(depth):
        value = [value]
    return {"type_code": value}


@pytest.mark.parametrize("request_dict, error", [
    ({"type_code": b"329"}, TypeError),
    ({"code_table": [{"entry_count": {5}}]}, TypeError),
    # The library refuses nesting deeper than any reader takes; deeper still,
    # the request cannot even be written as JSON.
    (nested(40), RequestError),
    (nested(100000), RequestError),
], ids=["bytes", "set", "40 deep", "100000 deep"])
def test_what_json_cannot_carry_is_refused(request_dict, error):
    with pytest.raises(error) as caught:
        calculate(request_dict, factor="1")
    if error is RequestError:
        assert (caught.value.kind, caught.value.field) in {("bad_json", None), ("bad_value", "type_code")}
    else:
        assert "which JSON has no form for" in str(caught.value)


def test_decode_record_encodes_back_into_the_same_bytes(conformance, layout):
    for number, (case, expected) in enumerate(conformance[:300], start=1):
        for record in (case[:layout.calc_size], expected[:layout.calc_size]):
            adjustment = case[layout.calc_size + layout.version_size:]
            request = decode_record(record, adjustment)
            assert encode_request(request) == (bytearray(record), bytearray(adjustment)), f"case {number}"


def test_encoding_leaves_the_factor_rule_to_calculate(layout):
    # encode_request is the codec: a request without a factor is encoded, with zeros in it.
    assert field_bytes(layout, {"type_code": "329"}, "adjustment_factor") == b"000000"


def returned(**fields):
    """A returned CalcRecord with some fields set to raw bytes."""
    calc, _ = encode_request({name: {"hex": value.hex()} for name, value in fields.items()})
    return calc


def test_in_out_fields_that_are_not_digits_come_back_raw_or_hex():
    calc = returned(flat_amount=b"12 4x", return_code=b"A\x00")
    result = decode_result(calc, b" " * 15 + b"C2010.6")
    assert result["flat_amount"] == {"raw": "12 4x"}
    assert result["return_code"] == {"hex": "4100"}
    assert result["return_code_meaning"] == ""
    assert result["version_id"] == "C2010.6"


def test_numbers_come_back_with_their_decimals_and_counts_without_zeros():
    calc = returned(total_amount=b"000000005", line_count_total=b"00000", flat_amount=b"12345", return_code=b"40")
    result = decode_result(calc, b" " * 22)
    assert (result["total_amount"], result["line_count_total"], result["flat_amount"]) == ("0.05", "0", "123.45")
    assert result["line_counts"] == ["0"] * 6 and result["version_id"] == ""
    assert result["return_code_meaning"] == "start_date greater than end_date"

"""The package against the shared library."""
import ctypes.util
import json
import os
from decimal import Decimal

import pytest

import vornax21
from conftest import EXAMPLE_REQUESTS


def result_size(layout):
    """A reference result: the CalcRecord and the VersionBlock."""
    return layout.calc_size + layout.version_size


def test_typical_request(library, typical):
    with open(os.path.join(EXAMPLE_REQUESTS, "typical.result.json"), encoding="utf-8") as stored:
        assert library.calculate(typical) == json.load(stored)


def test_version_layout_and_return_codes_come_from_the_library(library):
    major, minor, patch = (int(p) for p in library.version().split("."))
    assert vornax21.__version__ == library.version() == library.layout.library_version
    assert library.version_number() == major * 10000 + minor * 100 + patch
    assert (vornax21.CALC_SIZE, vornax21.VERSION_SIZE, vornax21.ADJUSTMENT_SIZE) == (500, 22, 19)
    assert vornax21.CALC_VERSION_ID == "C2010.6"
    assert vornax21.RETURN_CODES == {code: library.return_code_text(code) for code in vornax21.RETURN_CODES}
    assert library.return_code_text("40") == "start_date greater than end_date"
    assert library.return_code_text("99") is None and library.return_code_text("4") is None


def test_calculate_reproduces_reference_results_from_raw_bytes(library, conformance):
    size = result_size(library.layout)
    calc_size = library.layout.calc_size
    for number, (case, expected) in enumerate(conformance[:500], start=1):
        request = {"record_hex": case[:calc_size].hex(), "adjustment_hex": case[size:].hex()}
        assert library.calculate(request) == vornax21.decode_result(expected[:calc_size], expected[calc_size:]), \
            f"case {number}"


def test_batch_makes_one_call_per_buffer_and_matches_every_reference_result(library, conformance, monkeypatch):
    assert len(conformance) == 10000
    layout = library.layout
    size, calc_size = result_size(layout), layout.calc_size
    # The library reads only the factor of the AdjustmentBlock, so cases with
    # the same factor share one batch.
    factor = layout.adjustment_field("adjustment_factor")
    groups = {}
    for number, (case, expected) in enumerate(conformance, start=1):
        groups.setdefault(case[size + factor.offset:size + factor.offset + factor.width], []).append(number)
    calls = []
    native = library._dll.VORNAX21_batch
    monkeypatch.setattr(library._dll, "VORNAX21_batch", lambda *args: calls.append(args[1]) or native(*args))
    for numbers in groups.values():
        first = conformance[numbers[0] - 1][0]
        buffer = b"".join(conformance[n - 1][0][:calc_size] for n in numbers)
        out = vornax21.batch(buffer, first[size:], library=library)
        for k, n in enumerate(numbers):
            assert out[k * calc_size:(k + 1) * calc_size] == conformance[n - 1][1][:calc_size], f"case {n}"
    assert calls == [len(numbers) for numbers in groups.values()]


@pytest.mark.parametrize("stride", [None, 501])
def test_batch_over_newline_framed_records_leaves_the_newlines(library, typical, stride):
    calc, _ = vornax21.encode_request(typical)
    framed = bytearray((bytes(calc) + b"\n") * 3)
    version = bytearray(b"*" * 22)
    out = library.batch(framed, "1.0000", stride=stride, version=version)
    assert out is framed and len(out) == 3 * 501
    assert out[500::501] == b"\n\n\n"
    results = [vornax21.decode_result(out[k:k + 500], version) for k in range(0, len(out), 501)]
    assert results == [library.calculate(typical)] * 3
    assert version == b"*" * 15 + b"C2010.6"


def test_batch_of_bytes_returns_a_new_buffer(library, typical):
    calc, _ = vornax21.encode_request(typical)
    original = bytes(calc)
    for records in (original, memoryview(original)):
        out = library.batch(records, Decimal("1.0000"))
        assert isinstance(out, bytearray) and out != original
        assert vornax21.decode_result(out, b" " * 15 + b"C2010.6")["total_amount"] == "1458.82"
    assert bytes(calc) == original


SPACES = b" " * 500

# Buffers and arguments batch() refuses, and why; records count from 1.
@pytest.mark.parametrize("records, adjustment, stride, version, error, message", [
    (SPACES, "1", 499, None, ValueError, "stride must be 500 (fixed), 501 (newline) or 502 (crlf), not 499"),
    (SPACES * 2 + b" " * 499, "1", 500, None, vornax21.RecordsError,
     "the records: record 3 at offset 1000 is short: 499 of 500 bytes (500-byte records back to back)"),
    (SPACES * 2 + b" " * 499, "1", None, None, vornax21.RecordsError,
     "the records: not a file of whole records: no framing fits at offset 1000: record 3 at offset 1000 is short: "
     '499 of 500 bytes (500-byte records back to back); record 1 at offset 0 is not followed by "\\r\\n" (500-byte '
     'records each followed by "\\r\\n"); record 1 at offset 0 is not followed by "\\n" (500-byte records each '
     'followed by "\\n")'),
    # Newline-framed records with the stride of fixed ones: the refusal says what they fit.
    ((SPACES + b"\n") * 3, "1", 500, None, vornax21.RecordsError,
     "the records: record 4 at offset 1500 is short: 3 of 500 bytes (500-byte records back to back); the bytes are "
     "whole records of the newline framing: give stride=501"),
    (SPACES, b" " * 18, None, None, ValueError, "an AdjustmentBlock has 19 bytes, not 18"),
    # The library writes bytes 15..21: a shorter block would be written past its end.
    (SPACES, "1", 500, bytearray(21), ValueError, "the VersionBlock must be a bytearray of at least 22 bytes"),
    (SPACES, "1", 500, b" " * 22, ValueError, "the VersionBlock must be a bytearray of at least 22 bytes"),
    (list(SPACES), "1", None, None, TypeError, "records must be bytes, a bytearray or a memoryview, not list"),
    (SPACES, list(b" " * 19), None, None, TypeError,
     "the adjustment (a factor or an AdjustmentBlock) must be bytes, a bytearray or a memoryview, not list"),
    (SPACES, 1.0, None, None, TypeError,
     "the adjustment (a factor or an AdjustmentBlock) must be bytes, a bytearray or a memoryview, not float"),
], ids=lambda v: repr(v)[:30])
def test_batch_refuses_a_malformed_buffer(library, records, adjustment, stride, version, error, message):
    with pytest.raises(error) as caught:
        library.batch(records, adjustment, stride, version)
    assert str(caught.value) == message


@pytest.mark.parametrize("block", [7, 501, 1 << 20])
def test_the_framing_of_a_file_is_the_framing_of_its_bytes(library, tmp_path, monkeypatch, block):
    # A file is read in blocks of any size; every boundary counts, in
    # whichever block it falls.
    monkeypatch.setattr(vornax21.library, "SCAN_BLOCK", block)
    record = bytes(range(256)) + bytes(range(244))
    cases = [(record * 4, None), ((record + b"\n") * 4, None), ((record + b"\r\n") * 4, None), (b"", None),
             ((record + b"\n") * 3 + record + b"\r", None), ((record + b"\n") * 4, 500), (record * 4, 502)]
    for number, (data, stride) in enumerate(cases):
        path = tmp_path / f"records-{number}.bin"
        path.write_bytes(data)
        try:
            expected = library.framing(data, name=str(path), stride=stride)
        except vornax21.RecordsError as e:
            expected = e.detail
        with open(path, "rb") as f:
            try:
                found = library.framing(f, name=str(path), stride=stride)
            except vornax21.RecordsError as e:
                found = e.detail
        assert found == expected, number
    assert [library.framing(data) for data, _ in cases[:4]] == [500, 501, 502, 0]


def test_batch_refuses_a_bad_factor_by_name(library):
    with pytest.raises(vornax21.RequestError, match="adjustment_factor: more than 4 decimals"):
        library.batch(b" " * 500, "1.00001")


def test_an_empty_batch_makes_no_call(library, monkeypatch):
    monkeypatch.setattr(library._dll, "VORNAX21_batch", None)
    assert library.batch(b"", "1") == bytearray()


def test_a_misuse_result_raises_misuse_error(library):
    # What the library answers to a NULL record; the package itself never passes one.
    with pytest.raises(vornax21.MisuseError, match="VORNAX21 refused the call as a misuse"):
        library._invoke("VORNAX21", None, None, None)
    with pytest.raises(vornax21.MisuseError, match="VORNAX21_batch"):
        library._invoke("VORNAX21_batch", None, 1, 500, None, None)


@pytest.mark.parametrize("change, factor, message", [
    ({"adjustment_factor": None}, None,
     "adjustment_factor: missing: the request must give its adjustment_factor (or factor supplies one)"),
    ({"adjustment_factor": "0.5"}, "1", "adjustment_factor: the request gives 0.5000 and factor gives 1.0000; "
                                        "give one of them"),
    ({"adjustment_factor": {"raw": "1x0000"}}, "1", 'adjustment_factor: the request gives {"raw":"1x0000"} and '
                                                    'factor gives 1.0000; give one of them'),
    ({"adjustment_factor": None}, "1.00001", "adjustment_factor: factor: more than 4 decimals"),
    ({"adjustment_factor": None}, Decimal("-1"), "adjustment_factor: factor: a sign: adjustment_factor is never negative"),
])
def test_calculate_refuses_a_missing_or_contradicted_factor(library, typical, change, factor, message):
    request = {k: v for k, v in dict(typical, **change).items() if v is not None}
    for answer in (vornax21.calculate, vornax21.explain):
        with pytest.raises(vornax21.RequestError) as caught:
            answer(request, factor=factor, library=library)
        assert str(caught.value) == message
        assert caught.value.kind == ("missing_field" if "missing" in message else "bad_value")


def test_a_factor_is_a_string_or_a_decimal(library, typical):
    with pytest.raises(TypeError, match="factor must be a decimal string"):
        vornax21.calculate(typical, factor=1, library=library)


@pytest.mark.parametrize("change, factor", [
    ({"adjustment_factor": None}, "1"),  # the argument supplies it
    ({"adjustment_factor": None}, Decimal("1.0000")),
    ({}, "1.0"),  # the same factor twice
    ({"adjustment_factor": {"hex": b"010000".hex()}}, None),
    ({"adjustment_factor": None, "adjustment_hex": (b" " * 13 + b"010000").hex()}, None),
])
def test_calculate_takes_the_factor_from_the_request_or_the_argument(library, typical, change, factor):
    request = {k: v for k, v in dict(typical, **change).items() if v is not None}
    assert vornax21.calculate(request, factor=factor, library=library)["total_amount"] == "1458.82"


def test_an_explicit_path_comes_before_the_environment(library, monkeypatch):
    monkeypatch.setenv(vornax21.ENVIRONMENT_VARIABLE, "/nonexistent/libvornax21.so.1")
    assert vornax21.load(library.path).version() == library.version()
    with pytest.raises(vornax21.LibraryNotFound, match=r"/nonexistent/libvornax21.so.1 \(VORNAX21_LIBRARY\)"):
        vornax21.Library()


def test_a_library_without_the_entries_is_not_taken_for_it(library):
    other = ctypes.util.find_library("m")
    assert other is not None
    with pytest.raises(vornax21.LibraryNotFound, match=f"{other} is not the vornax21 library.*no entry VORNAX21$"):
        vornax21.Library(other)
    with pytest.raises(vornax21.LibraryNotFound,
                       match=f"{other} is not the vornax21 JSON library.*no entry VORNAX21_json_calc$"):
        vornax21.Library(library.path, other)
    with pytest.raises(vornax21.LibraryNotFound,
                       match=r"/nonexistent/libvornax21_json.so.1 \(the path given\)"):
        vornax21.load(json_path="/nonexistent/libvornax21_json.so.1")


def test_without_path_or_environment_the_loader_is_asked(monkeypatch):
    monkeypatch.delenv(vornax21.ENVIRONMENT_VARIABLE, raising=False)
    # A source tree carries no copy.
    assert not os.path.exists(vornax21.library.BUNDLED) and not os.path.exists(vornax21.library.JSON_BUNDLED)
    try:
        found = vornax21.Library()
    except vornax21.LibraryNotFound as e:
        assert "give its path, or set VORNAX21_LIBRARY" in str(e)
    else:
        assert found.version() == vornax21.__version__

"""The package against the shared library."""
import os

import pytest

import vornax21
from vornax21 import _layout as L

RESULT = L.CALC_SIZE + L.VERSION_SIZE  # a reference result: the CalcRecord and the VersionBlock


def test_typical_request(library, typical):
    assert library.calculate(typical) == {
        "return_code": "08",
        "return_code_meaning": "code-table entry route, variant C: excess granted",
        "version_id": "C2010.6",
        "line_count_1_3": "12", "line_count_total": "12",
        "excess_amount": "766.05", "total_amount": "1458.82", "flat_amount": "0.00",
        "entry_amounts": ["399.88", "292.89", "0.00", "0.00", "0.00", "0.00"],
        "line_amounts": ["600.00", "2600.00", "0.00", "0.00", "0.00", "0.00"],
        "line_counts": ["4", "8", "0", "0", "0", "0"],
    }


def test_header_package_and_library_versions_agree(library):
    major, minor, patch = (int(p) for p in vornax21.__version__.split("."))
    assert library.version() == vornax21.__version__
    assert library.version_number() == major * 10000 + minor * 100 + patch


def test_calculate_reproduces_reference_results_from_raw_bytes(library, conformance):
    for number, (case, expected) in enumerate(conformance[:500], start=1):
        request = {"record_hex": case[:L.CALC_SIZE].hex(), "adjustment_hex": case[RESULT:].hex()}
        assert library.calculate(request) == vornax21.decode_result(expected[:L.CALC_SIZE], expected[L.CALC_SIZE:]), \
            f"case {number}"


def test_batch_makes_one_call_per_buffer_and_matches_every_reference_result(library, conformance, monkeypatch):
    assert len(conformance) == 10000
    # The library reads only the factor of the AdjustmentBlock, so cases with
    # the same factor share one batch.
    factor = L.adjustment_field("adjustment_factor")
    groups = {}
    for number, (case, expected) in enumerate(conformance, start=1):
        groups.setdefault(case[RESULT + factor.offset:RESULT + factor.offset + factor.width], []).append(number)
    calls = []
    native = library._batch
    monkeypatch.setattr(library, "_batch", lambda *args: calls.append(args[1]) or native(*args))
    for numbers in groups.values():
        first = conformance[numbers[0] - 1][0]
        buffer = b"".join(conformance[n - 1][0][:L.CALC_SIZE] for n in numbers)
        out = vornax21.batch(buffer, first[RESULT:], library=library)
        for k, n in enumerate(numbers):
            assert out[k * L.CALC_SIZE:(k + 1) * L.CALC_SIZE] == conformance[n - 1][1][:L.CALC_SIZE], f"case {n}"
    assert calls == [len(numbers) for numbers in groups.values()]


def test_batch_over_newline_framed_records_leaves_the_newlines(library, typical):
    calc, _ = vornax21.encode_request(typical)
    framed = bytearray(bytes(calc) + b"\n" + bytes(calc) + b"\n" + bytes(calc))  # the last without its newline
    version = bytearray(b"*" * L.VERSION_SIZE)
    out = library.batch(framed, "1.0000", stride=L.CALC_SIZE + 1, version=version)
    assert out is framed and len(out) == 3 * L.CALC_SIZE + 2
    assert out[L.CALC_SIZE::L.CALC_SIZE + 1] == b"\n\n"
    results = [vornax21.decode_result(out[k:k + L.CALC_SIZE], version) for k in range(0, len(out), L.CALC_SIZE + 1)]
    assert results == [library.calculate(typical)] * 3
    assert version == b"*" * 15 + b"C2010.6"


def test_batch_of_bytes_returns_a_new_buffer(library, typical):
    calc, _ = vornax21.encode_request(typical)
    original = bytes(calc)
    out = library.batch(original, "1.0000")
    assert isinstance(out, bytearray) and out != original
    assert vornax21.decode_result(out, b" " * 15 + b"C2010.6")["total_amount"] == "1458.82"


@pytest.mark.parametrize("records, adjustment, stride, message", [
    (b" " * 500, "1", 499, "stride must be at least 500, not 499"),
    (b" " * 1499, "1", 500, "499 bytes after record 2 are not a whole record of 500 bytes"),
    (b" " * 500, b" " * 18, 500, "an AdjustmentBlock has 19 bytes, not 18"),
])
def test_batch_refuses_a_malformed_buffer(library, records, adjustment, stride, message):
    with pytest.raises(ValueError) as caught:
        library.batch(records, adjustment, stride)
    assert str(caught.value) == message


def test_batch_refuses_a_bad_factor_by_name(library):
    with pytest.raises(vornax21.RequestError, match="adjustment_factor: more than 4 decimals"):
        library.batch(b" " * 500, "1.00001")


def test_an_empty_batch_makes_no_call(library, monkeypatch):
    monkeypatch.setattr(library, "_batch", None)
    assert library.batch(b"", "1") == bytearray()


def test_an_explicit_path_comes_before_the_environment(library, monkeypatch):
    monkeypatch.setenv(vornax21.ENVIRONMENT_VARIABLE, "/nonexistent/libvornax21.so.1")
    assert vornax21.load(library.path).version() == vornax21.__version__
    with pytest.raises(vornax21.LibraryNotFound, match=r"/nonexistent/libvornax21.so.1 \(VORNAX21_LIBRARY\)"):
        vornax21.Library()


def test_without_path_or_environment_the_loader_is_asked(monkeypatch):
    monkeypatch.delenv(vornax21.ENVIRONMENT_VARIABLE, raising=False)
    try:
        found = vornax21.Library()
    except vornax21.LibraryNotFound as e:
        assert "give its path, or set VORNAX21_LIBRARY" in str(e)
    else:
        assert found.version() == vornax21.__version__

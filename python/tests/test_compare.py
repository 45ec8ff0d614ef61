"""vornax21.compare (the command line's comparison) and vornax21.read_results
(a result file as a DataFrame), on result files made from the reference
vectors' returned records."""
import decimal
import json
import os
import subprocess
import sys

import pytest

import vornax21

RECORDS = 50


@pytest.fixture
def results(conformance, layout):
    """The first RECORDS returned CalcRecords, back to back."""
    return b"".join(expected[:layout.calc_size] for _, expected in conformance[:RECORDS])


def cent_more(records: bytes, index: int, layout) -> bytes:
    """The records with total_amount of record `index` (from 0) one cent higher."""
    f = layout.calc_field("total_amount")
    start = index * layout.calc_size + f.offset
    value = int(records[start:start + f.width]) + 1
    return records[:start] + str(value).zfill(f.width).encode() + records[start + f.width:]


def newline_framed(records: bytes, size: int) -> bytes:
    return b"".join(records[k:k + size] + b"\n" for k in range(0, len(records), size))


@pytest.fixture
def pair(tmp_path, results, layout):
    """EXPECTED and ACTUAL paths: ACTUAL one cent higher in record 4, and newline-framed."""
    expected, actual = tmp_path / "expected.bin", tmp_path / "actual.bin"
    expected.write_bytes(results)
    actual.write_bytes(newline_framed(cent_more(results, 3, layout), layout.calc_size))
    return expected, actual


@pytest.mark.cli
def test_compare_gives_the_command_lines_report(pair, cli, tmp_path):
    expected, actual = pair
    report = vornax21.compare(expected, actual, cli=cli, examples=1)
    command = subprocess.run([cli, "compare", "--json", "--examples", "1", str(expected), str(actual)],
                             capture_output=True, check=False)
    assert command.returncode == 1
    assert report == json.loads(command.stdout)
    documented = ["records", "identical", "differing", "inputs_differ", "within_tolerance", "extra_expected",
                  "extra_actual", "fields", "return_codes", "amounts", "examples"]
    assert [key for key in report if key in documented] == documented
    assert (report["records"], report["identical"], report["differing"]) == (RECORDS, RECORDS - 1, 1)
    assert report["amounts"]["total_amount"]["sum"] == "0.01"
    assert report["examples"][0]["record"] == 4

    within = vornax21.compare(expected, actual, cli=cli, tolerance={"total_amount": decimal.Decimal("0.01")},
                              html=tmp_path / "report.html", differences=tmp_path / "all.jsonl")
    assert (within["differing"], within["within_tolerance"]) == (0, 1)
    assert (tmp_path / "report.html").read_text().startswith("<!DOCTYPE html>")
    assert (tmp_path / "all.jsonl").read_text() == ""


@pytest.mark.cli
def test_compare_takes_paths_that_begin_with_a_dash(pair, cli, tmp_path, monkeypatch):
    expected, actual = pair
    monkeypatch.chdir(tmp_path)
    os.rename(expected, "-expected.bin")
    os.rename(actual, "--actual.bin")
    report = vornax21.compare("-expected.bin", "--actual.bin", cli=cli, html="-report.html",
                              tolerance="total_amount=0.01")
    assert (report["records"], report["differing"], report["within_tolerance"]) == (RECORDS, 0, 1)
    assert (tmp_path / "-report.html").read_text().startswith("<!DOCTYPE html>")


@pytest.mark.cli
def test_compare_raises_when_the_files_cannot_be_compared(pair, cli, tmp_path):
    expected, actual = pair
    short = tmp_path / "short.bin"
    short.write_bytes(expected.read_bytes()[:-7])
    with pytest.raises(vornax21.CompareError) as refused:
        vornax21.compare(expected, short, cli=cli)
    assert refused.value.status == 2
    assert refused.value.detail.startswith(f"{short}: not a file of whole records: no framing fits at offset")
    with pytest.raises(TypeError, match="unknown options: examplez"):
        vornax21.compare(expected, actual, cli=cli, examplez=3)
    with pytest.raises(TypeError, match="not float"):
        vornax21.compare(expected, actual, cli=cli, tolerance={"total_amount": 0.01})


# Options the command line refuses: the message names compare()'s keyword,
# never the command line's option, and does not point to its --help.
@pytest.mark.cli
@pytest.mark.parametrize("options, keyword", [
    ({"explain": True}, "explain requires factor"),
    ({"examples": "abc"}, "examples"),
    ({"max_differing": "abc"}, "max_differing"),
    ({"framing": "nope"}, "framing"),
    ({"tolerance": {"no_such_field": "1"}}, "tolerance no_such_field=1"),
], ids=lambda v: str(v)[:30])
def test_compare_refuses_options_in_its_own_terms(pair, cli, options, keyword):
    with pytest.raises(vornax21.CompareError) as refused:
        vornax21.compare(*pair, cli=cli, **options)
    assert refused.value.status == 2
    assert keyword in refused.value.detail
    assert "--" not in refused.value.detail and "help" not in refused.value.detail
    assert "\n" not in refused.value.detail


@pytest.mark.parametrize("command, status", [("/bin/true", 0), ("/bin/false", 1)])
def test_a_command_that_gives_no_report_is_a_compare_error(pair, command, status):
    with pytest.raises(vornax21.CompareError) as refused:
        vornax21.compare(*pair, cli=command)
    assert refused.value.status == status
    assert refused.value.detail == f"{command} gave no report: it printed nothing and ended with status {status}"


def test_read_results_gives_a_column_per_field_with_exact_values(pair, library, layout, results):
    expected, actual = pair
    frame = vornax21.read_results(expected)
    assert frame.index.name == "record" and list(frame.index) == list(range(1, RECORDS + 1))
    assert frame.columns[0] == "type_code" and "line_table[6].line_amount" in frame.columns
    assert not [c for c in frame.columns if "unused" in c or "spare" in c]
    # Every record's result fields as the package's own decoding gives them.
    for number in (1, 17, RECORDS):
        record = results[(number - 1) * layout.calc_size:number * layout.calc_size]
        result = vornax21.decode_result(record, b" " * layout.version_size, library)
        row = frame.loc[number]
        assert isinstance(row["total_amount"], decimal.Decimal)
        assert str(row["total_amount"]) == result["total_amount"]
        assert [str(row[f"line_table[{k}].line_amount"]) for k in range(1, 7)] == result["line_amounts"]
        assert row["return_code"] == result["return_code"]
    assert str(frame["line_count_total"].dtype) == "Int64" and int(frame["line_count_total"].iloc[0]) >= 0
    # Request fields that are not digits are missing: NaN amounts and <NA> counts.
    weights = frame["code_table[1].entry_weight"]
    assert any(isinstance(v, decimal.Decimal) and v.is_nan() for v in weights)
    assert weights.isna().sum() == sum(1 for v in weights if v.is_nan())

    # The framing is detected; the differences of the two frames are compare's.
    new = vornax21.read_results(actual)
    differences = new["total_amount"] - frame["total_amount"]
    assert differences.sum() == decimal.Decimal("0.01")
    assert list(differences[differences != 0].index) == [4]


def test_an_amount_that_is_not_digits_still_subtracts(tmp_path, results, layout):
    # The README's comparison of two runs, where the new run left bytes that
    # are not digits in record 2's total_amount and in record 3's line_count_total.
    amount, count = layout.calc_field("total_amount"), layout.calc_field("line_count_total")
    new = bytearray(cent_more(results, 0, layout))
    new[layout.calc_size + amount.offset:layout.calc_size + amount.offset + amount.width] = b"12 4x".ljust(9)
    new[2 * layout.calc_size + count.offset:2 * layout.calc_size + count.offset + count.width] = b"\x00" * 5
    (tmp_path / "old.bin").write_bytes(results)
    (tmp_path / "new.bin").write_bytes(new)
    old, new = vornax21.read_results(tmp_path / "old.bin"), vornax21.read_results(tmp_path / "new.bin")

    moved = new["total_amount"] - old["total_amount"]
    assert list(new[moved != 0].index) == [1, 2]
    assert moved.sum() == decimal.Decimal("0.01")  # the NaN is left out
    assert list(moved[moved.isna()].index) == [2] and new.loc[2, "total_amount"].is_nan()
    assert new[moved != 0].groupby("return_code").size().sum() == 2
    counts = new["line_count_total"] - old["line_count_total"]
    assert list(counts[counts.isna()].index) == [3] and counts.sum() == 0


@pytest.mark.parametrize("data, framing, message", [
    (b"", None, None),
    (b" " * 499, None, "partial.bin: not a file of whole records: no framing fits at offset 0"),
    (b" " * 500 + b"\n" + b" " * 500, "newline", "partial.bin: record 2 at offset 501 is short: 500 of 501 bytes"),
    ((b" " * 500 + b"\n") * 2, "fixed", "partial.bin: record 3 at offset 1000 is short: 2 of 500 bytes (500-byte "
                                        "records back to back); the bytes are whole records of the newline framing: "
                                        "give framing='newline'"),
    (b" " * 500, "lines", "framing must be fixed, newline or crlf, not 'lines'"),
], ids=["empty", "short", "newline", "fixed", "unknown"])
def test_read_results_refuses_what_is_not_whole_records(tmp_path, data, framing, message):
    partial = tmp_path / "partial.bin"
    partial.write_bytes(data)
    if message is None:
        frame = vornax21.read_results(partial, framing=framing)
        assert len(frame) == 0 and "total_amount" in frame.columns
        return
    with pytest.raises(ValueError) as refused:
        vornax21.read_results(partial, framing=framing)
    assert str(refused.value).startswith(message.replace("partial.bin", str(partial)))


def test_read_results_says_how_to_get_pandas(monkeypatch, pair):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match=r"python3-pandas in a virtual environment made with --system-site-packages"):
        vornax21.read_results(pair[0])

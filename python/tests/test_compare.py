"""vornax21.compare (the command line's comparison) and vornax21.read_results
(a result file as a DataFrame), on result files made from the reference
vectors' returned records."""
import decimal
import json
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
    assert list(report) == ["headline", "warnings", "records", "identical", "differing", "inputs_differ", "within_tolerance",
                            "extra_expected", "extra_actual", "fields", "return_codes", "amounts", "examples"]
    assert (report["records"], report["identical"], report["differing"]) == (RECORDS, RECORDS - 1, 1)
    assert report["amounts"]["total_amount"]["sum"] == "0.01"
    assert report["examples"][0]["record"] == 4

    within = vornax21.compare(expected, actual, cli=cli, tolerance={"total_amount": decimal.Decimal("0.01")},
                              html=tmp_path / "report.html", differences=tmp_path / "all.jsonl")
    assert (within["differing"], within["within_tolerance"]) == (0, 1)
    assert (tmp_path / "report.html").read_text().startswith("<!DOCTYPE html>")
    assert (tmp_path / "all.jsonl").read_text() == ""


@pytest.mark.cli
def test_compare_raises_when_the_files_cannot_be_compared(pair, cli, tmp_path):
    expected, actual = pair
    short = tmp_path / "short.bin"
    short.write_bytes(expected.read_bytes()[:-7])
    with pytest.raises(vornax21.CompareError) as refused:
        vornax21.compare(expected, short, cli=cli)
    assert refused.value.status == 2
    assert "short.bin: not a file of whole records: no framing fits at offset" in refused.value.detail
    with pytest.raises(vornax21.CompareError, match="--explain requires --factor"):
        vornax21.compare(expected, actual, cli=cli, explain=True)
    with pytest.raises(TypeError, match="unknown options: examplez"):
        vornax21.compare(expected, actual, cli=cli, examplez=3)
    with pytest.raises(TypeError, match="not float"):
        vornax21.compare(expected, actual, cli=cli, tolerance={"total_amount": 0.01})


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
    assert all(isinstance(v, int) for v in frame["line_count_total"])
    # Request fields that are not digits keep their bytes, as the JSON forms give them.
    assert any(isinstance(v, dict) and set(v) <= {"raw", "hex"} for v in frame["code_table[1].entry_weight"])

    # The framing is detected; the differences of the two frames are compare's.
    new = vornax21.read_results(actual)
    differences = new["total_amount"] - frame["total_amount"]
    assert differences.sum() == decimal.Decimal("0.01")
    assert list(differences[differences != 0].index) == [4]


def test_read_results_refuses_what_is_not_whole_records(tmp_path, results):
    partial = tmp_path / "partial.bin"
    partial.write_bytes(results[:-1])
    with pytest.raises(ValueError, match="partial.bin: not a file of whole records"):
        vornax21.read_results(partial)
    with pytest.raises(ValueError, match=r"not whole records of 501 bytes \(newline\)"):
        vornax21.read_results(partial, framing="newline")


def test_read_results_says_how_to_get_pandas(monkeypatch, pair):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match=r"pip install vornax21\[pandas\]"):
        vornax21.read_results(pair[0])

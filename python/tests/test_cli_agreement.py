"""The package and the vornax21 command line read the same request files and
give the same results, sheets and refusals; `python -m vornax21 calc` and
`explain` print the very bytes of `vornax21 calc --json` and `explain --json`
and exit as the command line does."""
import glob
import json
import os
import subprocess
import sys

import pytest

import vornax21
from conftest import EXAMPLE_REQUESTS, PYTHON_DIR, run_module
from test_codec import REFUSED

pytestmark = pytest.mark.cli

EXAMPLES = sorted(p for p in glob.glob(os.path.join(EXAMPLE_REQUESTS, "*.json")) if not p.endswith(".result.json"))


def cli_calc(cli, request):
    done = subprocess.run([cli, "calc", "--json", "-"], input=json.dumps(request).encode("utf-8"),
                          capture_output=True, check=False)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def test_same_results(cli, library, conformance, typical):
    size = library.layout.calc_size + library.layout.version_size
    requests = [typical, dict(typical, option_count=5, type_code="\u00e9", flat_amount={"raw": "12 4x"})]
    requests += [{"record_hex": case[:500].hex(), "adjustment_hex": case[size:].hex()}
                 for case, _ in conformance[:100]]
    for number, request in enumerate(requests):
        status, out, err = cli_calc(cli, request)
        assert status == 0, f"request {number}: {err}"
        assert json.loads(out) == library.calculate(request), f"request {number}"


@pytest.mark.parametrize("path", EXAMPLES, ids=os.path.basename)
def test_every_example_gives_the_command_lines_result_and_sheet(cli, library, path):
    with open(path, encoding="utf-8") as f:
        request = json.load(f)
    for command, answer in (("calc", library.calculate), ("explain", library.explain)):
        expected = subprocess.run([cli, command, "--json", path], capture_output=True, check=True).stdout
        assert answer(request) == json.loads(expected), command
        done = run_module(command, path)
        assert (done.returncode, done.stderr) == (0, b""), command
        assert done.stdout == expected, command


def test_refusals_are_the_command_lines_error_objects(cli, library, tmp_path):
    # The command line's error objects, one line each, from one run of
    # batch --jsonl --keep-going.
    requests, answers = tmp_path / "refused.jsonl", tmp_path / "answers.jsonl"
    requests.write_text("".join(json.dumps(r) + "\n" for r, _ in REFUSED), encoding="utf-8")
    done = subprocess.run([cli, "batch", "--jsonl", "--keep-going", "--factor", "1", "-q", str(requests), str(answers)],
                          capture_output=True, check=False)
    assert done.returncode == 1, done.stderr
    expected = [json.loads(line) for line in answers.read_text(encoding="utf-8").splitlines()]
    assert len(expected) == len(REFUSED)
    for (request, message), error in zip(REFUSED, expected):
        with pytest.raises(vornax21.RequestError) as caught:
            library.calculate(request, factor="1")
        assert str(caught.value) == message
        assert dict(caught.value.error_object(), line=error["line"]) == error


def test_decode_record_gives_what_decode_prints(cli, library, conformance, tmp_path):
    size = library.layout.calc_size
    records = [case[:size] for case, _ in conformance[:200]] + [expected[:size] for _, expected in conformance[:200]]
    path = tmp_path / "records.bin"
    path.write_bytes(b"".join(records))
    printed = subprocess.run([cli, "decode", "--jsonl", str(path)], capture_output=True, check=True).stdout
    assert [json.loads(line) for line in printed.splitlines()] == [library.decode(r) for r in records]


# Texts the module and the command line refuse alike: the JSON requests of
# REFUSED, and texts that are no request at all.
REFUSED_TEXTS = [json.dumps(r).encode("utf-8") for r, _ in REFUSED] + [
    b'{"code_table": [{}, {"entry_code": "A", "entry_code": "B"}]}',
    b'{"flat_amount": {"raw": "12345", "raw": "54321"}}',
    b'{"flat_amount": NaN}',
    b'{"flat_amount": "1",}',
    b"  \n",
    b'{"type_code": "\xff"}',
    b"[1]",
    b'{"code_table": [{"entry_code": ' + b"[" * 100000,  # far deeper than any reader takes
    b'{"type_code": "' + b" " * (1 << 20) + b'"}',  # longer than any reader takes
]


@pytest.mark.parametrize("command", ["calc", "explain"])
def test_the_module_refuses_what_the_command_line_refuses(cli, command):
    for text in REFUSED_TEXTS:
        expected = subprocess.run([cli, command, "--json", "--factor", "1", "-"], input=text, capture_output=True,
                                  check=False)
        done = run_module(command, "--factor", "1", "-", stdin=text)
        assert expected.returncode == 1, text[:60]
        assert (done.returncode, done.stdout, done.stderr) == (1, b"", expected.stderr), text[:60]


def test_the_module_reads_stdin_and_takes_a_factor(typical):
    del typical["adjustment_factor"]
    text = json.dumps(typical).encode("utf-8")
    done = run_module("calc", "--factor", "1.0000", "-", stdin=text)
    assert done.returncode == 0 and json.loads(done.stdout)["total_amount"] == "1458.82"
    done = run_module("calc", "-", stdin=text)
    assert done.returncode == 1
    # The library's JSON forms call the factor given aside "factor" (the
    # command line says "--factor"): the one difference in their messages.
    assert done.stderr.decode() == ("vornax21: stdin: adjustment_factor: missing: the request must give its "
                                    "adjustment_factor (or factor supplies one)\n")


@pytest.mark.parametrize("args, message", [
    (["calc", "/nonexistent/request.json"],
     "vornax21: cannot read /nonexistent/request.json: No such file or directory"),
    (["calc"], "vornax21: the following arguments are required: REQUEST"),
    (["explain", "--factor", "abc", "-"],
     'vornax21: --factor: "abc" is not a decimal (digits, optionally a point and more digits)'),
    (["calc", "--factor", "1.00001", "-"], "vornax21: --factor: more than 4 decimals"),
    (["calc", "-", "--jobs"], "vornax21: unrecognized arguments: --jobs"),
    (["decode", "records.bin"], "vornax21: argument COMMAND: invalid choice: 'decode' (choose from 'calc', 'explain')"),
    ([], "vornax21: a command is required (calc or explain)"),
])
def test_the_module_cannot_run_as_asked(args, message):
    done = run_module(*args)
    assert done.returncode == 2 and done.stdout == b""
    assert done.stderr.decode().splitlines()[-1] == message


def test_the_module_ends_quietly_on_a_closed_pipe():
    read, write = os.pipe()
    os.close(read)
    try:
        done = subprocess.run([sys.executable, "-m", "vornax21", "explain", EXAMPLES[0]], stdout=write,
                              stderr=subprocess.PIPE, cwd=PYTHON_DIR, check=False)
    finally:
        os.close(write)
    assert (done.returncode, done.stderr) == (-13, b"")  # SIGPIPE, as a program in a pipeline ends


def test_the_module_reports_a_failed_write():
    with open("/dev/full", "wb") as full:
        done = subprocess.run([sys.executable, "-m", "vornax21", "calc", EXAMPLES[0]], stdout=full,
                              stderr=subprocess.PIPE, cwd=PYTHON_DIR, check=False)
    assert done.returncode == 2
    assert done.stderr.decode() == "vornax21: cannot write standard output: No space left on device\n"

"""The package and the vornax21 command line read the same request files and
give the same results and the same refusals; `python -m vornax21 calc`
prints the very bytes of `vornax21 calc --json`."""
import glob
import json
import os
import subprocess
import sys

import pytest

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


@pytest.mark.parametrize("request_dict, message", REFUSED, ids=lambda v: repr(v)[:40])
def test_same_refusals(cli, request_dict, message):
    status, _, err = cli_calc(cli, dict(request_dict, adjustment_factor="1"))
    assert status == 1
    assert err.strip().endswith(message)


@pytest.mark.parametrize("path", EXAMPLES, ids=os.path.basename)
def test_the_module_prints_what_the_command_line_prints(cli, path):
    expected = subprocess.run([cli, "calc", "--json", path], capture_output=True, check=True).stdout
    done = run_module("calc", path)
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == expected


def test_the_module_reads_stdin_and_takes_a_factor(typical):
    del typical["adjustment_factor"]
    text = json.dumps(typical).encode("utf-8")
    done = run_module("calc", "--factor", "1.0000", "-", stdin=text)
    assert done.returncode == 0 and json.loads(done.stdout)["total_amount"] == "1458.82"
    done = run_module("calc", "-", stdin=text)
    assert done.returncode == 1
    assert done.stderr.decode() == ("vornax21: stdin: adjustment_factor: missing: the request must give its "
                                    "adjustment_factor (or --factor supplies one)\n")


@pytest.mark.parametrize("text, message", [
    (b'{"code_table": [{}, {"entry_code": "A", "entry_code": "B"}]}', "code_table[2].entry_code: given more than once"),
    (b'{"flat_amount": {"raw": "12345", "raw": "54321"}}', 'flat_amount: "raw" given more than once'),
    (b'{"flat_amount": NaN}', "request: not valid JSON: NaN is not a JSON value"),
    (b'{"flat_amount": "1",}', "request: not valid JSON: expecting property name enclosed in double quotes "
                               "at line 1, column 21"),
    (b"  \n", "request: no JSON value: the text is empty"),
    (b'{"type_code": "\xff"}', "request: not valid UTF-8 at byte 15"),
])
def test_the_module_refuses_json_it_cannot_take(text, message):
    done = run_module("calc", "--factor", "1", "-", stdin=text)
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr.decode() == f"vornax21: stdin: {message}\n"


@pytest.mark.parametrize("args, message", [
    (["calc", "/nonexistent/request.json"],
     "vornax21: cannot read /nonexistent/request.json: No such file or directory"),
    (["explain", "request.json"], "vornax21: explain needs the calculation's trace, which the library does not "
                                  "export; use the vornax21 command line: vornax21 explain REQUEST"),
    (["calc"], "vornax21: the following arguments are required: REQUEST"),
])
def test_the_module_cannot_run_as_asked(args, message):
    done = run_module(*args)
    assert done.returncode == 2 and done.stdout == b""
    assert done.stderr.decode().splitlines()[-1] == message


def test_the_module_reports_a_failed_write():
    with open("/dev/full", "wb") as full:
        done = subprocess.run([sys.executable, "-m", "vornax21", "calc", EXAMPLES[0]], stdout=full,
                              stderr=subprocess.PIPE, cwd=PYTHON_DIR, check=False)
    assert done.returncode == 2
    assert done.stderr.decode() == "vornax21: cannot write standard output: No space left on device\n"

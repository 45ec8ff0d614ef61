"""The package and the vornax21 command line read the same request files and
give the same results and the same refusals. Runs when $VORNAX21_CLI names
the command line."""
import json
import os
import subprocess

import pytest

import vornax21
from test_codec import REFUSED
from vornax21 import _layout as L

CLI = os.environ.get("VORNAX21_CLI")
pytestmark = pytest.mark.skipif(not CLI, reason="VORNAX21_CLI is not set")

RESULT = L.CALC_SIZE + L.VERSION_SIZE


def cli_calc(request):
    done = subprocess.run([CLI, "calc", "--json", "-"], input=json.dumps(request).encode("utf-8"),
                          capture_output=True, check=False)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def test_same_results(library, conformance, typical):
    requests = [typical, {}, dict(typical, option_count=5, type_code="\u00e9", flat_amount={"raw": "12 4x"})]
    requests += [{"record_hex": case[:L.CALC_SIZE].hex(), "adjustment_hex": case[RESULT:].hex()}
                 for case, _ in conformance[:100]]
    for number, request in enumerate(requests):
        status, out, err = cli_calc(request)
        assert status == 0, f"request {number}: {err}"
        assert json.loads(out) == library.calculate(request), f"request {number}"


@pytest.mark.parametrize("request_dict, message", REFUSED, ids=lambda v: repr(v)[:40])
def test_same_refusals(request_dict, message):
    status, _, err = cli_calc(request_dict)
    assert status == 1
    assert err.strip().endswith(message)

import json
import os

import pytest

import vornax21
from vornax21 import _layout as L

HERE = os.path.dirname(os.path.abspath(__file__))
CONFORMANCE = os.environ.get("VORNAX21_CONFORMANCE_DATA",
                             os.path.join(HERE, os.pardir, os.pardir, "tests", "data", "conformance"))

TYPICAL_REQUEST = os.path.join(HERE, os.pardir, os.pardir, "examples", "hosts", "python", "typical_request.json")


@pytest.fixture(scope="session")
def library():
    """The library named by $VORNAX21_LIBRARY, or found by the loader."""
    return vornax21.load()


@pytest.fixture
def typical():
    """The typical request: type "329", two code entries, line counts adding up to 12."""
    with open(TYPICAL_REQUEST, encoding="utf-8") as f:
        return json.load(f)


@pytest.fixture(scope="session")
def conformance():
    """(case, expected) byte pairs of the reference vectors: the CalcRecord,
    VersionBlock and AdjustmentBlock as sent; the CalcRecord and VersionBlock
    as returned."""
    case = L.CALC_SIZE + L.VERSION_SIZE + L.ADJUSTMENT_SIZE
    result = L.CALC_SIZE + L.VERSION_SIZE
    with open(os.path.join(CONFORMANCE, "cases.bin"), "rb") as f:
        cases = f.read()
    with open(os.path.join(CONFORMANCE, "expected.bin"), "rb") as f:
        expected = f.read()
    return [(cases[i:i + case], expected[j:j + result])
            for i, j in zip(range(0, len(cases), case), range(0, len(expected), result))]

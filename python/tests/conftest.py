import json
import os

import pytest

import vornax21
from vornax21 import _layout as L

HERE = os.path.dirname(os.path.abspath(__file__))
CONFORMANCE = os.environ.get("VORNAX21_CONFORMANCE_DATA",
                             os.path.join(HERE, os.pardir, os.pardir, "tests", "data", "conformance"))

TYPICAL_REQUEST = json.loads("""{
  "type_code": "329", "option_flag": "N", "option_count": "000", "rate_indicator": "0",
  "start_date": "20240101", "end_date": "20240131",
  "code_table": [
    {"entry_code": "A0001", "group_code": "1000S", "entry_count": 10, "entry_weight": "1.0000"},
    {"entry_code": "A0002", "group_code": "2000T", "entry_count": "005", "entry_weight": "1.25"}
  ],
  "line_table": [
    {"line_code": "L001", "line_count": 4, "line_unit_amount": "150.00"},
    {"line_code": "L002", "line_count": 8, "line_unit_amount": "325"}
  ],
  "flat_amount": "0.00", "flat_suppress_class": " ", "flat_suppress_flag": " ",
  "limit_used_amount": "0.00", "limit_amount": "0.000",
  "adjustment_factor": "1.0000"
}""")


@pytest.fixture(scope="session")
def library():
    """The library named by $VORNAX21_LIBRARY, or found by the loader."""
    return vornax21.load()


@pytest.fixture
def typical():
    return json.loads(json.dumps(TYPICAL_REQUEST))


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

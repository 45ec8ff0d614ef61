"""vornax21: the fixed-point amount calculation library from Python (ctypes).

    import vornax21
    result = vornax21.calculate({"type_code": "329", ..., "adjustment_factor": "1.0000"})
    result["return_code"], result["total_amount"]      # "08", "1458.82"

Requests, results and calculation sheets are the JSON formats of the
vornax21 command line, read and written by the same code (the library
libvornax21_json): decimals are strings (or decimal.Decimal), counts are ints
or digit strings, never floats. The record layout, the return codes and the
version come from the loaded library itself, which is loaded on first use
(see load()). vornax21.dask runs batches on a Dask cluster.

__version__, CALC_SIZE, VERSION_SIZE, ADJUSTMENT_SIZE, CALC_VERSION_ID and
RETURN_CODES are those of the default library, load().
"""
from typing import Any

from .compare import CompareError, compare
from .errors import LibraryNotFound, MisuseError, RecordsError, RequestError
from .library import (ENVIRONMENT_VARIABLE, FRAMINGS, JSON_ENVIRONMENT_VARIABLE, Library, batch, calculate,
                      decode_record, decode_result, encode_request, explain, framing, load)
from .results import read_results

__all__ = [
    "ADJUSTMENT_SIZE", "CALC_SIZE", "CALC_VERSION_ID", "ENVIRONMENT_VARIABLE", "FRAMINGS", "JSON_ENVIRONMENT_VARIABLE",
    "RETURN_CODES", "VERSION_SIZE", "CompareError", "Library", "LibraryNotFound", "MisuseError", "RecordsError",
    "RequestError", "batch", "calculate", "compare", "decode_record", "decode_result", "encode_request", "explain",
    "framing", "load", "read_results", "__version__",
]

# What the default library tells, read when first asked for.
_FROM_LIBRARY = {
    "__version__": lambda library: library.version(),
    "CALC_SIZE": lambda library: library.layout.calc_size,
    "VERSION_SIZE": lambda library: library.layout.version_size,
    "ADJUSTMENT_SIZE": lambda library: library.layout.adjustment_size,
    "CALC_VERSION_ID": lambda library: library.layout.calc_version_id,
    "RETURN_CODES": lambda library: dict(library.layout.return_codes),
}


def __getattr__(name: str) -> Any:
    if name in _FROM_LIBRARY:
        return _FROM_LIBRARY[name](load())
    raise AttributeError(f"module 'vornax21' has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(_FROM_LIBRARY))

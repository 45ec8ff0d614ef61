"""vornax21: the fixed-point amount calculation library from Python (ctypes).

    import vornax21
    result = vornax21.calculate({"type_code": "329", ...})
    result["return_code"], result["total_amount"]      # "08", "1458.82"

Requests and results are the JSON formats of the vornax21 command line:
decimals are strings, counts are ints or digit strings, never floats.
"""
from ._layout import CALC_SIZE, CALC_VERSION_ID, RETURN_CODES, VERSION_STRING
from .codec import RequestError, decode_result, encode_request
from .library import ENVIRONMENT_VARIABLE, Library, LibraryNotFound, batch, calculate, load

__version__ = VERSION_STRING

__all__ = [
    "CALC_SIZE", "CALC_VERSION_ID", "ENVIRONMENT_VARIABLE", "RETURN_CODES", "Library", "LibraryNotFound",
    "RequestError", "batch", "calculate", "decode_result", "encode_request", "load", "__version__",
]

"""The shared library through ctypes: finding it, one call, and batches."""
import ctypes
import ctypes.util
import os
import threading
from typing import Any, Dict, List, Optional, Tuple, Union

from ._layout import Layout, LayoutError
from .codec import Codec
from .errors import LibraryNotFound, MisuseError

ENVIRONMENT_VARIABLE = "VORNAX21_LIBRARY"
SONAME = "libvornax21.so.1"
# The copy an installed package carries, built with it from the same sources.
BUNDLED = os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME)

# The result every entry gives for a call its contract rules out.
MISUSE = -1

BytesLike = Union[bytes, bytearray, memoryview]
Factor = Union[str, Any]  # a decimal string or a decimal.Decimal

# Every entry the package calls, with its argument and result types.
_ENTRIES = {
    "VORNAX21": ([ctypes.c_void_p] * 3, ctypes.c_int32),
    "VORNAX21_batch": ([ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p],
                       ctypes.c_int32),
    "VORNAX21_version": ([], ctypes.c_char_p),
    "VORNAX21_version_number": ([], ctypes.c_int32),
    "VORNAX21_return_code_text": ([ctypes.c_char_p], ctypes.c_char_p),
    "VORNAX21_layout": ([], ctypes.c_char_p),
}


def _candidates(path: Optional[str]) -> Tuple[List[Tuple[str, str]], bool]:
    """[(what to load, where it comes from)], and whether the first one is
    the only one to try: a path given, $VORNAX21_LIBRARY or the package's own
    copy is never passed over for another library."""
    if path is not None:
        return [(path, "the path given")], True
    if os.environ.get(ENVIRONMENT_VARIABLE):
        return [(os.environ[ENVIRONMENT_VARIABLE], ENVIRONMENT_VARIABLE)], True
    if os.path.exists(BUNDLED):
        return [(BUNDLED, "the package's own copy")], True
    found = ctypes.util.find_library("vornax21")
    return [(SONAME, "the loader's search")] + ([(found, "find_library")] if found else []), False


def _locate(path: Optional[str]) -> Tuple[ctypes.CDLL, str]:
    candidates, only = _candidates(path)
    tried = []
    for candidate, origin in candidates:
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as e:
            if only:
                raise LibraryNotFound(f"cannot load {candidate} ({origin}): {e}") from None
            tried.append(f"{candidate}: {e}")
    raise LibraryNotFound(f"{SONAME} not found by the loader; give its path, or set {ENVIRONMENT_VARIABLE} "
                          f"({'; '.join(tried)})")


def _pointer(buffer: bytearray):
    return (ctypes.c_char * len(buffer)).from_buffer(buffer)


class Library:
    """One loaded copy of the library, with the record layout it describes.

    `path` is a file to load; without it, $VORNAX21_LIBRARY, else the copy
    installed with the package, else the loader's search for
    libvornax21.so.1. Raises LibraryNotFound when the file cannot be loaded
    or is not the vornax21 library (an entry is missing)."""

    def __init__(self, path: Optional[str] = None):
        self._dll, self._path = _locate(path)
        for name, (argtypes, restype) in _ENTRIES.items():
            try:
                function = getattr(self._dll, name)
            except AttributeError:
                raise LibraryNotFound(f"{self._path} is not the vornax21 library, or one older than this "
                                      f"package: it has no entry {name}") from None
            function.argtypes = argtypes
            function.restype = restype
        try:
            self._layout = Layout(self._dll.VORNAX21_layout().decode("utf-8"))
        except (LayoutError, UnicodeDecodeError) as e:
            raise LibraryNotFound(f"{self._path}: VORNAX21_layout() gives {e}") from None
        self._codec = Codec(self._layout, self.return_code_text)

    @property
    def path(self) -> str:
        """The path or name the library was loaded by."""
        return self._path

    @property
    def layout(self) -> Layout:
        """The records as this library describes them (VORNAX21_layout())."""
        return self._layout

    @property
    def codec(self) -> Codec:
        """The request and result formats over this library's layout."""
        return self._codec

    def version(self) -> str:
        """The library's software version, "1.0.0" (VORNAX21_version())."""
        return self._dll.VORNAX21_version().decode("ascii")

    def version_number(self) -> int:
        """The same as a number, major * 10000 + minor * 100 + patch."""
        return self._dll.VORNAX21_version_number()

    def return_code_text(self, code: Union[str, bytes]) -> Optional[str]:
        """The meaning of a two-character return code, or None for one the
        library never writes (VORNAX21_return_code_text)."""
        data = code.encode("latin-1") if isinstance(code, str) else bytes(code)
        if len(data) != 2:
            return None
        text = self._dll.VORNAX21_return_code_text(data)
        return None if text is None else text.decode("utf-8")

    def _invoke(self, name: str, *args) -> None:
        """Calls an entry that returns 0, or MISUSE for a call its contract
        rules out."""
        result = getattr(self._dll, name)(*args)
        if result == MISUSE:
            raise MisuseError(f"{name} refused the call as a misuse (VORNAX21_MISUSE); nothing was read or written")
        if result != 0:
            raise RuntimeError(f"{name} returned {result}, which its contract does not name")

    def call(self, calc: bytearray, version: bytearray, adjustment: bytearray) -> None:
        """VORNAX21 on caller-owned records, updated in place: the CalcRecord
        (500 bytes), the VersionBlock (22) and the AdjustmentBlock (19), each
        a bytearray of at least that size."""
        layout = self._layout
        for name, buffer, size in (("CalcRecord", calc, layout.calc_size),
                                   ("VersionBlock", version, layout.version_size),
                                   ("AdjustmentBlock", adjustment, layout.adjustment_size)):
            if not isinstance(buffer, bytearray) or len(buffer) < size:
                raise ValueError(f"the {name} must be a bytearray of at least {size} bytes")
        self._invoke("VORNAX21", _pointer(calc), _pointer(version), _pointer(adjustment))

    def calculate(self, request: Dict[str, Any], factor: Optional[Factor] = None,
                  factor_name: str = "factor=") -> Dict[str, Any]:
        """The result dict of a request dict (the JSON formats of the command
        line).

        The request must give its adjustment_factor (as a decimal, or as
        {"raw"}/{"hex"}, or through "adjustment_hex"), unless `factor`
        supplies it; a request whose own factor differs from `factor` is
        refused naming both (`factor_name` names the argument in messages).
        Raises RequestError."""
        calc, adjustment, given = self._codec.encode(request)
        self._codec.settle_factor(adjustment, given, factor, factor_name)
        version = bytearray(b" " * self._layout.version_size)
        self.call(calc, version, adjustment)
        return self._codec.decode_result(calc, version)

    def batch(self, records: BytesLike, adjustment: Union[Factor, BytesLike], stride: Optional[int] = None,
              version: Optional[bytearray] = None) -> bytearray:
        """Calculates every CalcRecord of `records` with ONE native call.

        Record k starts at k * stride; stride is at least 500 (the default;
        501 for records that each end with a newline, the last of which may
        lack it). `adjustment` is the adjustment_factor as a decimal string
        or Decimal, or the 19 bytes of an AdjustmentBlock, shared by all
        records. A bytearray is updated in place and returned; other bytes
        are copied. `version`, a bytearray of at least 22 bytes, receives the
        version identifier."""
        size = self._layout.calc_size
        stride = size if stride is None else stride
        if stride < size:
            raise ValueError(f"stride must be at least {size}, not {stride}")
        if version is not None and (not isinstance(version, bytearray) or len(version) < self._layout.version_size):
            raise ValueError(f"the VersionBlock must be a bytearray of at least {self._layout.version_size} bytes")
        buffer = records if isinstance(records, bytearray) else bytearray(records)
        count, rest = divmod(len(buffer), stride)
        if rest >= size:
            count += 1
        elif rest:
            raise ValueError(f"{rest} bytes after record {count} are not a whole record of {size} bytes")
        block = self._codec.adjustment_block(adjustment)
        if version is None:
            version = bytearray(b" " * self._layout.version_size)
        if count == 0:
            return buffer
        self._invoke("VORNAX21_batch", _pointer(buffer), count, stride, _pointer(version), _pointer(block))
        return buffer


_default: Optional[Library] = None
_default_lock = threading.Lock()


def load(path: Optional[str] = None) -> Library:
    """The library at `path`; without a path, the one found by
    $VORNAX21_LIBRARY, the package's own copy or the loader, loaded once and
    kept. Raises LibraryNotFound."""
    global _default
    if path is not None:
        return Library(path)
    with _default_lock:
        if _default is None:
            _default = Library()
        return _default


def calculate(request: Dict[str, Any], factor: Optional[Factor] = None,
              library: Optional[Library] = None) -> Dict[str, Any]:
    """Calculates one request dict and returns the result dict.

    The request is the JSON request of the command line as a dict: decimals
    as strings or decimal.Decimal, counts as ints or digit strings, any field
    as {"raw": text} or {"hex": digits}. It must give its adjustment_factor
    unless `factor` (a decimal string or Decimal) supplies it; a request
    whose own factor differs from `factor` is refused naming both.

    The result has return_code, return_code_meaning, version_id, the sums and
    amounts as decimal strings ("1458.82") and the six entry_amounts,
    line_amounts and line_counts. `library` defaults to load().

    Raises RequestError (kind, field, detail) for a request that cannot be
    calculated, LibraryNotFound when no library can be loaded."""
    return (library or load()).calculate(request, factor)


def batch(records: BytesLike, adjustment: Union[Factor, BytesLike], stride: Optional[int] = None,
          library: Optional[Library] = None, version: Optional[bytearray] = None) -> bytearray:
    """Calculates a buffer of CalcRecords in ONE call of the library.

    `records` holds the 500-byte records back to back (stride 500, the
    default), or each followed by a newline (stride 501; the last may lack
    it); the bytes between records are left alone. `adjustment` is the
    adjustment_factor as a decimal string or Decimal, or a whole 19-byte
    AdjustmentBlock, shared by every record. A bytearray is updated in place
    and returned; bytes are copied into a new bytearray. `version`, a
    bytearray of at least 22 bytes, receives the VersionBlock.

    Raises ValueError for a buffer that is not whole records, RequestError
    for a bad factor, LibraryNotFound when no library can be loaded."""
    return (library or load()).batch(records, adjustment, stride, version)


def encode_request(request: Dict[str, Any], library: Optional[Library] = None) -> Tuple[bytearray, bytearray]:
    """The CalcRecord and AdjustmentBlock bytes of a request dict, as bytearrays.

    Missing fields are spaces (text) or zeros (numbers), a missing
    adjustment_factor included: the rule that a request must give it is
    calculate()'s. "record_hex" and "adjustment_hex" give whole records
    first, and named fields then overwrite their bytes. Raises RequestError."""
    calc, adjustment, _ = (library or load()).codec.encode(request)
    return calc, adjustment


def decode_result(calc: BytesLike, version: BytesLike, library: Optional[Library] = None) -> Dict[str, Any]:
    """The result dict of a returned CalcRecord and VersionBlock."""
    return (library or load()).codec.decode_result(calc, version)

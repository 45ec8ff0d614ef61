"""The shared library through ctypes: finding it, one call, and batches."""
import ctypes
import ctypes.util
import os
from typing import Any, Dict, Optional, Tuple, Union

from . import _layout as L
from .codec import decode_result, encode_field, encode_request

ENVIRONMENT_VARIABLE = "VORNAX21_LIBRARY"
SONAME = "libvornax21.so.1"

BytesLike = Union[bytes, bytearray, memoryview]


class LibraryNotFound(OSError):
    """The shared library could not be loaded from any of the places tried."""


def _locate(path: Optional[str]) -> Tuple[ctypes.CDLL, str]:
    """An explicit path, else $VORNAX21_LIBRARY, else the loader's search."""
    if path is not None:
        explicit = [(path, "the path given")]
    elif os.environ.get(ENVIRONMENT_VARIABLE):
        explicit = [(os.environ[ENVIRONMENT_VARIABLE], ENVIRONMENT_VARIABLE)]
    else:
        explicit = []
    if explicit:
        candidate, origin = explicit[0]
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as e:
            raise LibraryNotFound(f"cannot load {candidate} ({origin}): {e}") from None
    tried = []
    for candidate in (SONAME, ctypes.util.find_library("vornax21")):
        if candidate is None:
            continue
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as e:
            tried.append(f"{candidate}: {e}")
    raise LibraryNotFound(
        f"{SONAME} not found by the loader; give its path, or set {ENVIRONMENT_VARIABLE}"
        + ("" if not tried else " (" + "; ".join(tried) + ")"))


def _adjustment_block(adjustment: Union[str, BytesLike]) -> bytearray:
    if isinstance(adjustment, str):
        block = encode_request({})[1]
        f = L.adjustment_field("adjustment_factor")
        block[f.offset:f.offset + f.width] = encode_field(f, adjustment, f.name)
        return block
    block = bytearray(adjustment)
    if len(block) != L.ADJUSTMENT_SIZE:
        raise ValueError(f"an AdjustmentBlock has {L.ADJUSTMENT_SIZE} bytes, not {len(block)}")
    return block


def _pointer(buffer: bytearray):
    return (ctypes.c_char * len(buffer)).from_buffer(buffer)


class Library:
    """One loaded copy of the library."""

    def __init__(self, path: Optional[str] = None):
        self._dll, self._path = _locate(path)
        self._call = self._dll.VORNAX21
        self._call.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        self._call.restype = ctypes.c_int32
        self._batch = self._dll.VORNAX21_batch
        self._batch.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p]
        self._batch.restype = ctypes.c_int32
        self._dll.VORNAX21_version.restype = ctypes.c_char_p
        self._dll.VORNAX21_version_number.restype = ctypes.c_int32

    @property
    def path(self) -> str:
        """The path or name the library was loaded by."""
        return self._path

    def version(self) -> str:
        """The loaded library's software version, "1.0.0"."""
        return self._dll.VORNAX21_version().decode("ascii")

    def version_number(self) -> int:
        return self._dll.VORNAX21_version_number()

    def call(self, calc: bytearray, version: bytearray, adjustment: bytearray) -> None:
        """VORNAX21 on caller-owned records, updated in place."""
        for name, buffer, size in (("CalcRecord", calc, L.CALC_SIZE), ("VersionBlock", version, L.VERSION_SIZE),
                                   ("AdjustmentBlock", adjustment, L.ADJUSTMENT_SIZE)):
            if not isinstance(buffer, bytearray) or len(buffer) < size:
                raise ValueError(f"the {name} must be a bytearray of at least {size} bytes")
        if self._call(_pointer(calc), _pointer(version), _pointer(adjustment)) != 0:
            raise RuntimeError("VORNAX21 refused the call")

    def calculate(self, request: Dict[str, Any]) -> Dict[str, Any]:
        """The result dict of a request dict (the JSON formats of the command line)."""
        calc, adjustment = encode_request(request)
        version = bytearray(b" " * L.VERSION_SIZE)
        self.call(calc, version, adjustment)
        return decode_result(calc, version)

    def batch(self, records: BytesLike, adjustment: Union[str, BytesLike], stride: int = L.CALC_SIZE,
              version: Optional[bytearray] = None) -> bytearray:
        """Calculates every CalcRecord of `records` with ONE native call.

        Record k starts at k * stride; stride is at least 500 (501 for records
        that each end with a newline; the last may lack it). `adjustment` is
        the adjustment_factor as a decimal string, or the AdjustmentBlock bytes,
        shared by all records. A bytearray is updated in place and returned;
        other bytes are copied. `version` receives the version identifier."""
        if stride < L.CALC_SIZE:
            raise ValueError(f"stride must be at least {L.CALC_SIZE}, not {stride}")
        buffer = records if isinstance(records, bytearray) else bytearray(records)
        count, rest = divmod(len(buffer), stride)
        if rest >= L.CALC_SIZE:
            count += 1
        elif rest:
            raise ValueError(f"{rest} bytes after record {count} are not a whole record of {L.CALC_SIZE} bytes")
        block = _adjustment_block(adjustment)
        if version is None:
            version = bytearray(b" " * L.VERSION_SIZE)
        if count == 0:
            return buffer
        if self._batch(_pointer(buffer), count, stride, _pointer(version), _pointer(block)) != 0:
            raise RuntimeError("VORNAX21_batch refused the call")
        return buffer


_default: Optional[Library] = None


def load(path: Optional[str] = None) -> Library:
    """The library at `path`; without a path, the one found by
    $VORNAX21_LIBRARY or the loader, loaded once and kept."""
    global _default
    if path is not None:
        return Library(path)
    if _default is None:
        _default = Library()
    return _default


def calculate(request: Dict[str, Any], library: Optional[Library] = None) -> Dict[str, Any]:
    return (library or load()).calculate(request)


def batch(records: BytesLike, adjustment: Union[str, BytesLike], stride: int = L.CALC_SIZE,
          library: Optional[Library] = None, version: Optional[bytearray] = None) -> bytearray:
    return (library or load()).batch(records, adjustment, stride, version)

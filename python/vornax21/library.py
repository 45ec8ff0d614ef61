"""The two shared libraries through ctypes.

libvornax21 is the calculation: one call (VORNAX21), batches of records
(VORNAX21_batch), the record layout, the return codes and the version.
libvornax21_json is its JSON forms, the same code the vornax21 command line
runs: requests in, the results of `calc --json` and the sheets of
`explain --json` out, records encoded and decoded, and the framing rule of
record files. The package writes none of these rules itself.
"""
import ctypes
import ctypes.util
import decimal
import json
import os
import threading
from typing import Any, Dict, List, Optional, Tuple, Union

from ._layout import Layout, LayoutError
from .errors import LibraryNotFound, MisuseError, RecordsError, RequestError

ENVIRONMENT_VARIABLE = "VORNAX21_LIBRARY"
JSON_ENVIRONMENT_VARIABLE = "VORNAX21_JSON_LIBRARY"
SONAME = "libvornax21.so.1"
JSON_SONAME = "libvornax21_json.so.1"
HERE = os.path.dirname(os.path.abspath(__file__))
# The copies an installed package carries, built with it from the same sources.
BUNDLED = os.path.join(HERE, SONAME)
JSON_BUNDLED = os.path.join(HERE, JSON_SONAME)

# Results the entries give beside 0: a call their contract rules out, a
# request the JSON library refused (the answer is its error object), and a
# JSON entry that could not answer (memory ran out).
MISUSE = -1
REFUSED = 1
FAILED = -2
INDENT = 1  # VORNAX21_JSON_INDENT: a text as the command line prints it

# The framings of record files by their stride; the names are those of the
# command line's --framing.
FRAMINGS = {"fixed": 500, "newline": 501, "crlf": 502}
FRAMING_NAMES = {stride: name for name, stride in FRAMINGS.items()}
# How much of a record file the framing scan reads at a time.
SCAN_BLOCK = 16 << 20

BytesLike = Union[bytes, bytearray, memoryview]
Factor = Union[str, decimal.Decimal]

_OUT = ctypes.POINTER(ctypes.c_void_p)
_LENGTH = ctypes.POINTER(ctypes.c_size_t)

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
_ANSWER = ([ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_uint32, _OUT, _LENGTH], ctypes.c_int32)
_JSON_ENTRIES = {
    "VORNAX21_json_calc": _ANSWER,
    "VORNAX21_json_explain": _ANSWER,
    "VORNAX21_json_encode": ([ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, _OUT, _LENGTH],
                             ctypes.c_int32),
    "VORNAX21_json_decode": ([ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32, _OUT, _LENGTH], ctypes.c_int32),
    "VORNAX21_json_result": ([ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32, _OUT, _LENGTH], ctypes.c_int32),
    "VORNAX21_json_free": ([ctypes.c_void_p], None),
    "VORNAX21_json_framing_begin": ([ctypes.c_uint64, ctypes.c_size_t], ctypes.c_void_p),
    "VORNAX21_json_framing_feed": ([ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t],
                                   ctypes.c_int32),
    "VORNAX21_json_framing_end": ([ctypes.c_void_p, ctypes.c_char_p, _LENGTH, _OUT, _LENGTH], ctypes.c_int32),
}


def _candidates(path: Optional[str], variable: str, bundled: str, soname: str, name: str,
                beside: Optional[str] = None) -> Tuple[List[Tuple[str, str]], bool]:
    """[(what to load, where it comes from)], and whether the first one is
    the only one to try: a path given, the environment variable or the
    package's own copy is never passed over for another library."""
    if path is not None:
        return [(path, "the path given")], True
    if os.environ.get(variable):
        return [(os.environ[variable], variable)], True
    if os.path.exists(bundled):
        return [(bundled, "the package's own copy")], True
    tried = []
    if beside is not None and os.path.exists(os.path.join(beside, soname)):
        tried.append((os.path.join(beside, soname), "beside libvornax21"))
    found = ctypes.util.find_library(name)
    return tried + [(soname, "the loader's search")] + ([(found, "find_library")] if found else []), False


def _locate(candidates: List[Tuple[str, str]], only: bool, soname: str, variable: str) -> Tuple[ctypes.CDLL, str]:
    tried = []
    for candidate, origin in candidates:
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as e:
            if only:
                raise LibraryNotFound(f"cannot load {candidate} ({origin}): {e}") from None
            tried.append(f"{candidate}: {e}")
    raise LibraryNotFound(f"{soname} not found by the loader; give its path, or set {variable} "
                          f"({'; '.join(tried)})")


def _bind(dll: ctypes.CDLL, path: str, what: str, entries) -> None:
    for name, (argtypes, restype) in entries.items():
        try:
            function = getattr(dll, name)
        except AttributeError:
            raise LibraryNotFound(f"{path} is not {what}, or one older than this package: it has no entry "
                                  f"{name}") from None
        function.argtypes = argtypes
        function.restype = restype


def _pointer(buffer: bytearray):
    return (ctypes.c_char * len(buffer)).from_buffer(buffer)


def _type_name(value: Any) -> str:
    return "None" if value is None else type(value).__name__


# Longest plain form of a Decimal that is written out as it is. Every field
# is far narrower, so a longer one is refused whatever its digits; it is
# written as a stand-in of that many digits that gets the same refusal
# (1E+999999 would otherwise be a string of a million digits).
_PLAIN_LIMIT = 64


def decimal_text(value: decimal.Decimal) -> str:
    """A Decimal's plain string form ("1.25", "1200", never "1.2E+3"), which
    the request rules then judge as they judge a string."""
    if value.is_finite():
        sign, digits, exponent = value.as_tuple()
        whole = len(digits) + exponent if any(digits) else 1
        fraction = max(-exponent, 0)
        if whole > _PLAIN_LIMIT or fraction > _PLAIN_LIMIT:
            head = "-" if sign else ""
            whole_text = "1" + "0" * _PLAIN_LIMIT if whole > _PLAIN_LIMIT else str(abs(int(value)))
            return head + whole_text + ("." + "0" * (_PLAIN_LIMIT + 1) if fraction > _PLAIN_LIMIT else "")
    return format(value, "f")


def _json_value(value: Any) -> Any:
    if isinstance(value, decimal.Decimal):
        return decimal_text(value)
    raise TypeError(f"a request holds a {type(value).__name__} value, which JSON has no form for: give "
                    "strings, decimal.Decimal, ints, lists and dicts")


# One encoder for every request: the C encoder of the json module, with
# Decimals as their plain strings.
_ENCODER = json.JSONEncoder(separators=(",", ":"), default=_json_value)


def request_text(request: Any) -> bytes:
    """A request dict as JSON text (UTF-8), decimals as strings."""
    try:
        return _ENCODER.encode(request).encode("utf-8")
    except RecursionError:
        raise RequestError(None, "nested too deeply to be written as JSON", "bad_json") from None
    except ValueError as e:  # a circular reference
        raise RequestError(None, f"cannot be written as JSON: {e}", "bad_json") from None


def _factor_text(factor: Optional[Factor]) -> Optional[bytes]:
    if factor is None:
        return None
    if isinstance(factor, decimal.Decimal):
        return decimal_text(factor).encode("ascii")
    if isinstance(factor, str):
        return factor.encode("utf-8")
    raise TypeError(f"factor must be a decimal string (\"1.0000\") or a decimal.Decimal, not {_type_name(factor)}")


def _records_bytes(value: Any, what: str) -> BytesLike:
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{what} must be bytes, a bytearray or a memoryview, not {_type_name(value)}")
    return value


def refusal(text: bytes) -> Exception:
    """The exception of an error object the JSON library gave."""
    error = json.loads(text)
    if error.get("error") == "bad_records":
        return RecordsError(error["detail"])
    return RequestError(error.get("field"), error["detail"], error["error"], line=error.get("line"),
                        column=error.get("column"))


class Library:
    """One loaded copy of the library and of its JSON forms, with the record
    layout the library describes.

    `path` is the library to load; without it, $VORNAX21_LIBRARY, else the
    copy installed with the package, else the loader's search for
    libvornax21.so.1. `json_path` is the JSON library; without it,
    $VORNAX21_JSON_LIBRARY, else the package's copy, else
    libvornax21_json.so.1 beside the library, else the loader's search.
    Raises LibraryNotFound when a file cannot be loaded or is not the
    library it is taken for (an entry is missing)."""

    def __init__(self, path: Optional[str] = None, json_path: Optional[str] = None):
        self._dll, self._path = _locate(*_candidates(path, ENVIRONMENT_VARIABLE, BUNDLED, SONAME, "vornax21"),
                                        SONAME, ENVIRONMENT_VARIABLE)
        _bind(self._dll, self._path, "the vornax21 library", _ENTRIES)
        beside = os.path.dirname(self._path) if os.sep in self._path else None
        self._json, self._json_path = _locate(
            *_candidates(json_path, JSON_ENVIRONMENT_VARIABLE, JSON_BUNDLED, JSON_SONAME, "vornax21_json", beside),
            JSON_SONAME, JSON_ENVIRONMENT_VARIABLE)
        _bind(self._json, self._json_path, "the vornax21 JSON library", _JSON_ENTRIES)
        try:
            self._layout = Layout(self._dll.VORNAX21_layout().decode("utf-8"))
        except (LayoutError, UnicodeDecodeError) as e:
            raise LibraryNotFound(f"{self._path}: VORNAX21_layout() gives {e}") from None
        self._free = self._json.VORNAX21_json_free

    @property
    def path(self) -> str:
        """The path or name the library was loaded by."""
        return self._path

    @property
    def json_path(self) -> str:
        """The path or name the JSON library was loaded by."""
        return self._json_path

    @property
    def layout(self) -> Layout:
        """The records as this library describes them (VORNAX21_layout())."""
        return self._layout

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

    # ------------------------------------------------------------ raw calls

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

    # ------------------------------------------------------- the JSON forms

    def _text(self, name: str, result: int, out: ctypes.c_void_p, length: ctypes.c_size_t) -> bytes:
        """The text an entry gave back (freed here); raises for its error object."""
        if result == FAILED:
            raise MemoryError(f"{name} ran out of memory")
        if result == MISUSE:
            raise MisuseError(f"{name} refused the call as a misuse (VORNAX21_MISUSE)")
        try:
            text = ctypes.string_at(out.value, length.value)
        finally:
            self._free(out)
        if result == REFUSED:
            raise refusal(text)
        if result != 0:
            raise RuntimeError(f"{name} returned {result}, which its contract does not name")
        return text

    def answer(self, entry: str, text: bytes, factor: Optional[Factor] = None, indent: bool = False) -> bytes:
        """The answer of `calc` or `explain` to a request's JSON text: the
        text `vornax21 calc --json` (`explain --json`) prints, one line, or
        as the command line prints it with `indent`. Raises RequestError."""
        out, length = ctypes.c_void_p(), ctypes.c_size_t()
        name = f"VORNAX21_json_{entry}"
        result = getattr(self._json, name)(text, len(text), _factor_text(factor), INDENT if indent else 0,
                                           ctypes.byref(out), ctypes.byref(length))
        return self._text(name, result, out, length)

    def calculate(self, request: Dict[str, Any], factor: Optional[Factor] = None) -> Dict[str, Any]:
        """The result dict of a request dict, as `vornax21 calc --json` gives
        it. See vornax21.calculate. Raises RequestError."""
        return json.loads(self.answer("calc", request_text(request), factor))

    def explain(self, request: Dict[str, Any], factor: Optional[Factor] = None) -> Dict[str, Any]:
        """The calculation sheet of a request dict, as `vornax21 explain
        --json` gives it. See vornax21.explain. Raises RequestError."""
        return json.loads(self.answer("explain", request_text(request), factor))

    def encode(self, request: Dict[str, Any]) -> Tuple[bytearray, bytearray]:
        """The CalcRecord and the AdjustmentBlock of a request dict, as
        `vornax21 encode` writes them. Raises RequestError."""
        text = request_text(request)
        calc = bytearray(self._layout.calc_size)
        adjustment = bytearray(self._layout.adjustment_size)
        error, length = ctypes.c_void_p(), ctypes.c_size_t()
        result = self._json.VORNAX21_json_encode(text, len(text), _pointer(calc), _pointer(adjustment),
                                                 ctypes.byref(error), ctypes.byref(length))
        if result != 0:
            self._text("VORNAX21_json_encode", result, error, length)
        return calc, adjustment

    def _record(self, value: BytesLike, size: int, what: str) -> bytes:
        data = bytes(_records_bytes(value, what)[:size])
        if len(data) < size:
            raise ValueError(f"the {what} must have at least {size} bytes, not {len(data)}")
        return data

    def decode(self, calc: BytesLike, adjustment: Optional[BytesLike] = None) -> Dict[str, Any]:
        """The request of a CalcRecord, as `vornax21 decode` prints it: every
        field by name, outputs included, that encodes back into the same
        bytes; adjustment_factor from `adjustment` when it is given."""
        record = self._record(calc, self._layout.calc_size, "CalcRecord")
        block = None if adjustment is None else self._record(adjustment, self._layout.adjustment_size,
                                                             "AdjustmentBlock")
        return json.loads(self._decoded(record, block))

    def _decoded(self, record: bytes, block: Optional[bytes] = None) -> bytes:
        out, length = ctypes.c_void_p(), ctypes.c_size_t()
        result = self._json.VORNAX21_json_decode(record, block, 0, ctypes.byref(out), ctypes.byref(length))
        return self._text("VORNAX21_json_decode", result, out, length)

    def result(self, calc: BytesLike, version: BytesLike) -> Dict[str, Any]:
        """The result dict of a returned CalcRecord and VersionBlock, as
        `vornax21 calc --json` gives it."""
        record = self._record(calc, self._layout.calc_size, "CalcRecord")
        block = self._record(version, self._layout.version_size, "VersionBlock")
        out, length = ctypes.c_void_p(), ctypes.c_size_t()
        result = self._json.VORNAX21_json_result(record, block, 0, ctypes.byref(out), ctypes.byref(length))
        return json.loads(self._text("VORNAX21_json_result", result, out, length))

    def adjustment_block(self, adjustment: Union[Factor, BytesLike]) -> bytearray:
        """An AdjustmentBlock from the adjustment_factor (a decimal string or
        Decimal) or from the block's own 19 bytes. Raises RequestError for a
        factor that is not one."""
        if isinstance(adjustment, (str, decimal.Decimal)):
            return self.encode({"adjustment_factor": adjustment})[1]
        block = bytearray(_records_bytes(adjustment, "the adjustment (a factor or an AdjustmentBlock)"))
        if len(block) != self._layout.adjustment_size:
            raise ValueError(f"an AdjustmentBlock has {self._layout.adjustment_size} bytes, not {len(block)}")
        return block

    # ---------------------------------------------------------- record files

    def framing(self, source: Any, *, size: Optional[int] = None, name: Optional[str] = None,
                stride: Optional[int] = None, keyword: str = "stride") -> int:
        """The stride of record bytes by the framing rule of every reader:
        500 (fixed), 501 (newline) or 502 (crlf), and 0 for no bytes at all.

        `source` is the bytes themselves, or a binary file read from its start
        in large blocks (`size` is its length; without it the file is asked).
        `stride` forces a framing, whose records are then checked. `name`
        names the input in the refusal; `keyword` is the argument that forces
        a framing where the refusal says which one the bytes would fit
        ("stride" gives stride=501, "framing" framing="newline").

        Raises RecordsError for bytes that are not whole records."""
        if stride is not None and stride not in FRAMING_NAMES:
            raise ValueError(f"stride must be 500 (fixed), 501 (newline) or 502 (crlf), not {stride}")
        buffer = source if isinstance(source, (bytes, bytearray, memoryview)) else None
        if buffer is not None:
            size = memoryview(buffer).nbytes
        elif size is None:
            size = source.seek(0, os.SEEK_END)
        found, refused = self._scan(source, buffer, size, stride or 0, name)
        if refused is None:
            return found
        if stride is not None:
            # Read again, only now, to say which framing the bytes would fit.
            fits, not_any = self._scan(source, buffer, size, 0, name)
            if not_any is None and fits != 0:
                given = fits if keyword == "stride" else repr(FRAMING_NAMES[fits])
                raise RecordsError(f"{refused.detail}; the bytes are whole records of the {FRAMING_NAMES[fits]} "
                                   f"framing: give {keyword}={given}")
        raise refused

    def _scan(self, source: Any, buffer: Optional[BytesLike], size: int, stride: int, name: Optional[str]):
        """One framing scan of `buffer` (or the file `source`) for `stride`
        (0 detects): (stride, None) or (None, RecordsError)."""
        scan = self._json.VORNAX21_json_framing_begin(size, stride)
        if not scan:
            raise MemoryError("VORNAX21_json_framing_begin ran out of memory")
        try:
            if buffer is not None:
                self._feed(scan, 0, buffer)
            else:
                self._feed_file(scan, source, size)
        finally:
            # Ending a scan frees it, whatever happened.
            outcome = self._scan_end(scan, name)
        return outcome

    def _feed(self, scan, offset: int, data: BytesLike) -> bool:
        """Feeds the scan; False once its outcome is settled."""
        view = memoryview(data).cast("B")
        if view.nbytes == 0:
            return True
        if view.readonly:
            pointer = bytes(view)
        else:
            pointer = (ctypes.c_char * view.nbytes).from_buffer(view)
        return self._json.VORNAX21_json_framing_feed(scan, offset, pointer, view.nbytes) == 1

    def _feed_file(self, scan, f: Any, size: int) -> None:
        f.seek(0)
        block = bytearray(min(SCAN_BLOCK, size))
        offset = 0
        while offset < size:
            got = f.readinto(memoryview(block)[:min(len(block), size - offset)])
            if not got:
                break  # a file shorter than told: its scan refuses it
            if not self._feed(scan, offset, memoryview(block)[:got]):
                break
            offset += got

    def _scan_end(self, scan, name: Optional[str]):
        """(stride, None) or (None, RecordsError); the scan is freed."""
        stride, error, length = ctypes.c_size_t(), ctypes.c_void_p(), ctypes.c_size_t()
        result = self._json.VORNAX21_json_framing_end(scan, None if name is None else name.encode("utf-8"),
                                                      ctypes.byref(stride), ctypes.byref(error),
                                                      ctypes.byref(length))
        if result == 0:
            return stride.value, None
        try:
            self._text("VORNAX21_json_framing_end", result, error, length)
        except RecordsError as e:
            return None, e
        raise RuntimeError(f"VORNAX21_json_framing_end returned {result}, which its contract does not name")

    def batch(self, records: BytesLike, adjustment: Union[Factor, BytesLike], stride: Optional[int] = None,
              version: Optional[bytearray] = None) -> bytearray:
        """Calculates every CalcRecord of `records` with ONE native call. See
        vornax21.batch."""
        _records_bytes(records, "records")
        if version is not None and (not isinstance(version, bytearray) or len(version) < self._layout.version_size):
            raise ValueError(f"the VersionBlock must be a bytearray of at least {self._layout.version_size} bytes")
        block = self.adjustment_block(adjustment)
        buffer = records if isinstance(records, bytearray) else bytearray(records)
        stride = self.framing(buffer, stride=stride)
        if stride == 0:
            return buffer
        if version is None:
            version = bytearray(b" " * self._layout.version_size)
        self._invoke("VORNAX21_batch", _pointer(buffer), len(buffer) // stride, stride, _pointer(version),
                     _pointer(block))
        return buffer


_default: Optional[Library] = None
_default_lock = threading.Lock()


def load(path: Optional[str] = None, json_path: Optional[str] = None) -> Library:
    """The library at `path` (and its JSON forms at `json_path`); without
    them, the ones found by $VORNAX21_LIBRARY and $VORNAX21_JSON_LIBRARY, the
    package's own copies or the loader, loaded once and kept. Raises
    LibraryNotFound."""
    global _default
    if path is not None or json_path is not None:
        return Library(path, json_path)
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

    The result is what `vornax21 calc --json` prints: return_code,
    return_code_meaning, version_id, the sums and amounts as decimal strings
    ("1458.82") and the six entry_amounts, line_amounts and line_counts.
    `library` defaults to load().

    Raises RequestError (kind, field, detail) for a request that cannot be
    calculated, LibraryNotFound when no library can be loaded."""
    return (library or load()).calculate(request, factor)


def explain(request: Dict[str, Any], factor: Optional[Factor] = None,
            library: Optional[Library] = None) -> Dict[str, Any]:
    """The calculation sheet of one request dict: every check and value of
    the calculation, the road taken and the result, as `vornax21 explain
    --json` prints it. The request and `factor` as for calculate().
    Raises RequestError, LibraryNotFound."""
    return (library or load()).explain(request, factor)


def batch(records: BytesLike, adjustment: Union[Factor, BytesLike], stride: Optional[int] = None,
          library: Optional[Library] = None, version: Optional[bytearray] = None) -> bytearray:
    """Calculates a buffer of CalcRecords in ONE call of the library.

    `records` (bytes, a bytearray or a memoryview) holds 500-byte records
    back to back (stride 500), each followed by "\\n" (501) or by "\\r\\n"
    (502). Without `stride` the framing is detected as the command line
    detects it; with it, the buffer must be whole records of that framing.
    The bytes between records are left alone. `adjustment` is the
    adjustment_factor as a decimal string or Decimal, or a whole 19-byte
    AdjustmentBlock, shared by every record. A bytearray is updated in place
    and returned; other bytes are copied into a new bytearray. `version`, a
    bytearray of at least 22 bytes, receives the VersionBlock.

    Raises RecordsError (a ValueError) for a buffer that is not whole
    records, naming the record and offset; RequestError for a bad factor;
    TypeError for records that are not bytes; LibraryNotFound."""
    return (library or load()).batch(records, adjustment, stride, version)


def framing(source: Any, *, size: Optional[int] = None, name: Optional[str] = None, stride: Optional[int] = None,
            library: Optional[Library] = None) -> int:
    """The stride (500, 501, 502; 0 for an empty input) of record bytes or of
    a binary file, by the framing rule of the command line. See
    Library.framing. Raises RecordsError."""
    return (library or load()).framing(source, size=size, name=name, stride=stride)


def encode_request(request: Dict[str, Any], library: Optional[Library] = None) -> Tuple[bytearray, bytearray]:
    """The CalcRecord and AdjustmentBlock bytes of a request dict, as
    bytearrays, as `vornax21 encode` writes them.

    Missing fields are spaces (text) or zeros (numbers); the AdjustmentBlock
    holds the request's adjustment_factor, spaces when it gives none (the
    rule that a request must give one is calculate()'s). "record_hex" and
    "adjustment_hex" give whole records first, and named fields then
    overwrite their bytes. Raises RequestError."""
    return (library or load()).encode(request)


def decode_record(calc: BytesLike, adjustment: Optional[BytesLike] = None,
                  library: Optional[Library] = None) -> Dict[str, Any]:
    """The request dict of a CalcRecord, as `vornax21 decode` prints it, which
    encode_request() turns back into the same bytes; with `adjustment` (an
    AdjustmentBlock), its adjustment_factor too."""
    return (library or load()).decode(calc, adjustment)


def decode_result(calc: BytesLike, version: BytesLike, library: Optional[Library] = None) -> Dict[str, Any]:
    """The result dict of a returned CalcRecord and VersionBlock."""
    return (library or load()).result(calc, version)

"""The exceptions of the package."""
from typing import Any, Dict, Optional


class RequestError(ValueError):
    """A request that cannot be calculated as given.

    The attributes are those of the error objects the command line and the
    service print: `kind` ("bad_value", "unknown_field", "missing_field",
    "duplicate_field", "bad_json", or "too_large" for a text longer than
    the JSON readers take), `field` (the field's path,
    "line_table[3].line_unit_amount", entries counted from 1; None when the
    request as a whole is at fault) and `detail` (the reason in one line);
    for a text that is no JSON, `line` and `column` (from 1) where it stops
    being JSON, else None. str() gives "<field>: <detail>".
    """

    def __init__(self, field: Optional[str], detail: str, kind: str = "bad_value", *, line: Optional[int] = None,
                 column: Optional[int] = None):
        super().__init__(f"{field or 'request'}: {detail}")
        self.kind = kind
        self.field = field
        self.detail = detail
        self.line = line
        self.column = column

    @property
    def path(self) -> str:
        """The field's path, "request" for the request as a whole."""
        return self.field or "request"

    @property
    def reason(self) -> str:
        """The same as `detail`."""
        return self.detail

    def error_object(self) -> Dict[str, Any]:
        """{"error": kind, "field": path or None, "detail": reason}, with
        "line" and "column" where a text stops being JSON."""
        error: Dict[str, Any] = {"error": self.kind, "field": self.field, "detail": self.detail}
        if self.line is not None:
            error.update(line=self.line, column=self.column)
        return error


class RecordsError(ValueError):
    """Bytes that are not whole records of a framing (kind "bad_records"):
    `detail` names the input, the record (counted from 1), its offset and
    why, as the command line does; str() is the detail."""

    kind = "bad_records"
    field = None

    def __init__(self, detail: str):
        super().__init__(detail)
        self.detail = detail

    def error_object(self) -> Dict[str, Any]:
        """{"error": "bad_records", "field": None, "detail": detail}."""
        return {"error": self.kind, "field": None, "detail": self.detail}


class LibraryNotFound(OSError):
    """No usable library: none could be loaded from the places tried, or the
    file loaded is not the vornax21 library (it lacks one of its entries)."""


class MisuseError(RuntimeError):
    """The library refused a call as its contract rules out (VORNAX21_MISUSE,
    -1): the package passed a record it must not have. The records are
    untouched."""

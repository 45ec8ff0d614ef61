"""The exceptions of the package."""
from typing import Dict, Optional


class RequestError(ValueError):
    """A request that cannot be calculated as given.

    The attributes are those of the error objects the command line and the
    service print: `kind` ("bad_value", "unknown_field", "missing_field",
    "duplicate_field" or "bad_json"), `field` (the field's path,
    "line_table[3].line_unit_amount", entries counted from 1; None when the
    request as a whole is at fault) and `detail` (the reason in one line).
    str() gives "<field>: <detail>".
    """

    def __init__(self, field: Optional[str], detail: str, kind: str = "bad_value"):
        super().__init__(f"{field or 'request'}: {detail}")
        self.kind = kind
        self.field = field
        self.detail = detail

    @property
    def path(self) -> str:
        """The field's path, "request" for the request as a whole."""
        return self.field or "request"

    @property
    def reason(self) -> str:
        """The same as `detail`."""
        return self.detail

    def error_object(self) -> Dict[str, Optional[str]]:
        """{"error": kind, "field": path or None, "detail": reason}."""
        return {"error": self.kind, "field": self.field, "detail": self.detail}


class LibraryNotFound(OSError):
    """No usable library: none could be loaded from the places tried, or the
    file loaded is not the vornax21 library (it lacks one of its entries)."""


class MisuseError(RuntimeError):
    """The library refused a call as its contract rules out (VORNAX21_MISUSE,
    -1): the package passed a record it must not have. The records are
    untouched."""

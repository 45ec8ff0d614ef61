"""The record layouts as the loaded library describes them.

VORNAX21_layout() returns the field table as JSON, made from the same lists
as the library's own records; the package reads offsets, widths, scales and
return codes from there and writes none of them down itself.
"""
import json
from typing import Any, Dict, List, NamedTuple, Optional, Tuple

# The version of the JSON form this package reads ("format" in the text); it
# changes only when a key is renamed or removed.
LAYOUT_FORMAT = 1


class LayoutError(ValueError):
    """A layout text this package cannot read."""


class Field(NamedTuple):
    """One field: offset from the start of its record (or table entry), width
    in bytes, implied decimals, encoding ("text", "unsigned", "signed",
    "none") and role ("input", "output", "inout", "unused")."""

    name: str
    offset: int
    width: int
    scale: int
    encoding: str
    role: str

    @property
    def numeric(self) -> bool:
        """Whether the field holds digits."""
        return self.encoding in ("unsigned", "signed")

    @property
    def used(self) -> bool:
        """Whether the field is more than unused bytes (a request may name it)."""
        return self.encoding != "none"


class Table(NamedTuple):
    """A table of the CalcRecord: where it starts, its entries' width and
    number, and the fields of one entry (offsets within the entry)."""

    name: str
    offset: int
    entry_width: int
    count: int
    fields: Tuple[Field, ...]

    def entry_offset(self, entry: int) -> int:
        """Offset in the CalcRecord of entry `entry`, counted from 1."""
        return self.offset + (entry - 1) * self.entry_width

    def field(self, name: str) -> Field:
        """The entry field called `name`."""
        return _named(self.fields, name, self.name)


def _named(fields, name: str, where: str):
    for f in fields:
        if f.name == name:
            return f
    raise KeyError(f"{where} has no field {name}")


def _field(item: Dict[str, Any]) -> Field:
    return Field(item["name"], item["offset"], item["length"], item["scale"], item["encoding"], item["role"])


class Layout:
    """The three records of one library: their sizes, fields and tables, the
    return codes with their meanings, and the versions."""

    def __init__(self, text: str):
        try:
            data = json.loads(text)
            if data.get("format") != LAYOUT_FORMAT:
                raise LayoutError(f"a layout in format {data.get('format')!r}; this package reads format "
                                  f"{LAYOUT_FORMAT}")
            sizes = {r["record"]: r["length"] for r in data["records"]}
            fields: Dict[str, List[Field]] = {"calc": [], "version": [], "adjustment": []}
            for item in data["fields"]:
                if item["table"] is None:
                    fields[item["record"]].append(_field(item))
            self.tables: Tuple[Table, ...] = tuple(
                Table(t["name"], t["offset"], t["entry_length"], t["count"], tuple(_field(f) for f in t["fields"]))
                for t in data["tables"])
            self.return_codes: Dict[str, str] = {r["code"]: r["meaning"] for r in data["return_codes"]}
            self.library_version: str = data["library_version"]
            self.calc_version_id: str = data["calc_version_id"]
            self.calc_size: int = sizes["calc"]
            self.version_size: int = sizes["version"]
            self.adjustment_size: int = sizes["adjustment"]
        except LayoutError:
            raise
        except (ValueError, KeyError, TypeError, AttributeError) as e:
            raise LayoutError(f"the layout cannot be read ({type(e).__name__}: {e})") from None
        self.calc_fields: Tuple[Field, ...] = tuple(fields["calc"])
        self.version_fields: Tuple[Field, ...] = tuple(fields["version"])
        self.adjustment_fields: Tuple[Field, ...] = tuple(fields["adjustment"])

    def calc_field(self, name: str) -> Field:
        """The CalcRecord field (outside the tables) called `name`."""
        return _named(self.calc_fields, name, "the CalcRecord")

    def table(self, name: str) -> Table:
        """The CalcRecord table called `name`."""
        return _named(self.tables, name, "the CalcRecord")

    def version_field(self, name: str) -> Field:
        """The VersionBlock field called `name`."""
        return _named(self.version_fields, name, "the VersionBlock")

    def adjustment_field(self, name: str) -> Field:
        """The AdjustmentBlock field called `name`."""
        return _named(self.adjustment_fields, name, "the AdjustmentBlock")

    def find(self, name: str) -> Optional[Tuple[str, Field]]:
        """("calc" or "adjustment", field) of a field a request may name
        outside the tables, or None."""
        for record, fields in (("adjustment", self.adjustment_fields), ("calc", self.calc_fields)):
            for f in fields:
                if f.name == name and f.used:
                    return record, f
        return None

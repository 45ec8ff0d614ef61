#!/usr/bin/env python3
"""Prints the fields of a JSON request as a Markdown table, from the field
table the library gives (vornax21-layout.json): each field's key, the JSON
value it takes, its picture, its role and its words. docs/json-format.md
shows this table, and docs.facts checks it against this output.

  field_table.py LAYOUT.json
"""

import json
import sys


def value(field: dict) -> str:
    if field["encoding"] == "text":
        return f"text of up to {field['length']} character{'s' if field['length'] > 1 else ''}"
    whole = field["digits"] - field["scale"]
    if field["scale"] == 0:
        return f"count: an integer or a digit string of up to {whole} digits"
    sign = "; a negative value only as raw bytes" if field["signed"] else ""
    return f"decimal string: up to {whole} integer digits and {field['scale']} decimals{sign}"


def rows(layout: dict):
    tables = {table["name"]: table for table in layout["tables"]}
    seen = set()
    for field in layout["fields"]:
        if field["role"] == "unused" or field["record"] == "version":
            continue
        table = field["path"].split("[")[0] if "[" in field["path"] else None
        if table is None:
            yield f"`{field['path']}`", field
        elif table not in seen:
            seen.add(table)
            entries = tables[table]
            for member in entries["fields"]:
                if member["role"] != "unused":
                    yield f"`{table}[n].{member['path']}`", member


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        layout = json.load(f)
    print("| key | JSON value | picture | role | what it is |")
    print("|---|---|---|---|---|")
    for key, field in rows(layout):
        print(f"| {key} | {value(field)} | `{field['picture']}` | {field['role']} | {field['description']} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

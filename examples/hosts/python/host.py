#!/usr/bin/env python3
"""A Python host of the vornax21 library, through the vornax21 package.

    host.py [request.json]          (default: typical_request.json here)

Calculates the request (the JSON request format of the vornax21 command line),
prints the returned fields, then runs 1000 copies of it as one batch: one
native call for the whole buffer. The library is the one named by
$VORNAX21_LIBRARY, else the copy installed with the package.
"""
import json
import os
import sys

import vornax21

BATCH = 1000


def show(result):
    rows = [("version_id", result["version_id"]), ("return_code", result["return_code"]),
            ("line_count_1_3", result["line_count_1_3"]), ("line_count_total", result["line_count_total"])]
    rows += [(f"entry_amount[{i}]", result["entry_amounts"][i - 1]) for i in (1, 2)]
    rows += [(f"line_amount[{i}]", result["line_amounts"][i - 1]) for i in (1, 2)]
    rows += [("excess_amount", result["excess_amount"]), ("total_amount", result["total_amount"])]
    for name, value in rows:
        print(f"{name:<18} {value}")
    print(f"{'meaning':<18} {result['return_code_meaning']}")


def main(argv):
    path = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "typical_request.json")
    try:
        library = vornax21.load()
    except vornax21.LibraryNotFound as e:
        print(f"host.py: {e}", file=sys.stderr)
        return 1
    try:
        with open(path, encoding="utf-8") as f:
            request = json.load(f)
        result = library.calculate(request)
    except (OSError, ValueError) as e:  # unreadable file, bad JSON or a RequestError
        print(f"host.py: {path}: {e}", file=sys.stderr)
        return 1
    print(f"{'library':<18} {library.path} {library.version()}")
    show(result)

    calc, adjustment = vornax21.encode_request(request)
    out = library.batch(bytes(calc) * BATCH, adjustment)
    size = vornax21.CALC_SIZE
    version = b" " * 15 + vornax21.CALC_VERSION_ID.encode("ascii")
    same = sum(vornax21.decode_result(out[k:k + size], version) == result for k in range(0, len(out), size))
    print(f"{'batch':<18} {BATCH} records in one call, {same} with the same result")
    return 0 if same == BATCH else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

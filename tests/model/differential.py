#!/usr/bin/env python3
"""Differential test: the shared library against the independent model.

0. The library's description of its records (VORNAX21_layout()) against the
   model's own layout: every field at the same offset, width and scale.
1. The model over the reference vectors: every case must match byte for byte.
2. Generated requests, one VORNAX21_batch call per group (all requests of a
   group share the AdjustmentBlock and VersionBlock), compared with the model.

Mismatches are reported by case number, field name and both byte values, with
the request as hex (CalcRecord + VersionBlock + AdjustmentBlock) to reproduce.
Exit status 1 on any mismatch or when the generated mix misses a return code.
"""
import argparse
import ctypes
import json
import multiprocessing
import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import generate  # noqa: E402
import layout as L  # noqa: E402
import model  # noqa: E402

CASE_SIZE = L.CALC_SIZE + L.VERSION_SIZE + L.ADJUST_SIZE
RESULT_SIZE = L.CALC_SIZE + L.VERSION_SIZE
EXPECTED_CODES = {b"%02d" % n for n in range(17)} | {b"20", b"35", b"40", b"70", b"85", b"90", b"91"}


def field_name(offset):
    if offset < L.CALC_SIZE:
        return L.field_at(offset)
    off = offset - L.CALC_SIZE
    for f in L.VERSION.values():
        if f.offset <= off < f.end:
            return "version_block." + f.name
    return "version_block[%d]" % off


def differences(got, want):
    """[(field, got bytes, want bytes)] for each differing field of a result."""
    out, seen = [], set()
    for i in range(len(want)):
        if got[i] != want[i]:
            name = field_name(i)
            if name in seen:
                continue
            seen.add(name)
            if i < L.CALC_SIZE:
                f = next(x for x in L.all_calc_fields() if x.name == name)
                span = f.span
            else:
                span = slice(i, i + 1)
                vf = L.VERSION["version_id"]
                if name.endswith("version_id"):
                    span = slice(L.CALC_SIZE + vf.offset, L.CALC_SIZE + vf.end)
            out.append((name, bytes(got[span]), bytes(want[span])))
    return out


def describe(label, request, got, want, got_label, want_label):
    lines = ["MISMATCH %s (%s vs %s)" % (label, got_label, want_label)]
    for name, g, w in differences(got, want):
        lines.append("  %-32s %s=%r %s=%r" % (name, got_label, g, want_label, w))
    lines.append("  request " + request.hex())
    return "\n".join(lines)


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.VORNAX21.restype = ctypes.c_int32
        self.lib.VORNAX21.argtypes = [ctypes.c_char_p] * 3
        self.lib.VORNAX21_batch.restype = ctypes.c_int32
        self.lib.VORNAX21_batch.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t,
                                            ctypes.c_void_p, ctypes.c_void_p]

    def batch(self, records, version, adjust):
        buf = ctypes.create_string_buffer(b"".join(records), len(records) * L.CALC_SIZE)
        ver = ctypes.create_string_buffer(version, len(version))
        adj = ctypes.create_string_buffer(adjust, len(adjust))
        rc = self.lib.VORNAX21_batch(buf, len(records), L.CALC_SIZE, ver, adj)
        if rc != 0:
            raise RuntimeError("VORNAX21_batch returned %d" % rc)
        if adj.raw != adjust:
            raise RuntimeError("VORNAX21_batch wrote the AdjustmentBlock")
        raw = buf.raw
        return [raw[k * L.CALC_SIZE:(k + 1) * L.CALC_SIZE] for k in range(len(records))], ver.raw


def model_fields():
    """{(record, path): (offset, width, scale, signed, role)} of every byte
    range of the model's layout, table entries spelt out."""
    out = {}
    for record, fields in (("calc", L.all_calc_fields()), ("version", L.VERSION.values()),
                           ("adjustment", L.ADJUST.values())):
        for f in fields:
            out[(record, f.name)] = (f.offset, f.width, f.scale, f.encoding == "signed", f.role)
    return out


def check_layout(path):
    """Mismatches between what the library says of its records and the model's layout."""
    lib = ctypes.CDLL(path)
    lib.VORNAX21_layout.restype = ctypes.c_char_p
    described = json.loads(lib.VORNAX21_layout().decode("utf-8"))
    theirs = {(f["record"], f["path"]): (f["offset"], f["length"], f["scale"], f["signed"], f["role"])
              for f in described["fields"]}
    ours = model_fields()
    bad = 0
    for key in sorted(set(theirs) | set(ours)):
        if theirs.get(key) != ours.get(key):
            bad += 1
            print("LAYOUT %s.%s: library (offset, width, scale, signed, role) %s, model %s"
                  % (key[0], key[1], theirs.get(key), ours.get(key)))
    sizes = {r["record"]: r["length"] for r in described["records"]}
    if sizes != {"calc": L.CALC_SIZE, "version": L.VERSION_SIZE, "adjustment": L.ADJUST_SIZE}:
        bad += 1
        print("LAYOUT record sizes: library %s, model %d/%d/%d" % (sizes, L.CALC_SIZE, L.VERSION_SIZE, L.ADJUST_SIZE))
    print("layout: %d fields, %d mismatches with the model" % (len(ours), bad))
    return bad


def check_conformance(directory, limit):
    with open(os.path.join(directory, "cases.bin"), "rb") as f:
        cases = f.read()
    with open(os.path.join(directory, "expected.bin"), "rb") as f:
        expected = f.read()
    n = len(cases) // CASE_SIZE
    if len(cases) != n * CASE_SIZE or len(expected) != n * RESULT_SIZE:
        print("conformance files have unexpected sizes")
        return 1
    bad = 0
    for k in range(n):
        case = cases[k * CASE_SIZE:(k + 1) * CASE_SIZE]
        want = expected[k * RESULT_SIZE:(k + 1) * RESULT_SIZE]
        calc, ver = model.calculate(case[:L.CALC_SIZE], case[L.CALC_SIZE:RESULT_SIZE],
                                    case[RESULT_SIZE:])
        if calc + ver != want:
            bad += 1
            if bad <= limit:
                print(describe("reference case %d" % k, case, calc + ver, want, "model", "expected"))
    print("reference vectors: %d cases, %d mismatches with the model" % (n, bad))
    return bad


_lib = None


def run_group(job):
    """Worker: generate, calculate with library and model, compare one group."""
    global _lib
    lib_path, seed, group, size, limit = job
    if _lib is None:
        _lib = Library(lib_path)
    version, adjust, records = generate.Generator(seed, group).group(size)
    results, lib_version = _lib.batch(records, version, adjust)
    codes, reports, bad = Counter(), [], 0
    for k, (rec, got) in enumerate(zip(records, results)):
        calc, ver = model.calculate(rec, version, adjust)
        codes[calc[400:402]] += 1
        if got + lib_version != calc + ver:
            bad += 1
            if len(reports) < limit:
                label = "seed %d group %d case %d" % (seed, group, k)
                reports.append(describe(label, rec + version + adjust, got + lib_version,
                                        calc + ver, "library", "model"))
    return codes, reports, bad


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--library", required=True, help="path of libvornax21.so")
    p.add_argument("--reference", default=os.path.join(here, "..", "data", "conformance"),
                   help="directory with cases.bin and expected.bin")
    p.add_argument("--count", type=int, default=200000, help="generated requests")
    p.add_argument("--seed", type=int, default=20261222)
    p.add_argument("--group-size", type=int, default=1000)
    p.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    p.add_argument("--report", type=int, default=10, help="mismatches shown per source")
    args = p.parse_args(argv)

    failed = check_layout(args.library) != 0
    failed = check_conformance(args.reference, args.report) != 0 or failed

    groups = (args.count + args.group_size - 1) // args.group_size
    jobs = [(args.library, args.seed, g, min(args.group_size, args.count - g * args.group_size),
             args.report) for g in range(groups)]
    codes, bad, shown = Counter(), 0, 0
    with multiprocessing.Pool(args.jobs) as pool:
        for c, reports, b in pool.imap(run_group, jobs, chunksize=4):
            codes.update(c)
            bad += b
            for r in reports:
                if shown < args.report:
                    print(r)
                    shown += 1
    print("generated requests: %d (seed %d), %d mismatches" % (args.count, args.seed, bad))
    print("return codes: " + " ".join("%s:%d" % (k.decode("latin-1"), v)
                                      for k, v in sorted(codes.items())))
    missing = EXPECTED_CODES - set(codes)
    if missing and args.count >= 50000:
        print("return codes never produced: " + " ".join(sorted(m.decode() for m in missing)))
        failed = True
    return 1 if failed or bad else 0


if __name__ == "__main__":
    sys.exit(main())

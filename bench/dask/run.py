"""Records per second of vornax21.dask.batch on a local Dask cluster of 1, 2
and 4 worker processes (one thread each), against `vornax21 batch -j` with
as many threads, over the same file, in one run, as ratios.

    VORNAX21_LIBRARY=build/src/libvornax21.so.1 \
    VORNAX21_JSON_LIBRARY=build/tools/libvornax21_json.so.1 \
        /usr/bin/python3 bench/dask/run.py [--cli build/tools/vornax21] [--records 1000000]
                                           [--records-per-task 100000] [--folder DIR]

The input is the conformance cases' CalcRecords over and over, newline-framed,
in a temporary folder (about 500 MB for a million records). Each figure is
the best of --repeats runs (3 by default); the cluster is started before its
runs are timed, and the Dask figure includes deciding the framing (a read
of the whole input) and writing the parts and the summary.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "python"))

FACTOR = "1.0370"
WORKERS = (1, 2, 4)


def make_input(path: str, records: int) -> None:
    with open(os.path.join(ROOT, "tests", "data", "conformance", "cases.bin"), "rb") as f:
        cases = f.read()
    size = 500 + 22 + 19
    pool = b"".join(cases[i:i + 500] + b"\n" for i in range(0, len(cases), size))
    per_pool = len(pool) // 501
    with open(path, "wb") as out:
        left = records
        while left:
            take = min(left, per_pool)
            out.write(pool[:take * 501])
            left -= take


def best(runs, repeats):
    return min(runs() for _ in range(repeats))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "tools", "vornax21"))
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--records-per-task", type=int, default=100_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--folder", default=None, help="where the input and outputs go (a temporary folder)")
    args = parser.parse_args()

    import distributed
    import vornax21.dask

    folder = tempfile.mkdtemp(prefix="vornax21-dask-bench-", dir=args.folder)
    try:
        source = os.path.join(folder, "records.bin")
        make_input(source, args.records)
        rows = []
        for workers in WORKERS:
            def command_line():
                start = time.perf_counter()
                subprocess.run([args.cli, "batch", "-j", str(workers), "-q", "--factor", FACTOR, source,
                                os.path.join(folder, "cli.out")], check=True)
                return time.perf_counter() - start

            cli_seconds = best(command_line, args.repeats)
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                          dashboard_address=None, silence_logs=40) as cluster, \
                    distributed.Client(cluster) as client:
                def on_dask():
                    start = time.perf_counter()
                    vornax21.dask.batch(source, os.path.join(folder, "dask"), factor=FACTOR, client=client,
                                        records_per_task=args.records_per_task, overwrite=True)
                    return time.perf_counter() - start

                dask_seconds = best(on_dask, args.repeats)
            rows.append((workers, args.records / cli_seconds, args.records / dask_seconds))
        print(f"{args.records} newline-framed records, {args.records_per_task} a task, best of {args.repeats}")
        print(f"{'workers':>8} {'batch -j N rec/s':>18} {'dask rec/s':>12} {'dask / batch':>13}")
        for workers, cli_rate, dask_rate in rows:
            print(f"{workers:>8} {cli_rate:>18,.0f} {dask_rate:>12,.0f} {dask_rate / cli_rate:>13.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

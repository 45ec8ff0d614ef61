"""What vornax21.calculate() costs a call, against a pure-Python JSON round
trip of its request and result (json.loads(json.dumps(...)) of each), in one
run, as a ratio; the example requests are the corpus.

    VORNAX21_LIBRARY=build/src/libvornax21.so.1 \
    VORNAX21_JSON_LIBRARY=build/tools/libvornax21_json.so.1 \
        /usr/bin/python3 python/bench/calculate.py [REPEATS]

Each figure is the median over REPEATS rounds (7 by default) of a round of
calls over the whole corpus, the two measured in alternate rounds.
"""
import glob
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import vornax21  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples", "requests")
CALLS = 20000


def main(argv):
    repeats = int(argv[1]) if len(argv) > 1 else 7
    library = vornax21.load()
    requests = []
    for path in sorted(glob.glob(os.path.join(EXAMPLES, "*.json"))):
        if not path.endswith(".result.json"):
            with open(path, encoding="utf-8") as f:
                requests.append(json.load(f))
    results = [library.calculate(r) for r in requests]
    rounds = max(1, CALLS // len(requests))

    def calculate():
        for request in requests:
            library.calculate(request)

    def round_trip():
        for request, result in zip(requests, results):
            json.loads(json.dumps(request))
            json.loads(json.dumps(result))

    timings = {calculate: [], round_trip: []}
    for _ in range(repeats):
        for run in (calculate, round_trip):
            start = time.perf_counter_ns()
            for _ in range(rounds):
                run()
            timings[run].append((time.perf_counter_ns() - start) / (rounds * len(requests)))
    ours, theirs = statistics.median(timings[calculate]), statistics.median(timings[round_trip])
    print(f"corpus: {len(requests)} example requests, {rounds * len(requests)} calls a round, {repeats} rounds")
    print(f"calculate()                    {ours / 1000:7.2f} us a call")
    print(f"json round trip of both        {theirs / 1000:7.2f} us a call")
    print(f"ratio                          {ours / theirs:7.2f}")


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""How soon a fresh engine is ready, and what its first searches cost.

For each engine, alternating between them, one fresh process after another:
the milliseconds from the start of the process to `readyok`, from
`setoption name Threads value N` to the next `readyok`, and from the first
`go depth 1` (then a second one) to its `bestmove`. The first search of a
process used to pay for page faults that later ones do not; this shows
whether that cost has moved to start-up, and what start-up then costs.
Prints the median and the largest of each figure.

    bench/first_answer.py --engine build/varlento [--engine build-old/varlento] [--runs 15] [--threads 8]
"""

import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

from varlento.uci import UciEngine  # noqa: E402


def elapsed_ms(since):
    return (time.monotonic() - since) * 1000


def one_process(path, threads):
    figures = {}
    started = time.monotonic()
    with UciEngine(path) as engine:
        engine.send("isready")
        engine.expect("readyok")
        figures["start to readyok"] = elapsed_ms(started)
        since = time.monotonic()
        engine.send(f"setoption name Threads value {threads}")
        engine.send("isready")
        engine.expect("readyok")
        figures[f"Threads {threads} to readyok"] = elapsed_ms(since)
        for name in ("first go depth 1", "second go depth 1"):
            since = time.monotonic()
            engine.send("go depth 1")
            engine.expect_prefix("bestmove")
            figures[name] = elapsed_ms(since)
        engine.quit()
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", action="append", required=True, help="an engine binary; may be given twice")
    parser.add_argument("--runs", type=int, default=15, help="fresh processes per engine")
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()

    results = {path: {} for path in args.engine}
    for _ in range(args.runs):
        for path in args.engine:
            for name, ms in one_process(path, args.threads).items():
                results[path].setdefault(name, []).append(ms)
    for path, figures in results.items():
        print(path)
        for name, values in figures.items():
            print(f"  {name:24} median {statistics.median(values):7.1f} ms   largest {max(values):7.1f} ms")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Parallel search speed-up: time to a fixed depth with 1, 2, 4 and 8 threads.

Every position of the benchmark (read from src/uci/TestCommand.cpp) is
searched to the same depth once with each thread count, in one engine
process, with `ucinewgame` (a cleared table) before every search. The thread
counts take turns within each position, so that a machine whose load changes
during the run skews all counts alike. Prints, per position, the time to
depth and the nodes per second at each count, then the median speed-up over
one thread (time with 1 thread / time with k threads), the median nodes-per-
second scaling (nps with k threads / nps with 1 thread, per position) and the
median nodes per second, with the number of processors and the load average.

    bench/smp_speedup.py [--engine build/varlento] [--depth 15] [--threads 1,2,4,8]

Time is wall clock from `go` to `bestmove`; nodes come from the last report
before `bestmove`. Positions that one thread finishes in under --min-seconds
are listed but left out of the medians (their times are mostly noise).
"""

import argparse
import os
import re
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

from uci_engine import UciEngine  # noqa: E402

NODES = re.compile(r"\bnodes (\d+)\b")


def bench_positions():
    """The FENs of the benchmark, in order, from the engine's own source."""
    with open(os.path.join(ROOT, "src", "uci", "TestCommand.cpp")) as source:
        text = source.read()
    table = text[text.index("benchPositions"):]
    table = table[:table.index("};")]
    fens = re.findall(r'"([^"]+)"', table)
    if len(fens) != 12:
        sys.exit(f"expected 12 benchmark positions in TestCommand.cpp, found {len(fens)}")
    return fens


def search(engine, threads, fen, depth, timeout):
    """One search to depth; returns (seconds, nodes)."""
    engine.send(f"setoption name Threads value {threads}")
    engine.send("ucinewgame")
    engine.send(f"position fen {fen}")
    engine.sync(timeout=60)
    start = time.monotonic()
    engine.send(f"go depth {depth}")
    lines = engine.expect_prefix("bestmove", timeout=timeout)
    seconds = time.monotonic() - start
    counts = [int(m.group(1)) for m in map(NODES.search, lines) if m]
    return seconds, counts[-1] if counts else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"))
    parser.add_argument("--depth", type=int, default=15)
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--min-seconds", type=float, default=1.0,
                        help="one-thread time below which a position stays out of the medians")
    parser.add_argument("--timeout", type=float, default=1800, help="seconds one search may take")
    args = parser.parse_args()
    counts = [int(k) for k in args.threads.split(",")]
    if counts[0] != 1:
        counts.insert(0, 1)
    fens = bench_positions()

    print(f"processors (nproc): {os.cpu_count()}, load average at start: "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"engine: {args.engine}, depth {args.depth}, threads {counts}")
    engine = UciEngine(args.engine)
    engine.send("uci")
    engine.expect("uciok")

    results = []  # per position: {threads: (seconds, nodes)}
    header = f"{'pos':>3}  " + "  ".join(f"{f'{k} thr s':>9} {'knps':>7}" for k in counts) + "  speed-up " + \
        " ".join(f"x{k}" for k in counts[1:])
    print(header)
    for index, fen in enumerate(fens, 1):
        row = {}
        for k in counts:
            row[k] = search(engine, k, fen, args.depth, args.timeout)
        results.append(row)
        t1 = row[1][0]
        cells = "  ".join(f"{row[k][0]:9.2f} {row[k][1] / max(row[k][0], 1e-3) / 1000:7.0f}" for k in counts)
        ups = " ".join(f"{t1 / max(row[k][0], 1e-3):.2f}" for k in counts[1:])
        marker = "" if t1 >= args.min_seconds else "  (short: not in the medians)"
        print(f"{index:>3}  {cells}  {ups}{marker}", flush=True)
    engine.quit()
    engine.kill()

    kept = [row for row in results if row[1][0] >= args.min_seconds]
    print(f"\nmedians over the {len(kept)} positions that take one thread at least {args.min_seconds} s:")
    for k in counts:
        times = [row[k][0] for row in kept]
        nps = [row[k][1] / max(row[k][0], 1e-3) for row in kept]
        speedup = statistics.median(row[1][0] / max(row[k][0], 1e-3) for row in kept) if kept else float("nan")
        scaling = statistics.median(
            (row[k][1] / max(row[k][0], 1e-3)) / max(row[1][1] / max(row[1][0], 1e-3), 1) for row in kept
        ) if kept else float("nan")
        total = sum(times)
        print(f"  {k:>2} threads: median speed-up {speedup:5.2f}, median nps scaling {scaling:5.2f}, "
              f"median time {statistics.median(times) if times else 0:7.2f} s, "
              f"total time {total:7.1f} s, median nps {statistics.median(nps) if nps else 0:10.0f}")
    print(f"load average at end: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Parallel search speed: time to depth and nodes per second at 1, 2, 4 and 8 threads.

Time to depth: every position of the benchmark (the list that the tests
check the engine's own against) is searched to one depth with each thread count, in
one engine process, with `ucinewgame` (a cleared table) before every search.
The depth is --depth (15) for every position, or, with --target-seconds T,
chosen per position: a one-thread calibration search reports the time of
each depth it completes, and the first depth that took at least T seconds is
used (deep endgame searches vary much more between thread counts, so that
one is the better comparison only for the middlegame positions). The thread counts take turns within each
position, so that a machine whose load changes during the run skews all
counts alike. Speed-up = time with 1 thread / time with k threads. A parallel search
takes a different path each time; with --repeat R every count searches
each position R times (the counts taking turns) and the median time counts.

Nodes per second: every position is then searched for --nps-seconds with
each thread count; nps = nodes / time of the last line with a score. Only
those counts are whole: a helper's nodes join the count when it leaves its
split point, so the once-a-second "info nodes" lines, taken while helpers
are at work, leave out the work in flight and understate nps, more so the
more threads there are. A search that
stops in under half that time (a mate found, a trivial ending at the depth
limit) measures start-up, not speed, and stays out of the nps medians. Scaling = nps
with k threads / nps with 1 thread, per position. With --repeat R these
searches are repeated in the same way, each count's median nps counting:
one search's nps moves by a tenth or more between runs on a shared machine.

With --ceiling, the same nps searches are then run by k separate engine
processes of one thread each, all at once, each with its own table: the sum
of their nps over one process's nps is what k processors of this machine
give to k searches that share nothing (memory bandwidth, the shared cache,
clock speed under load). A shared search cannot scale beyond it.

Prints the per-position figures, the medians, the number of processors and
the load average.

    bench/smp_speedup.py [--engine build/varlento] [--threads 1,2,4,8]
                         [--depth 15 | --target-seconds 4] [--nps-seconds 5] [--repeat 1] [--ceiling]
                         [--cap 60] [--positions bench/smp-positions.epd]

With --cap S, a search to depth still running after S seconds is stopped and
counted as taking S seconds, and its row says so: some endgame searches take
a hundred times their usual time now and then, and would hold up the run.

Without --threads, the counts are those of 1, 2, 4 and 8 that the processors
this process may run on can hold (on two processors, 1 and 2; the line
before the table names the counts left out); more threads than processors
measure time slicing, and a --threads list that asks for that is warned of.

Time is wall clock from `go` to `bestmove`. Positions that one thread
finishes in under --min-seconds are listed but left out of the medians
(their times are mostly noise).
"""

import argparse
import os
import re
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

from varlento.positions import BENCH_FENS  # noqa: E402
from varlento.rules import load_openings  # noqa: E402
from varlento.uci import EngineError, UciEngine  # noqa: E402

NODES = re.compile(r"\bnodes (\d+)\b")
TIME = re.compile(r"\btime (\d+)\b")
DEPTH = re.compile(r"^info depth (\d+)\b")


def prepare(engine, threads, fen):
    engine.send(f"setoption name Threads value {threads}")
    engine.send("ucinewgame")
    engine.send(f"position fen {fen}")
    engine.sync(timeout=60)


def last_report(lines):
    """(nodes, milliseconds) of the last line with a score that gives both, else (0, 0).

    A score line follows a finished root move, so every helper below it has
    handed its nodes to the main thread."""
    for line in reversed(lines):
        nodes, ms = NODES.search(line), TIME.search(line)
        if nodes and ms and " score " in line:
            return int(nodes.group(1)), int(ms.group(1))
    return 0, 0


def search(engine, threads, fen, depth, timeout, cap=None):
    """One search to depth; returns (seconds, nodes, capped).

    With a cap, a search still running after cap seconds is stopped and
    counted as taking cap seconds: less than it would have taken, so a capped
    time overstates that search's speed."""
    prepare(engine, threads, fen)
    start = time.monotonic()
    engine.send(f"go depth {depth}")
    try:
        lines = engine.expect_prefix("bestmove", timeout=cap or timeout)
        return time.monotonic() - start, last_report(lines)[0], False
    except EngineError:
        if cap is None:
            raise
        engine.send("stop")
        engine.expect_prefix("bestmove", timeout=60)
        return cap, 0, True


def calibrated_depth(engine, fen, target, most):
    """The first depth that one thread completes after at least target seconds."""
    prepare(engine, 1, fen)
    engine.send(f"go movetime {int(1000 * target * 4)}")
    lines = engine.expect_prefix("bestmove", timeout=target * 4 + 60)
    depth_time = {}
    for line in lines:
        d, ms = DEPTH.search(line), TIME.search(line)
        if d and ms and " pv " in line:
            depth_time.setdefault(int(d.group(1)), int(ms.group(1)))
    for d in sorted(depth_time):
        if depth_time[d] >= 1000 * target:
            return d
    return min(max(depth_time, default=1), most)


def nps_search(engine, threads, fen, seconds):
    """Nodes per second of a search of the given length, or None when it ended early."""
    prepare(engine, threads, fen)
    start = time.monotonic()
    engine.send(f"go movetime {int(1000 * seconds)}")
    nodes, ms = last_report(engine.expect_prefix("bestmove", timeout=seconds + 60))
    ran = time.monotonic() - start
    return nodes * 1000 / ms if ran >= 0.5 * seconds and ms > 0 else None


def independent_nps(engines, fen, seconds):
    """The summed nps of one-thread searches run at once, one per engine process, or None."""
    for engine in engines:
        prepare(engine, 1, fen)
    start = time.monotonic()
    for engine in engines:
        engine.send(f"go movetime {int(1000 * seconds)}")
    reports = [last_report(engine.expect_prefix("bestmove", timeout=seconds + 60)) for engine in engines]
    ran = time.monotonic() - start
    if ran < 0.5 * seconds or any(ms <= 0 for _, ms in reports):
        return None
    return sum(nodes * 1000 / ms for nodes, ms in reports)


def nps_table(fens, counts, unit, measure, repeat):
    """Prints a row of measure(fen, k) per position and returns the rows measured for every k.

    Each position is measured repeat times, the counts taking turns, and the
    median of each count's figures goes into the row."""
    print(f"{'pos':>3}  " + "  ".join(f"{f'{k} {unit} knps':>13}" for k in counts) + "  scaling " +
          " ".join(f"x{k}" for k in counts[1:]))
    rows = []
    for index, fen in enumerate(fens, 1):
        samples = {k: [] for k in counts}
        for _ in range(repeat):
            for k in counts:
                samples[k].append(measure(fen, k))
        row = {k: statistics.median(v) if all(v) else None for k, v in samples.items()}
        full = all(v for v in row.values())
        if full:
            rows.append(row)
        cells = "  ".join(f"{(row[k] or 0) / 1000:13.0f}" for k in counts)
        scale = " ".join(f"{row[k] / row[1]:.2f}" for k in counts[1:]) if full else ""
        marker = "" if full else "  (ended early: not in the medians)"
        print(f"{index:>3}  {cells}  {scale}{marker}", flush=True)
    return rows


def read_positions(path):
    """The FENs of a file of FEN or EPD lines, read as the referee reads its openings."""
    positions = load_openings(path)
    if any(moves for _, moves in positions):
        sys.exit(f"{path}: positions must be FENs, not moves from the start")
    return [fen for fen, _ in positions]


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"))
    parser.add_argument("--depth", type=int, default=15, help="one depth for every position")
    parser.add_argument("--target-seconds", type=float, default=0,
                        help="instead of --depth, per position the depth that one thread needs this long for")
    parser.add_argument("--max-depth", type=int, default=40, help="the deepest calibrated depth")
    parser.add_argument("--nps-seconds", type=float, default=5.0, help="length of the nps searches; 0 for none")
    parser.add_argument("--threads", default="",
                        help="thread counts, e.g. 1,2,4,8; by default those of 1, 2, 4, 8 that the processors "
                             "this script may run on can hold")
    parser.add_argument("--repeat", type=int, default=1,
                        help="searches per position and thread count, to depth and for nps, the median counting")
    parser.add_argument("--ceiling", action="store_true",
                        help="also the nps of k independent one-thread processes searching at once")
    parser.add_argument("--min-seconds", type=float, default=1.0,
                        help="one-thread time below which a position stays out of the medians")
    parser.add_argument("--timeout", type=float, default=1800, help="seconds one search may take")
    parser.add_argument("--positions", help="a file of positions, one FEN a line ('#' starts a comment); "
                                            "by default the benchmark's")
    parser.add_argument("--cap", type=float,
                        help="seconds after which a search to depth is stopped and counted as taking that long")
    args = parser.parse_args()
    # A machine of few processors (or a taskset) cannot run more threads at
    # once than it has: such counts would measure time slicing, not the
    # parallel search. They are left out of the default, saying so, and kept,
    # with a warning, when asked for.
    processors = len(os.sched_getaffinity(0))
    if args.threads:
        counts = [int(k) for k in args.threads.split(",")]
    else:
        counts = [k for k in (1, 2, 4, 8) if k <= processors]
        skipped = [k for k in (1, 2, 4, 8) if k > processors]
        if skipped:
            print(f"only {processors} processors to run on: {', '.join(map(str, skipped))} threads skipped")
    if counts[0] != 1:
        counts.insert(0, 1)
    if max(counts) > processors:
        print(f"warning: {max(counts)} threads on {processors} processors measure time slicing, not speed-up")
    fens = read_positions(args.positions) if args.positions else BENCH_FENS

    print(f"processors (nproc): {os.cpu_count()}, of them usable here: {processors}, load average at start: "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    how = f"depth calibrated to {args.target_seconds} s on one thread" if args.target_seconds else f"depth {args.depth}"
    print(f"engine: {args.engine}, {how}, threads {counts}")
    engine = UciEngine(args.engine)
    engine.send("uci")
    engine.expect("uciok")

    print("\ntime to depth")
    results = []  # per position: {threads: (seconds, nodes)}
    header = f"{'pos':>3} {'depth':>5}  " + "  ".join(f"{f'{k} thr s':>9} {'knps':>7}" for k in counts) + \
        "  speed-up " + " ".join(f"x{k}" for k in counts[1:])
    print(header)
    for index, fen in enumerate(fens, 1):
        depth = calibrated_depth(engine, fen, args.target_seconds, args.max_depth) if args.target_seconds \
            else args.depth
        runs = {k: [] for k in counts}
        for _ in range(args.repeat):
            for k in counts:
                runs[k].append(search(engine, k, fen, depth, args.timeout, args.cap))
        # The run of median time, with its own node count.
        row = {k: sorted(runs[k])[(len(runs[k]) - 1) // 2] for k in counts}
        results.append(row)
        t1 = row[1][0]
        cells = "  ".join(f"{row[k][0]:9.2f} {row[k][1] / max(row[k][0], 1e-3) / 1000:7.0f}" for k in counts)
        ups = " ".join(f"{t1 / max(row[k][0], 1e-3):.2f}" for k in counts[1:])
        marker = "" if t1 >= args.min_seconds else "  (short: not in the medians)"
        capped = [str(k) for k in counts if row[k][2]]
        if capped:
            marker += f"  (stopped at the cap: {', '.join(capped)} thr)"
        print(f"{index:>3} {depth:>5}  {cells}  {ups}{marker}", flush=True)

    nps_rows = []  # per position: {threads: nps}
    if args.nps_seconds > 0:
        print(f"\nnodes per second, {args.nps_seconds} s searches")
        nps_rows = nps_table(fens, counts, "thr", lambda fen, k: nps_search(engine, k, fen, args.nps_seconds),
                             args.repeat)
    engine.quit()
    engine.kill()

    ceiling_rows = []  # per position: {processes: summed nps}
    if args.ceiling and args.nps_seconds > 0:
        print(f"\nindependent one-thread processes searching at once, {args.nps_seconds} s searches")
        engines = []
        for _ in range(max(counts)):
            engines.append(UciEngine(args.engine))
            engines[-1].send("uci")
            engines[-1].expect("uciok")
        ceiling_rows = nps_table(fens, counts, "proc",
                                 lambda fen, k: independent_nps(engines[:k], fen, args.nps_seconds), args.repeat)
        for other in engines:
            other.quit()
            other.kill()

    kept = [row for row in results if row[1][0] >= args.min_seconds]
    print(f"\nmedians: time to depth over the {len(kept)} positions that take one thread at least "
          f"{args.min_seconds} s, nps over the {len(nps_rows)} searches that ran their time:")
    for k in counts:
        times = [row[k][0] for row in kept]
        speedup = median([row[1][0] / max(row[k][0], 1e-3) for row in kept])
        scaling = median([row[k] / row[1] for row in nps_rows])
        nps = median([row[k] for row in nps_rows])
        print(f"  {k:>2} threads: median speed-up {speedup:5.2f}, median nps scaling {scaling:5.2f}, "
              f"median time {median(times) if times else 0:7.2f} s, total time {sum(times):7.1f} s, "
              f"median nps {nps:10.0f}" +
              (f", independent processes {median([row[k] / row[1] for row in ceiling_rows]):5.2f}"
               if ceiling_rows else ""))
    print(f"load average at end: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()

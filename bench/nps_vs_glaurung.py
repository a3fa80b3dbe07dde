#!/usr/bin/env python3
"""Search speed of Varlento beside Debian's glaurung, in one run.

Both engines search the twelve benchmark positions on one thread, with the
same table size, for the same fixed time per position, taking turns (the
engine that goes first alternates from one position to the next so that a
machine that warms up or slows down favours neither). Nodes per second are
computed from the node count and time of each engine's last report, so the
two are measured the same way. Prints the per-position figures, the medians
and the ratio Varlento / glaurung.

    bench/nps_vs_glaurung.py [--engine build/varlento] [--movetime 3000]
"""

import argparse
import os
import re
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

from varlento.positions import BENCH_FENS  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402


NODES = re.compile(r"\bnodes (\d+)\b")
TIME = re.compile(r"\btime (\d+)\b")


class Contender:
    def __init__(self, name, path, options):
        self.name = name
        self.engine = UciEngine(path)
        self.engine.send("uci")
        self.engine.expect("uciok")
        for option, value in options:
            self.engine.send(f"setoption name {option} value {value}")
        self.engine.sync()

    def nodes_per_second(self, fen, movetime):
        """Searches the position for movetime ms; returns (nodes, ms, nps)."""
        self.engine.send("ucinewgame")
        self.engine.send(f"position fen {fen}")
        self.engine.sync()
        self.engine.send(f"go movetime {movetime}")
        lines = self.engine.expect_prefix("bestmove", timeout=movetime / 1000 + 60)
        nodes = ms = 0
        for line in lines:
            n, t = NODES.search(line), TIME.search(line)
            if line.startswith("info") and n and t:
                nodes, ms = int(n.group(1)), int(t.group(1))
        return nodes, ms, nodes * 1000 // max(ms, 1)

    def close(self):
        self.engine.send("quit")
        self.engine.close_input()
        self.engine.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"))
    parser.add_argument("--opponent", default="/usr/games/glaurung")
    parser.add_argument("--movetime", type=int, default=3000, help="ms per position and engine")
    parser.add_argument("--hash", type=int, default=64, help="table size in MB for both")
    args = parser.parse_args()

    varlento = Contender("Varlento", args.engine, [("Threads", 1), ("Hash", args.hash)])
    glaurung = Contender("glaurung", args.opponent, [("Threads", 1), ("Hash", args.hash), ("OwnBook", "false"),
                                                      ("Ponder", "false")])
    print(f"{args.movetime} ms per position, one thread each, {args.hash} MB table")
    print(f"{'#':>2}  {'Varlento nps':>13}  {'glaurung nps':>13}  {'ratio':>6}")
    ours, theirs = [], []
    try:
        for i, fen in enumerate(BENCH_FENS, 1):
            order = [varlento, glaurung] if i % 2 else [glaurung, varlento]
            result = {c.name: c.nodes_per_second(fen, args.movetime) for c in order}
            v, g = result["Varlento"][2], result["glaurung"][2]
            ours.append(v)
            theirs.append(g)
            print(f"{i:>2}  {v:>13,}  {g:>13,}  {v / max(g, 1):>6.2f}", flush=True)
    finally:
        varlento.close()
        glaurung.close()

    median_ours, median_theirs = statistics.median(ours), statistics.median(theirs)
    ratios = [v / g for v, g in zip(ours, theirs) if v and g]
    print(f"median  {median_ours:>13,.0f}  {median_theirs:>13,.0f}  {median_ours / median_theirs:>6.2f}")
    print(f"geometric mean of the per-position ratios: {statistics.geometric_mean(ratios):.2f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Perft speed, leaves per second on one thread, Varlento against Ethereal.

Developer script, not a test. Runs perft 6 of the start position and perft 5
of the second perft position, alternating the two engines run by run so that
both see the same machine load, and prints every run, the medians and the
ratio of the medians (Varlento / Ethereal). The time is measured here, from
sending the perft command to reading its result, the same way for both.

    python3 bench/perft_speed.py [--engine build/varlento] [--other /usr/games/ethereal-chess] [--runs 7]

Varlento walks the tree through its staged move picker and counts the last
ply in bulk, from the moves' target squares, without making them; the ratio
compares whole perft implementations, not move generators alone.
"""

import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

from varlento.uci import UciEngine  # noqa: E402

CASES = [
    ("start position, depth 6", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324),
    ("second position, depth 5", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5,
     193690690),
]


class PerftEngine:
    """An engine started once; `count` sends one perft and times it."""

    def __init__(self, path, result):
        self.engine = UciEngine(path)
        self.result = result  # line -> leaf count or None

    def send(self, line):
        self.engine.send(line)

    def count(self, fen, depth):
        """(leaves, seconds)."""
        self.engine.command(f"position fen {fen}")
        started = time.perf_counter()
        self.engine.send(f"perft {depth}")
        line = self.engine.expect(lambda text: self.result(text.strip()) is not None, timeout=3600)[-1]
        return self.result(line.strip()), time.perf_counter() - started

    def close(self):
        self.engine.quit()


def varlento_result(line):
    prefix = "info Finished perft: "
    return int(line[len(prefix):]) if line.startswith(prefix) else None


def ethereal_result(line):
    # Ethereal answers `perft N` with the bare leaf count on a line of its own.
    return int(line) if line.isdigit() else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"))
    parser.add_argument("--other", default="/usr/games/ethereal-chess")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    engines = {
        "Varlento": PerftEngine(os.path.abspath(args.engine), varlento_result),
        "Ethereal": PerftEngine(args.other, ethereal_result),
    }
    engines["Ethereal"].send("uci")
    try:
        for title, fen, depth, expected in CASES:
            print(f"{title}: {expected} leaves")
            speeds = {name: [] for name in engines}
            for run in range(1, args.runs + 1):
                for name, engine in engines.items():
                    leaves, seconds = engine.count(fen, depth)
                    if leaves != expected:
                        raise SystemExit(f"{name} counted {leaves} leaves, expected {expected}")
                    speeds[name].append(leaves / seconds)
                    print(f"  run {run} {name:9} {seconds:7.2f} s  {leaves / seconds / 1e6:7.2f} M leaves/s",
                          flush=True)
            medians = {name: statistics.median(values) for name, values in speeds.items()}
            for name, median in medians.items():
                print(f"  median {name:9} {median / 1e6:7.2f} M leaves/s")
            print(f"  ratio Varlento / Ethereal: {medians['Varlento'] / medians['Ethereal']:.3f}")
    finally:
        for engine in engines.values():
            engine.close()


if __name__ == "__main__":
    main()

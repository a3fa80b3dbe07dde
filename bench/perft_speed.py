#!/usr/bin/env python3
"""Perft speed, leaves per second on one thread, Varlento against Ethereal.

Developer script, not a test. Runs perft 6 of the start position and perft 5
of the second perft position, alternating the two engines run by run so that
both see the same machine load, and prints every run, the medians and the
ratio of the medians (Varlento / Ethereal). The time is measured here, from
sending the perft command to reading its result, the same way for both.

    python3 bench/perft_speed.py [--engine build/varlento] [--other /usr/games/ethereal-chess] [--runs 5]

Varlento makes and unmakes every leaf through its staged move picker; other
engines may count the last ply in bulk, so the ratio compares whole perft
implementations, not move generators alone.
"""

import argparse
import os
import statistics
import subprocess
import time

CASES = [
    ("start position, depth 6", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324),
    ("second position, depth 5", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5,
     193690690),
]


class PerftEngine:
    """An engine started once; `count` sends one perft and times it."""

    def __init__(self, path, result):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.result = result  # line -> leaf count or None

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def sync(self):
        self.send("isready")
        for line in self.process.stdout:
            if line.strip() == "readyok":
                return
        raise RuntimeError("engine ended its output")

    def count(self, fen, depth):
        """(leaves, seconds)."""
        self.send(f"position fen {fen}")
        self.sync()
        started = time.perf_counter()
        self.send(f"perft {depth}")
        for line in self.process.stdout:
            leaves = self.result(line.strip())
            if leaves is not None:
                return leaves, time.perf_counter() - started
        raise RuntimeError("engine ended its output")

    def close(self):
        try:
            self.send("quit")
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()


def varlento_result(line):
    prefix = "info Finished perft: "
    return int(line[len(prefix):]) if line.startswith(prefix) else None


def ethereal_result(line):
    # Ethereal answers `perft N` with the bare leaf count on a line of its own.
    return int(line) if line.isdigit() else None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default=os.path.join(here, "..", "build", "varlento"))
    parser.add_argument("--other", default="/usr/games/ethereal-chess")
    parser.add_argument("--runs", type=int, default=5)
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

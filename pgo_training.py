#!/usr/bin/env python3
"""The training run of the profile-guided build (make pgo).

Runs an instrumented engine through the work its speed is judged by: the
twelve benchmark positions searched on one thread to a fixed depth, each from
a new game, then perft from the start position and from a position with
castling, en passant and promotions. The engine writes its profile when it
quits. Fixed depths make the profile the same from run to run.

    python3 pgo_training.py build-pgo-gen/varlento [--depth 12]
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "python"))

from varlento.positions import BENCH_FENS  # noqa: E402

PERFTS = [
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5),
    ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("engine")
    parser.add_argument("--depth", type=int, default=12, help="search depth per benchmark position")
    args = parser.parse_args()

    engine = subprocess.Popen([args.engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(line):
        engine.stdin.write(line + "\n")
        engine.stdin.flush()

    def read_until(prefix):
        for line in engine.stdout:
            if line.startswith(prefix):
                return line.strip()
        raise SystemExit(f"pgo_training.py: the engine ended before '{prefix}'")

    send("setoption name Threads value 1")
    for fen in BENCH_FENS:
        send("ucinewgame")
        send(f"position fen {fen}")
        send(f"go depth {args.depth}")
        print(read_until("bestmove"), flush=True)
    for fen, depth in PERFTS:
        send(f"position fen {fen}")
        send(f"perft {depth}")
        print(read_until("info Finished perft"), flush=True)
    send("quit")
    engine.stdin.close()
    if engine.wait() != 0:
        raise SystemExit(f"pgo_training.py: the engine exited with status {engine.returncode}")


if __name__ == "__main__":
    main()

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
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "python"))

from varlento.positions import BENCH_FENS  # noqa: E402
from varlento.uci import EngineError, UciEngine  # noqa: E402

# An instrumented engine is slow; this is far beyond what one answer takes.
ANSWER_SECONDS = 600

PERFTS = [
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5),
    ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("engine")
    parser.add_argument("--depth", type=int, default=12, help="search depth per benchmark position")
    args = parser.parse_args()

    engine = UciEngine(args.engine)
    try:
        engine.send("setoption name Threads value 1")
        for fen in BENCH_FENS:
            engine.send("ucinewgame")
            engine.send(f"position fen {fen}")
            engine.send(f"go depth {args.depth}")
            print(engine.expect_prefix("bestmove", ANSWER_SECONDS)[-1], flush=True)
        for fen, depth in PERFTS:
            engine.send(f"position fen {fen}")
            engine.send(f"perft {depth}")
            print(engine.expect_prefix("info Finished perft", ANSWER_SECONDS)[-1], flush=True)
        status = engine.quit(ANSWER_SECONDS)  # the profile is written as the engine exits
    except EngineError as error:
        raise SystemExit(f"pgo_training.py: {error}") from None
    finally:
        engine.kill()
    if status != 0:
        raise SystemExit(f"pgo_training.py: the engine exited with status {status}")

if __name__ == "__main__":
    main()

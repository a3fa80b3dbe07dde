#!/usr/bin/env python3
"""Compares Varlento's perft with a reference engine's on random positions.

Developer script, not a test. Positions come from random play out of the
usual perft positions (the reference engine lists the legal moves and writes
the FEN); for each one Varlento's perft 1..N (default 3) is compared with the
reference's "go perft N". A mismatch is narrowed down with the reference's
per-move counts and reported with the first moves whose subtree counts
differ.

    python3 bench/perft_oracle.py [--engine build/varlento] [--oracle /usr/games/stockfish]
                                  [--positions 200] [--depth 3] [--plies 60] [--seed 1]

Exit status 1 when any count differs.
"""

import argparse
import os
import queue
import random
import subprocess
import sys
import threading

START_POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6 0 1",
    "7k/PPPPPP2/8/8/8/8/pppppp2/7K w - - 0 1",
]

TIMEOUT = 120.0


class Engine:
    """A UCI process read line by line, with a timeout on every read."""

    def __init__(self, path):
        self.path = path
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def until(self, predicate):
        """Lines up to and including the first that satisfies the predicate."""
        seen = []
        while True:
            try:
                line = self.lines.get(timeout=TIMEOUT)
            except queue.Empty:
                raise RuntimeError(f"{self.path}: no answer within {TIMEOUT} s after {seen[-3:]}") from None
            if line is None:
                raise RuntimeError(f"{self.path} ended its output after {seen[-3:]}")
            seen.append(line)
            if predicate(line):
                return seen

    def sync(self):
        self.send("isready")
        return self.until(lambda line: line == "readyok")[:-1]

    def close(self):
        try:
            self.send("quit")
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()


class Reference(Engine):
    """The reference engine: move lists, divides and FEN text."""

    def __init__(self, path):
        super().__init__(path)
        self.send("uci")
        self.until(lambda line: line == "uciok")

    def divide(self, fen, moves, depth):
        """({move: count}, total) for `go perft depth`."""
        self.send(f"position fen {fen}" + (" moves " + " ".join(moves) if moves else ""))
        self.send(f"go perft {depth}")
        lines = self.until(lambda line: line.startswith("Nodes searched:"))
        counts = {}
        for line in lines[:-1]:
            move, sep, count = line.partition(": ")
            if sep and count.strip().isdigit() and " " not in move:
                counts[move] = int(count)
        return counts, int(lines[-1].split(":")[1])

    def fen_after(self, fen, moves):
        self.send(f"position fen {fen}" + (" moves " + " ".join(moves) if moves else ""))
        self.send("d")
        lines = self.until(lambda line: line.startswith("Fen: "))
        return lines[-1][len("Fen: "):]


class Varlento(Engine):
    def __init__(self, path):
        super().__init__(path)
        self.until(lambda line: True)  # the banner

    def perft(self, fen, moves, depth):
        """The leaf count, or the text of the refusal when the FEN is refused."""
        self.send(f"position fen {fen}" + (" moves " + " ".join(moves) if moves else ""))
        refusal = [line for line in self.sync() if line.startswith("info string")]
        if refusal:
            return refusal[0]
        self.send(f"perft {depth}")
        line = self.until(lambda text: text.startswith("info Finished perft: "))[-1]
        return int(line.split(":")[1])


def random_position(reference, rng, max_plies):
    start = rng.choice(START_POSITIONS)
    moves = []
    for _ in range(rng.randint(0, max_plies)):
        legal, _ = reference.divide(start, moves, 1)
        if not legal:
            break
        moves.append(rng.choice(sorted(legal)))
    return reference.fen_after(start, moves)


def narrow_down(varlento, reference, fen, depth, limit=5):
    """The reference's moves whose subtree counts differ in Varlento, with both
    counts. A move that only Varlento plays shows in the total alone."""
    counts, _ = reference.divide(fen, [], depth)
    differing = []
    for move, expected in sorted(counts.items()):
        actual = varlento.perft(fen, [move], depth - 1)
        if actual != expected:
            differing.append((move, actual, expected))
            if len(differing) >= limit:
                break
    return differing


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default=os.path.join(here, "..", "build", "varlento"))
    parser.add_argument("--oracle", default="/usr/games/stockfish")
    parser.add_argument("--positions", type=int, default=200)
    parser.add_argument("--depth", type=int, default=3)
    parser.add_argument("--plies", type=int, default=60, help="most random plies from a start position")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    reference = Reference(args.oracle)
    varlento = Varlento(os.path.abspath(args.engine))
    mismatches = 0
    try:
        for index in range(args.positions):
            fen = random_position(reference, rng, args.plies)
            for depth in range(1, args.depth + 1):
                _, expected = reference.divide(fen, [], depth)
                actual = varlento.perft(fen, [], depth)
                if actual == expected:
                    continue
                mismatches += 1
                print(f"MISMATCH {fen} depth {depth}: varlento {actual}, reference {expected}", flush=True)
                if isinstance(actual, int):
                    for move, got, want in narrow_down(varlento, reference, fen, depth):
                        print(f"    after {move}: varlento {got}, reference {want}", flush=True)
                break  # deeper counts of this position would differ as well
            if (index + 1) % 50 == 0:
                print(f"{index + 1} positions checked, {mismatches} mismatches", flush=True)
    finally:
        varlento.close()
        reference.close()
    print(f"{args.positions} positions, depths 1..{args.depth}: {mismatches} mismatches")
    sys.exit(1 if mismatches else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Compares Varlento's perft with a reference engine's on random positions.

The writer of the perft suites of tests/integration (--epd), and a
developer's check; not a test. Positions come from random play out of the
usual perft positions (the reference engine lists the legal moves and writes
the FEN); for each one Varlento's perft 1..N (default 3) is compared with the
reference's "go perft N". A mismatch is narrowed down with the reference's
per-move counts and reported with the first moves whose subtree counts
differ.

    python3 tools/perft_oracle.py [--engine build/varlento] [--oracle /usr/games/stockfish]
                                  [--positions 200] [--depth 3] [--plies 60] [--seed 1] [--chess960]

With --chess960 both engines play Fischer-random chess (UCI_Chess960) and the
random play starts from random start arrays, half of them with the back
ranks cleared but for the kings and rooks so that castling comes often, and
from a few positions chosen for their castlings. --epd writes every position
checked with the reference's counts, as lines of test_perft's suite format.

Exit status 1 when any count differs.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python"))

from varlento.uci import UciEngine  # noqa: E402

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

# Castlings the random arrays rarely reach: the king landing on its rook's
# square, king or rook already on its target, a king between two rooks that
# both keep their rights, and a rook whose leaving would expose the king on
# its target square (the queen on a1 forbids White's b1 castling).
CHESS960_POSITIONS = [
    "1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 0 1",
    "2r1kr2/pppppppp/8/8/8/8/PPPPPPPP/2R1KR2 w FCfc - 0 1",
    "1rk3r1/pppppppp/8/8/8/8/PPPPPPPP/1RK3R1 w GBgb - 0 1",
    "5rkr/pppppppp/8/8/8/8/PPPPPPPP/5RKR w HFhf - 0 1",
    "rkr5/pppppppp/8/8/8/8/PPPPPPPP/RKR5 w CAca - 0 1",
    "1rk3r1/pppppppp/8/8/8/8/1PPPPPPP/qRK3R1 w GBgb - 0 1",
    "r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR w HAha - 0 1",
    "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1",
]

TIMEOUT = 120.0


def chess960_array(number):
    """The back rank of start array `number` (0..959; 518 is the standard one)."""
    rank = [None] * 8
    number, light = divmod(number, 4)
    rank[2 * light + 1] = "B"
    number, dark = divmod(number, 4)
    rank[2 * dark] = "B"
    number, queen = divmod(number, 6)
    rank[[i for i in range(8) if rank[i] is None][queen]] = "Q"
    knights = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)][number]
    empty = [i for i in range(8) if rank[i] is None]
    for k in knights:
        rank[empty[k]] = "N"
    for square, piece in zip([i for i in range(8) if rank[i] is None], "RKR"):
        rank[square] = piece
    return "".join(rank)


def chess960_start(rng):
    """A random start array as FEN, half the time with only kings and rooks on the back ranks."""
    back = chess960_array(rng.randrange(960))
    if rng.random() < 0.5:
        back = "".join(piece if piece in "KR" else "1" for piece in back)
        for run in range(8, 1, -1):
            back = back.replace("1" * run, str(run))
    rooks = [chr(ord("A") + i) for i, piece in enumerate(expand(back)) if piece == "R"]
    rights = "".join(reversed(rooks)) + "".join(reversed(rooks)).lower()
    return f"{back.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{back} w {rights} - 0 1"


def expand(rank):
    return "".join("1" * int(ch) if ch.isdigit() else ch for ch in rank)


class Reference:
    """The reference engine: move lists, divides and FEN text."""

    def __init__(self, path, chess960):
        self.engine = UciEngine(path)
        self.engine.send("uci")
        self.engine.expect("uciok", TIMEOUT)
        if chess960:
            self.engine.send("setoption name UCI_Chess960 value true")

    def divide(self, fen, moves, depth):
        """({move: count}, total) for `go perft depth`."""
        self.engine.send(position_command(fen, moves))
        self.engine.send(f"go perft {depth}")
        lines = self.engine.expect_prefix("Nodes searched:", TIMEOUT)
        counts = {}
        for line in lines[:-1]:
            move, sep, count = line.partition(": ")
            if sep and count.strip().isdigit() and " " not in move:
                counts[move] = int(count)
        return counts, int(lines[-1].split(":")[1])

    def fen_after(self, fen, moves):
        self.engine.send(position_command(fen, moves))
        self.engine.send("d")
        lines = self.engine.expect_prefix("Fen: ", TIMEOUT)
        return lines[-1][len("Fen: "):]

    def close(self):
        self.engine.quit()


class Varlento:
    def __init__(self, path, chess960):
        self.engine = UciEngine(path)
        self.engine.read_line(TIMEOUT)  # the banner
        if chess960:
            self.engine.send("setoption name UCI_Chess960 value true")

    def perft(self, fen, moves, depth):
        """The leaf count, or the text of the refusal when the FEN is refused."""
        refusal = [line for line in self.engine.command(position_command(fen, moves), TIMEOUT)
                   if line.startswith("info string")]
        if refusal:
            return refusal[0]
        self.engine.send(f"perft {depth}")
        line = self.engine.expect_prefix("info Finished perft: ", TIMEOUT)[-1]
        return int(line.split(":")[1])

    def close(self):
        self.engine.quit()


def position_command(fen, moves):
    return f"position fen {fen}" + (" moves " + " ".join(moves) if moves else "")


def random_position(reference, rng, max_plies, chess960):
    if chess960:
        start = rng.choice(CHESS960_POSITIONS) if rng.random() < 0.25 else chess960_start(rng)
    else:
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
    parser.add_argument("--chess960", action="store_true", help="Fischer-random chess")
    parser.add_argument("--epd", help="write the positions and the reference's counts to this file")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    reference = Reference(args.oracle, args.chess960)
    varlento = Varlento(os.path.abspath(args.engine), args.chess960)
    epd = open(args.epd, "w", encoding="utf-8") if args.epd else None
    mismatches = 0
    try:
        for index in range(args.positions):
            fen = random_position(reference, rng, args.plies, args.chess960)
            counts = []
            for depth in range(1, args.depth + 1):
                _, expected = reference.divide(fen, [], depth)
                counts.append(expected)
                actual = varlento.perft(fen, [], depth)
                if actual == expected:
                    continue
                mismatches += 1
                print(f"MISMATCH {fen} depth {depth}: varlento {actual}, reference {expected}", flush=True)
                if isinstance(actual, int):
                    for move, got, want in narrow_down(varlento, reference, fen, depth):
                        print(f"    after {move}: varlento {got}, reference {want}", flush=True)
                break  # deeper counts of this position would differ as well
            if epd:
                epd.write(fen + "".join(f" ;D{d} {n}" for d, n in enumerate(counts, 1)) + "\n")
            if (index + 1) % 50 == 0:
                print(f"{index + 1} positions checked, {mismatches} mismatches", flush=True)
    finally:
        if epd:
            epd.close()
        varlento.close()
        reference.close()
    print(f"{args.positions} positions, depths 1..{args.depth}: {mismatches} mismatches")
    sys.exit(1 if mismatches else 0)


if __name__ == "__main__":
    main()

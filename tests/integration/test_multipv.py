"""The MultiPV option: a search for the best few moves, each iteration
reported as one line per move, best first, with distinct first moves; the
bestmove is the first line's. Also under every limit, with searchmoves,
pondering and several threads, and unchanged at MultiPV 1.

Run: python3 test_multipv.py <path-to-varlento>

First moves are checked against the engine's own acceptance of the move in a
`position ... moves` command, and against the legal moves of the referee's
rules (python/varlento/rules.py).
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.rules import legal_after  # noqa: E402
from test_search_uci import SearchCase  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402

KIWIPETE = "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
# Only the first move mates; no other leads to a forced mate (both checked
# with an independent engine's MultiPV at depth 22).
SINGLE_MATES = [
    ("fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8"),
    ("fen 6k1/5ppp/8/8/8/8/5PPP/3rR1K1 b - - 0 1", "d1e1"),
]

SELDEPTH_LINE = re.compile(r"^info depth \d+ seldepth \d+$")
PV_LINE = re.compile(r"^info depth (\d+) multipv (\d+) score (cp|mate) (-?\d+)( lowerbound| upperbound)? "
                     r"time \d+ nodes \d+ nps \d+ pv((?: [a-h][1-8][a-h][1-8][qrbn]?)+)$")
TIMING = re.compile(r" (time|nps) \d+")


class Line:
    def __init__(self, text):
        found = PV_LINE.match(text)
        if not found:
            raise AssertionError(f"not a MultiPV line: {text!r}")
        depth, number, kind, value, bound, moves = found.groups()
        self.text = text
        self.depth, self.number = int(depth), int(number)
        self.mate = int(value) if kind == "mate" else None
        # Mates above every centipawn score, the nearer the higher.
        self.value = int(value) if kind == "cp" else (10**6 - int(value) if int(value) > 0 else -10**6 - int(value))
        self.bound = bound
        self.moves = moves.split()


def reports(lines):
    """The lines of each report of a search, in order."""
    found = []
    for text in lines:
        if SELDEPTH_LINE.match(text):
            found.append([])
        elif " multipv " in text:
            found[-1].append(Line(text))
    return found


class MultiPvCase(SearchCase):
    def search(self, position, lines, go, release=None, threads=1):
        """Sets up and runs one search; returns what it printed up to bestmove."""
        self.engine.command(f"setoption name Threads value {threads}")
        self.engine.command(f"setoption name MultiPV value {lines}")
        self.engine.command(f"position {position}")
        if not release:
            return self.go(go)
        self.engine.send(go)
        self.engine.expect(lambda line: line.startswith("info depth 5 seldepth"))
        self.assert_silent("before the release")
        self.engine.send(release)
        return self.engine.expect_prefix("bestmove")

    def legal_moves(self, position):
        self.engine.command(f"position {position}")
        count = int(self.engine.command("perft 1")[-1].split(": ")[1])
        return count, legal_after(f"position {position}")

    def assert_legal(self, position, move):
        joiner = " " if " moves " in position else " moves "
        replies = self.engine.command(f"position {position}{joiner}{move}")
        self.assertEqual([line for line in replies if "move list stopped" in line], [], move)

    def check_lines(self, position, wanted, output, allowed=None):
        """The reports of a search for `wanted` lines of the position, whose
        first moves are limited to `allowed` when given; returns them."""
        count, legal = self.legal_moves(position)
        if allowed is not None:
            count = len(allowed)
        expected = min(wanted, count)
        found = reports(output)
        self.assertTrue(found, output[-3:])
        first_moves = set()
        for report in found:
            context = "\n".join(line.text for line in report)
            self.assertEqual([line.number for line in report], list(range(1, len(report) + 1)), context)
            moves = [line.moves[0] for line in report]
            self.assertEqual(len(set(moves)), len(moves), context)
            first_moves.update(moves)
            if len(report) == 1 and report[0].bound:
                continue  # line 1 outside its aspiration window, searched again
            self.assertEqual(len(report), expected, context)
            # Each line at its iteration's depth or the one before (a search
            # stopped inside an iteration), best first within a depth.
            depth = report[0].depth
            for line in report[1:]:
                self.assertIn(line.depth, (depth - 1, depth), context)
            for above, below in zip(report, report[1:]):
                if above.depth == below.depth:
                    self.assertGreaterEqual(above.value, below.value, context)
        best = output[-1].split()
        self.assertEqual(best[1], found[-1][0].moves[0], output[-6:])
        if len(best) == 4:
            self.assertEqual(best[3], found[-1][0].moves[1], output[-6:])
        for move in first_moves:
            self.assert_legal(position, move)
            if allowed is not None:
                self.assertIn(move, allowed)
            self.assertIn(move, legal)
        return found


class Lines(MultiPvCase):
    def test_each_iteration_shows_the_best_lines_of_distinct_moves(self):
        # (position, MultiPV, go); fewer moves (or searchmoves) than lines
        # give one line to each.
        cases = [
            ("startpos", 3, "go depth 8"),
            (KIWIPETE, 5, "go depth 7"),
            ("fen 8/P7/8/8/8/8/8/k1K5 w - - 0 1", 10, "go depth 6"),
            ("fen 8/8/8/8/8/8/8/K1k5 w - - 0 1 moves a1a2", 1000, "go depth 8"),
            ("fen k7/8/8/8/8/8/1r5B/r6K w - - 0 1", 4, "go depth 7"),
            ("fen R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", 256, "go depth 2"),
            ("startpos moves e2e4 e7e5", 2, "go depth 7 searchmoves g1f3 d2d4 f1c4 b1c3"),
            ("startpos moves e2e4 e7e5", 6, "go depth 7 searchmoves g1f3 d2d4 f1c4"),
        ]
        for position, wanted, go in cases:
            with self.subTest(position=position, go=go):
                allowed = go.split(" searchmoves ")[1].split() if " searchmoves " in go else None
                found = self.check_lines(position, wanted, self.search(position, wanted, go), allowed)
                self.assertEqual(max(report[0].depth for report in found), int(go.split()[2]))

    def test_a_single_mate_leads_and_no_other_line_claims_one(self):
        for position, mate in SINGLE_MATES:
            with self.subTest(position=position):
                found = self.check_lines(position, 4, self.search(position, 4, "go depth 8"))
                for report in found:
                    self.assertEqual((report[0].moves[0], report[0].mate), (mate, 1), report[0].text)
                    for line in report[1:]:
                        self.assertFalse(line.mate and line.mate > 0, line.text)

    def test_every_limit_answers_with_the_first_line(self):
        # (threads, position, MultiPV, go, release); the node limits end the
        # search in different lines of an iteration.
        cases = [
            (1, "startpos", 3, "go nodes 1", None),
            (1, KIWIPETE, 3, "go nodes 3000", None),
            (1, KIWIPETE, 3, "go nodes 20000", None),
            (1, KIWIPETE, 4, "go nodes 60000", None),
            (1, KIWIPETE, 2, "go nodes 150000", None),
            (1, "startpos", 4, "go movetime 300", None),
            (1, "startpos moves d2d4", 3, "go wtime 4000 btime 4000", None),
            (1, "startpos", 3, "go infinite", "stop"),
            (1, "startpos moves e2e4", 3, "go ponder wtime 4000 btime 4000", "ponderhit"),
            (1, "startpos moves e2e4", 2, "go ponder", "stop"),
            (3, KIWIPETE, 3, "go depth 8", None),
            (3, "startpos", 2, "go infinite", "stop"),
            (3, "startpos moves g1f3", 3, "go movetime 300", None),
        ]
        for threads, position, wanted, go, release in cases:
            with self.subTest(threads=threads, position=position, go=go):
                self.check_lines(position, wanted, self.search(position, wanted, go, release, threads))
        self.engine.command("setoption name Threads value 1")


def session_output(before, searches):
    """The output of `searches` ((position, go) pairs) on a new single-thread
    engine, after the commands `before` and a ucinewgame; time and speed left
    out."""
    engine = UciEngine(uci.ENGINE_PATH)
    try:
        engine.read_line()
        engine.command("setoption name Threads value 1")
        for command in before:
            if command.startswith("go "):
                engine.send(command)
                engine.expect_prefix("bestmove")
            else:
                engine.command(command)
        engine.command("ucinewgame")
        lines = []
        for position, go in searches:
            engine.command(f"position {position}")
            engine.send(go)
            lines += [TIMING.sub("", line) for line in engine.expect_prefix("bestmove")]
        if engine.quit() != 0:
            raise AssertionError("quit ended the engine with a failure status")
        return lines
    finally:
        engine.kill()


class OneLine(unittest.TestCase):
    SEARCHES = [(KIWIPETE, "go depth 9"), ("startpos moves e2e4", "go nodes 30000"), ("startpos", "go depth 8")]

    def session(self, before):
        return session_output(before, self.SEARCHES)

    def test_one_line_searches_as_without_the_option(self):
        plain = self.session([])
        self.assertFalse([line for line in plain if " multipv " in line], plain[-3:])
        # 0 and below are taken as 1.
        for value in ("1", "0", "-3"):
            with self.subTest(value=value):
                before = ["setoption name MultiPV value 4", f"position {KIWIPETE}", "go depth 7",
                          f"setoption name MultiPV value {value}"]
                self.assertEqual(self.session(before), plain)


if __name__ == "__main__":
    uci.run_tests()

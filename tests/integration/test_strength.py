"""The strength limit as a GUI drives it: UCI_LimitStrength and UCI_Elo are
listed and off by default, and a search with the limit off, or switched on
and off again between games, is exactly the search without it; a limited
game on one thread repeats after ucinewgame, its moves are not always the
best line and the move played leads the last report; at every level a free
queen is taken, a queen under attack is not left there and a mate in one is
played; the node budget holds whatever the go line asks.

Run: python3 test_strength.py <path-to-varlento>
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from test_multipv import session_output  # noqa: E402
from test_search_uci import SearchCase  # noqa: E402

KIWIPETE = "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
ELO_OPTION = re.compile(r"^option name UCI_Elo type spin default (\d+) min (\d+) max (\d+)$")
NODES = re.compile(r"^info nodes (\d+) ")

# Positions where one kind of move is the only sound one, whatever the level:
# (what, FEN, the moves allowed, as a test of the move text).
NO_BLUNDERS = [
    ("a free queen is taken", "4k3/8/8/3q4/8/8/6PP/3RK3 w - - 0 1", lambda m: m == "d1d5"),
    ("a queen under a pawn's attack moves", "r5k1/pp3ppp/8/3p4/4Q3/8/PP3PPP/4K2R w K - 0 1",
     lambda m: m.startswith("e4") and m not in ("e4e8", "e4h7")),
    ("a mate in one is played", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", lambda m: m == "a1a8"),
]


class StrengthCase(SearchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        lines = cls.engine.command("uci")
        found = [ELO_OPTION.match(line) for line in lines if line.startswith("option name UCI_Elo ")]
        cls.elo_default, cls.elo_min, cls.elo_max = (int(x) for x in found[0].groups())
        cls.levels = [cls.elo_min + (cls.elo_max - cls.elo_min) * i // 4 for i in range(5)]

    def tearDown(self):
        super().tearDown()
        self.engine.command("setoption name UCI_LimitStrength value false")

    def limit(self, elo):
        self.engine.command("setoption name UCI_LimitStrength value true")
        self.engine.command(f"setoption name UCI_Elo value {elo}")

    def test_options_are_listed_and_off_by_default(self):
        lines = self.engine.command("uci")
        self.assertIn("option name UCI_LimitStrength type check default false", lines)
        self.assertLessEqual(self.elo_min, 1400)
        self.assertLess(self.elo_min, self.elo_default)
        self.assertLess(self.elo_default, self.elo_max)

    def test_with_the_limit_off_nothing_changes(self):
        searches = [(KIWIPETE, "go depth 9"), ("startpos moves e2e4", "go nodes 20000")]
        plain = session_output([], searches)
        cases = {
            "UCI_Elo alone": ["setoption name UCI_Elo value 1500"],
            "the limit on, then off again": ["setoption name UCI_LimitStrength value true",
                                             "setoption name UCI_Elo value 1500", "position startpos",
                                             "setoption name UCI_LimitStrength value false"],
        }
        for what, before in cases.items():
            with self.subTest(what):
                self.assertEqual(session_output(before, searches), plain)

    def play(self, plies):
        """A game against itself from the start, after ucinewgame: its moves,
        and how many were not the line that scored best."""
        self.engine.command("ucinewgame")
        moves, weaker = [], 0
        for _ in range(plies):
            self.engine.command("position startpos" + (" moves " + " ".join(moves) if moves else ""))
            lines = self.go("go wtime 600000 btime 600000")
            best = lines[-1].split()[1]
            # The last report: the move played first, then the other lines by score.
            last = max(i for i, line in enumerate(lines) if re.match(r"^info depth \d+ seldepth \d+$", line))
            report = [line for line in lines[last:] if " multipv " in line]
            self.assertEqual(report[0].split(" pv ")[1].split()[0], best, report)
            scores = [int(line.split(" score cp ")[1].split()[0]) for line in report if " score cp " in line]
            if len(scores) == len(report) and scores[0] < max(scores):
                weaker += 1
            moves.append(best)
        return moves, weaker

    def test_a_limited_game_repeats_after_ucinewgame(self):
        for elo in (self.elo_min, self.levels[2]):
            with self.subTest(elo=elo):
                self.limit(elo)
                first, weaker = self.play(24)
                again, _ = self.play(24)
                self.assertEqual(first, again)
                # The weakening shows: some moves are not the best line.
                self.assertGreater(weaker, 0, first)

    def test_no_blunder_at_any_level(self):
        for elo in self.levels:
            self.limit(elo)
            self.engine.command("ucinewgame")
            for what, fen, allowed in NO_BLUNDERS:
                with self.subTest(elo=elo, position=what):
                    self.assertEqual(self.engine.command(f"position fen {fen}"), [])
                    # Each search takes new draws of the choice.
                    for _ in range(6):
                        best = self.go("go wtime 600000 btime 600000")[-1].split()[1]
                        self.assertTrue(allowed(best), best)

    def test_the_node_budget_bounds_every_search(self):
        self.limit(self.elo_min)
        self.engine.command(f"position {KIWIPETE}")
        for go in ("go depth 30", "go wtime 600000 btime 600000", "go nodes 100000000", "go movetime 60000"):
            with self.subTest(go=go):
                lines = self.go(go)
                nodes = [int(m.group(1)) for m in map(NODES.match, lines) if m]
                # Every search of the weakest level ends far short of what it was given.
                self.assertLess(nodes[-1], 50000, lines[-3:])


if __name__ == "__main__":
    uci.run_tests()

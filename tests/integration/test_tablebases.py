"""Syzygy tablebases through the UCI front end: SyzygyPath set
again and again between searches, eight threads searching right after it is
set, the scores and tbhits of the info lines (of a line that enters the
tables too), MultiPV at a root in the tables, and the fifty-move rule's
cursed wins.

Run: python3 test_tablebases.py <path-to-varlento>

The tables of up to four men come from VARLENTO_SYZYGY_DIR, else from
../shared/syzygy beside the repository; without them, without Debian's
fathom command (the oracle) or in an engine built without tablebase support,
the script skips (status 77) and says why. The cursed win needs the
five-man set (VARLENTO_SYZYGY5_DIR) and is skipped, saying so, without it.
"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.rules import Position, after_command  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402

SKIPPED = 77
REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TABLES = os.environ.get("VARLENTO_SYZYGY_DIR") or os.path.normpath(os.path.join(REPOSITORY, "..", "shared", "syzygy"))
FIVE_MEN = os.environ.get("VARLENTO_SYZYGY5_DIR", "")
FATHOM = "/usr/games/fathom"
# The band of tablebase wins: 14600 - ply.
WIN_LOW, WIN_HIGH = 14500, 14600

# Won, lost and drawn roots of either side to move (en passant among them).
ROOTS = [
    "8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1",
    "8/8/8/8/8/2k5/8/K2QR3 b - - 0 1",
    "8/8/8/4k3/8/8/8/K6R w - - 0 1",
    "8/8/8/8/k4Pp1/8/8/7K b - f3 0 1",
    "8/4P3/8/8/8/k7/8/4K3 w - - 0 1",
]
# Five men, outside the four-man tables, with a capture into a won four-man
# ending (KQvKP): the same root with either side to move.
ENTERING = ["8/p7/8/3k4/8/8/2r5/KQ6 w - - 0 1", "kq6/2R5/8/8/3K4/8/P7/8 b - - 0 1"]
# A cursed win of five men (KQPvKQ, DTZ 112): won, but not within the fifty-move rule.
CURSED_WIN = "7K/6Q1/2q5/6P1/8/8/4k3/8 w - - 0 1"

SCORE = re.compile(r" score (cp|mate) (-?\d+)")
TBHITS = re.compile(r" tbhits (\d+)")


def oracle(fen, path=TABLES):
    """The result for White ("1-0", "1/2-1/2", "0-1") of Debian's fathom, with the FEN's fifty-move counter.
    The referee's rules judge a position without moves: fathom reads a mated side as the winner."""
    pos = Position.from_fen(fen)
    if not pos.legal_moves():
        return "1/2-1/2" if not pos.in_check() else "0-1" if fen.split()[1] == "w" else "1-0"
    done = subprocess.run([FATHOM, "--test", f"--path={path}", fen], capture_output=True, text=True, timeout=60)
    return done.stdout.strip().splitlines()[-1]


def fen_after(fen, move):
    return after_command(f"position fen {fen} moves {move}").fen()


class Tablebases(unittest.TestCase):
    def setUp(self):
        self.engine = UciEngine(uci.ENGINE_PATH)
        self.engine.command("uci")

    def tearDown(self):
        self.assertEqual(self.engine.quit(), 0)
        self.assertEqual(self.engine.stderr_lines(), [], "the engine (or the library) wrote to standard error")
        self.engine.kill()

    def set_path(self, path):
        return [line for line in self.engine.command(f"setoption name SyzygyPath value {path}")
                if line.startswith("info string")]

    def search(self, fen, go="go depth 8"):
        self.engine.send(f"position fen {fen}")
        self.engine.send(go)
        lines = self.engine.expect(lambda line: line.startswith("bestmove"), timeout=120)
        return lines[:-1], lines[-1].split()[1]

    def assert_keeps_result(self, fen, move):
        self.assertEqual(oracle(fen_after(fen, move)), oracle(fen), f"{move} in {fen} gives up the tables' result")

    def test_paths_follow_each_other_between_searches(self):
        steps = [
            (TABLES, ["info string Found 35 tablebases (up to 4 men)"], True),
            ("<empty>", [], False),
            (TABLES + ":", ["info string Found 35 tablebases (up to 4 men)"], True),
            ("/no/such/folder", ["info string SyzygyPath: no directory '/no/such/folder', left out",
                                 "info string Found 0 tablebases (up to 0 men)"], False),
            ("::" + TABLES + "::/no/such/folder:", ["info string SyzygyPath: no directory '/no/such/folder', left out",
                                                   "info string Found 35 tablebases (up to 4 men)"], True),
            ("", [], False),
            (TABLES, ["info string Found 35 tablebases (up to 4 men)"], True),
        ]
        fen = ROOTS[0]
        for path, said, probes in steps:
            with self.subTest(path=path):
                self.assertEqual(self.set_path(path), said)
                info, move = self.search(fen, "go depth 6")
                self.assert_keeps_result(fen, move)
                pv = [line for line in info if " pv " in line]
                self.assertTrue(pv)
                self.assertEqual(bool(TBHITS.search(pv[-1])), probes, pv[-1])
                if probes:
                    kind, value = SCORE.search(pv[-1]).groups()
                    self.assertEqual(kind, "cp")
                    self.assertTrue(WIN_LOW <= int(value) <= WIN_HIGH, pv[-1])

    def test_eight_threads_search_right_after_the_path_is_set(self):
        for fen in ROOTS:
            with self.subTest(fen=fen):
                self.set_path("<empty>")
                self.engine.send("setoption name Threads value 8")
                self.engine.send(f"setoption name SyzygyPath value {TABLES}")
                info, move = self.search(fen, "go depth 16")
                self.assert_keeps_result(fen, move)
                self.assertTrue(any(int(m.group(1)) > 0 for m in map(TBHITS.search, info) if m), info[-3:])

    def test_a_line_into_the_tables_scores_their_win(self):
        """The principal variation's nodes in the tables bound what they
        return by their result, though it lies inside the window: the root
        is scored as the win the capture leads to, not by its evaluation."""
        self.set_path(TABLES)
        for fen in ENTERING:
            with self.subTest(fen=fen):
                info, move = self.search(fen, "go depth 10")
                self.assertEqual(oracle(fen_after(fen, move)), "1-0" if " w " in fen else "0-1")
                kind, value = SCORE.search([line for line in info if " pv " in line][-1]).groups()
                self.assertEqual(kind, "cp")
                self.assertTrue(WIN_LOW <= int(value) <= WIN_HIGH, f"{move}: score {value}")

    def test_multipv_keeps_every_move_with_its_tablebase_score(self):
        fen = ROOTS[0]
        self.set_path(TABLES)
        self.engine.send("setoption name MultiPV value 16")
        info, move = self.search(fen, "go depth 6")
        self.assert_keeps_result(fen, move)
        last = {}
        for line in info:
            m = re.search(r" multipv (\d+) score cp (-?\d+) .* pv (\S+)", line)
            if m:
                last[m.group(3)] = int(m.group(2))
        self.assertEqual(len(last), 15, "every legal move has a line")
        root = oracle(fen)
        for first, score in last.items():
            result = oracle(fen_after(fen, first))
            expected = "win" if result == root else "draw" if result == "1/2-1/2" else "loss"
            shown = "win" if score >= WIN_LOW else "loss" if score <= -WIN_LOW else "draw" if score == 0 else score
            self.assertEqual(shown, expected, f"{first}: score {score}, the oracle says {result}")

    def test_won_roots_are_won_within_the_fifty_move_rule(self):
        """Played out by the engine against itself, tables on both sides: every
        move of the winner keeps the win and the game ends in mate before the
        counter reaches 100."""
        self.set_path(TABLES)
        for fen in ("8/8/8/4k3/8/8/8/K6R w - - 0 1", "8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1", ROOTS[4]):
            with self.subTest(fen=fen):
                moves, pos = [], Position.from_fen(fen)
                while pos.legal_moves() and pos.halfmove < 100 and len(moves) < 300:
                    self.engine.send(f"position fen {fen} moves {' '.join(moves)}")
                    self.engine.send("go depth 6")
                    move = self.engine.expect(lambda line: line.startswith("bestmove"))[-1].split()[1]
                    if len(moves) % 2 == 0:
                        self.assertEqual(oracle(fen_after(pos.fen(), move)), oracle(fen), f"{move} gives up the win")
                    moves.append(move)
                    pos = pos.play(pos.legal_names()[move])
                self.assertTrue(pos.in_check() and not pos.legal_moves(),
                                f"no mate after {' '.join(moves)}: counter {pos.halfmove}")

    def test_a_root_win_the_counter_curses_scores_just_above_a_draw(self):
        self.set_path(TABLES)
        self.assert_cursed("8/8/8/4k3/8/8/8/K6R w - - 72 1")  # KRvK, DTZ 29: one half-move too late

    def test_cursed_win_scores_just_above_a_draw_under_the_rule(self):
        if not (FIVE_MEN and os.path.isdir(FIVE_MEN)):
            self.skipTest(f"SKIPPED LOUDLY: no five-man tables (VARLENTO_SYZYGY5_DIR='{FIVE_MEN}'), "
                          "and the four-man ones hold no cursed win")
        answer = subprocess.run([FATHOM, f"--path={FIVE_MEN}", CURSED_WIN], capture_output=True, text=True)
        if '[WDL "CursedWin"]' not in answer.stdout:
            self.skipTest(f"SKIPPED LOUDLY: the tables at {FIVE_MEN} do not hold {CURSED_WIN} (KQPvKQ)")
        self.set_path(FIVE_MEN)
        self.assert_cursed(CURSED_WIN)

    def assert_cursed(self, fen):
        """A cursed win scores 1 under Syzygy50MoveRule, and as a win without it."""
        for rule, low, high in (("true", 1, 1), ("false", WIN_LOW, WIN_HIGH)):
            with self.subTest(rule=rule):
                self.engine.command(f"setoption name Syzygy50MoveRule value {rule}")
                info, _ = self.search(fen, "go depth 10")
                value = int(SCORE.search([line for line in info if " pv " in line][-1]).group(2))
                self.assertTrue(low <= value <= high, f"Syzygy50MoveRule {rule}: score {value}")


def main():
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} <path-to-varlento> [unittest options]")
    if not os.path.isfile(os.path.join(TABLES, "KQvK.rtbw")):
        print(f"SKIPPED: no tables at {TABLES} (set VARLENTO_SYZYGY_DIR)")
        sys.exit(SKIPPED)
    if not os.access(FATHOM, os.X_OK):
        print(f"SKIPPED: no {FATHOM}, the oracle (Debian: fathom)")
        sys.exit(SKIPPED)
    probe = subprocess.run([sys.argv[1]], input=f"setoption name SyzygyPath value {TABLES}\nquit\n",
                           capture_output=True, text=True, timeout=60)
    if "No tablebase support" in probe.stdout:
        print("SKIPPED: this engine was built without tablebase support")
        sys.exit(SKIPPED)
    uci.run_tests()


if __name__ == "__main__":
    main()

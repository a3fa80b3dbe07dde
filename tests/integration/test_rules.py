"""The referee's rules (python/varlento/rules.py), which the other scripts
judge the engine's moves by: their perft counts against the independent
engine's in both suites, the end of a game by each rule, and castling
written in either mode.

Run: python3 test_rules.py <path-to-varlento>   (the engine is not started)
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.rules import OUTCOME_CASES, Position, Record, after_command, perft  # noqa: E402
from test_perft import SUITES, read_suite  # noqa: E402

# The counts a pure-Python perft can reach in a few seconds per suite.
MOST_LEAVES = 15000


class PerftAgainstTheSuites(unittest.TestCase):
    def test_counts_of_every_position_up_to_a_few_thousand_leaves(self):
        for path, chess960 in SUITES:
            suite, position_lines = read_suite(path)
            self.assertEqual(len(suite), position_lines, path)
            checked = 0
            for fen, depths in suite:
                pos = Position.from_fen(fen, chess960)
                shallow = [(depth, count) for depth, count in depths if count <= MOST_LEAVES]
                self.assertTrue(shallow, f"{fen}: no depth under {MOST_LEAVES} leaves")
                for depth, count in shallow:
                    self.assertEqual(perft(pos, depth), count, f"{os.path.basename(path)}: {fen} depth {depth}")
                checked += 1
            print(f"{os.path.basename(path)}: {checked} positions", file=sys.stderr)


class GameEnds(unittest.TestCase):
    def test_each_rule_ends_the_game_and_nothing_else_does(self):
        for fen, moves, kind in OUTCOME_CASES:
            with self.subTest(fen=fen, moves=moves):
                record = Record(fen)
                for text in moves.split():
                    record.push(record.find(text))
                found = record.outcome()
                self.assertEqual(found[1] if found else None, kind)


class Castling(unittest.TestCase):
    def test_castling_is_written_as_each_mode_writes_it(self):
        # (position command, Chess960, castling moves as UCI text, FEN after the first)
        cases = [
            ("fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", False, {"e1g1", "e1c1"},
             "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"),
            ("fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", True, {"e1h1", "e1a1"},
             "r3k2r/8/8/8/8/8/8/R4RK1 b ha - 1 1"),
            # The king on its target: the rook on f1 bars the h1 rook's castling.
            ("fen 5rkr/pppppppp/8/8/8/8/PPPPPPPP/5RKR w HFhf - 0 1", True, {"g1f1"},
             "5rkr/pppppppp/8/8/8/8/PPPPPPPP/2KR3R b hf - 1 1"),
            # X-FEN letters: the outermost rook on each side of the king.
            ("fen 1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w KQkq - 0 1", True, {"e1g1", "e1b1"},
             "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 b gb - 1 1"),
            # The same without the pawns: the rook on g8 attacks the king's target.
            ("fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", True, {"e1b1"},
             "1r2k1r1/8/8/8/8/8/8/2KR2R1 b gb - 1 1"),
            # A rook that shields the king's target from a queen may not castle.
            ("fen 1rk3r1/pppppppp/8/8/8/8/1PPPPPPP/qRK3R1 w GBgb - 0 1", True, {"c1g1"},
             "1rk3r1/pppppppp/8/8/8/8/1PPPPPPP/qR3RK1 b gb - 1 1"),
        ]
        for command, chess960, castlings, fen_after in cases:
            with self.subTest(command=command, chess960=chess960):
                pos = after_command(command, chess960)
                names = {text for text, move in pos.legal_names().items() if pos.is_castling(move)}
                self.assertEqual(names, castlings)
                first = sorted(castlings)[-1]
                self.assertEqual(after_command(f"{command} moves {first}", chess960).fen(), fen_after)


if __name__ == "__main__":
    uci.run_tests()

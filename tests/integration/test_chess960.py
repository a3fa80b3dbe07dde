"""The UCI_Chess960 option: Fischer-random chess over the UCI streams.

Castling is read and written as the king taking its own rook with the option
on, as the king's two-square move with it off, and the other form is refused;
searches from Chess960 arrays answer legal moves. Perft counts of Chess960
positions are in test_perft.py (perft960_suite.epd).

Run: python3 test_chess960.py <path-to-varlento>

Moves played are checked against the engine's own acceptance in a
`position ... moves` command, and against the legal moves of the referee's
rules (python/varlento/rules.py) in Chess960 mode.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.rules import legal_after  # noqa: E402
from test_search_uci import SearchCase  # noqa: E402

STANDARD_CASTLING = "fen r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1"
# Random start arrays, their castling fields in Shredder and in X-FEN form.
ARRAYS = [
    "fen qrnbnkbr/pppppppp/8/8/8/8/PPPPPPPP/QRNBNKBR w HBhb - 0 1",
    "fen rnbbknrq/pppppppp/8/8/8/8/PPPPPPPP/RNBBKNRQ w KQkq - 0 1",
    "fen bnrbnkrq/pppppppp/8/8/8/8/PPPPPPPP/BNRBNKRQ w GCgc - 0 1",
]
BESTMOVE_LINE = re.compile(r"^bestmove ([a-h][1-8][a-h][1-8][qrbn]?)( ponder [a-h][1-8][a-h][1-8][qrbn]?)?$")
PLIES = 24


class Chess960Case(SearchCase):
    def setUp(self):
        self.set_chess960(False)

    def set_chess960(self, on):
        self.engine.command(f"setoption name UCI_Chess960 value {'true' if on else 'false'}")

    def refusal(self, position):
        """The engine's complaint about a position command, or None."""
        stopped = [line for line in self.engine.command(f"position {position}") if "move list stopped" in line]
        return stopped[0] if stopped else None

    def perft(self, depth):
        return int(self.engine.command(f"perft {depth}")[-1].split(": ")[1])

    def test_option_is_listed_and_off_by_default(self):
        self.engine.send("uci")
        lines = self.engine.expect(lambda line: line == "uciok")
        self.assertIn("option name UCI_Chess960 type check default false", lines)

    def test_castling_text_follows_the_option(self):
        # (option on, position, move, accepted, perft 2 after it; the counts
        # are an independent engine's)
        cases = [
            (False, STANDARD_CASTLING, "e1g1", True, 625),
            (False, STANDARD_CASTLING, "e1h1", False, None),
            (True, STANDARD_CASTLING, "e1h1", True, 625),
            (True, STANDARD_CASTLING, "e1g1", False, None),
            (True, STANDARD_CASTLING, "e1a1", True, 575),
            (True, STANDARD_CASTLING, "e1c1", False, None),
            (False, STANDARD_CASTLING, "e1c1", True, 575),
            # the king castling onto its rook's square; a king's plain step
            # and its castling that both end on g1
            (True, "fen 1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 0 1", "f1g1", True, 576),
            (True, "fen 4k3/pppppppp/8/8/8/8/PPPPPPPP/5K1R w H - 0 1", "f1g1", True, 306),
            (True, "fen 4k3/pppppppp/8/8/8/8/PPPPPPPP/5K1R w H - 0 1", "f1h1", True, 396),
        ]
        for on, position, move, accepted, count in cases:
            with self.subTest(chess960=on, position=position, move=move):
                self.set_chess960(on)
                complaint = self.refusal(f"{position} moves {move}")
                if not accepted:
                    self.assertEqual(complaint, f"info string move list stopped at '{move}': not a legal move")
                    continue
                self.assertIsNone(complaint)
                self.assertEqual(self.perft(2), count)

    def test_bestmove_writes_castling_in_the_option_form(self):
        for on, castling in [(True, "e1h1"), (False, "e1g1")]:
            with self.subTest(chess960=on):
                self.set_chess960(on)
                self.engine.command(f"position {STANDARD_CASTLING}")
                lines = self.go(f"go depth 4 searchmoves {castling}")
                self.assertEqual(BESTMOVE_LINE.match(lines[-1]).group(1), castling)

    def test_switching_reads_the_position_again(self):
        # Rights a standard game cannot hold are dropped; standard ones stay.
        self.set_chess960(True)
        self.engine.command("position fen 1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 0 1")
        self.assertEqual(self.perft(1), 24)
        self.set_chess960(False)
        self.assertEqual(self.perft(1), 22)
        self.engine.command(f"position {STANDARD_CASTLING}")
        self.set_chess960(True)
        self.assertIsNone(self.refusal(f"{STANDARD_CASTLING} moves e1h1"))

    def test_searches_from_random_arrays_play_legal_moves(self):
        self.set_chess960(True)
        for start in ARRAYS:
            moves = []
            for _ in range(PLIES):
                position = f"{start} moves {' '.join(moves)}" if moves else start
                self.engine.command(f"position {position}")
                lines = self.go("go nodes 4000")
                found = BESTMOVE_LINE.match(lines[-1])
                self.assertTrue(found, lines[-3:])
                move = found.group(1)
                if move == "0000":
                    break
                self.assertIsNone(self.refusal(f"{start} moves {' '.join(moves + [move])}"), f"{move} after {moves}")
                self.assertIn(move, legal_after(f"position {position}", chess960=True), f"after {moves}")
                moves.append(move)


if __name__ == "__main__":
    uci.run_tests()

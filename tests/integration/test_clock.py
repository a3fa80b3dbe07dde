"""The search on the clock: answers within short and tiny clocks, with
increments and at the last move of a control, a fixed move time spent whole,
limits read wherever they stand, and a whole game of the engine against
itself on a clock.

Run: python3 test_clock.py <path-to-varlento>

These cases measure answers against the clock (some within 25 to 40 ms), so
CTest runs this script alone (RUN_SERIAL in CMakeLists.txt): beside the
16-thread stress test the processors would be taken. Moves are checked
against the referee's rules (python/varlento/rules.py).
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.rules import legal_after  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402
from test_search_uci import BESTMOVE_LINE, HEAVY_POSITIONS, KING_AND_BISHOP, SearchCase, depths, move_of  # noqa: E402


class Clocks(SearchCase):

    def assert_legal(self, moves, move):
        position = "position startpos moves " + " ".join(moves + [move])
        self.assertEqual(self.engine.command(position), [], f"{move} after {moves}")
        self.assertIn(move, legal_after("position startpos moves " + " ".join(moves)))

    def test_short_clock_answers_a_legal_move_in_time(self):
        # (moves played, go, time of the side to move in ms)
        cases = [
            ([], "go wtime 1000 btime 1000", 1000),
            ([], "go wtime 300 btime 300", 300),
            (["e2e4"], "go wtime 1000 btime 1000 winc 0 binc 0", 1000),
            (["e2e4", "e7e5"], "go wtime 1000 btime 60000 movestogo 1", 1000),
            (["d2d4"], "go btime 500 wtime 90000 binc 100 winc 100", 500),
        ]
        for moves, go, clock in cases:
            with self.subTest(moves=moves, go=go):
                self.engine.command("position startpos moves " + " ".join(moves))
                started = time.monotonic()
                lines = self.go(go, timeout=clock / 1000)
                self.assertLess(time.monotonic() - started, clock / 1000)
                self.assertRegex(lines[-1], BESTMOVE_LINE)
                self.assert_legal(moves, move_of(lines[-1]))

    def test_clock_cases_are_answered_within_the_clock(self):
        # (position, go, time of the side to move in ms): increments as large
        # as the clock, the last move of a control, a few milliseconds left,
        # and positions whose captures branch without end.
        kiwipete = "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
        cases = [
            ("fen 8/8/4k3/8/2R5/8/4K3/8 w - - 0 1", "go wtime 1000 btime 1000 winc 1000 binc 1000", 1000),
            ("fen 2r3k1/5pp1/p3p2p/1p1pP3/3P4/P1R1Q1P1/1P3PKP/2q5 w - - 0 30",
             "go wtime 3000 btime 3000 winc 3000 binc 3000", 3000),
            ("startpos", "go wtime 1000 btime 1000 movestogo 1", 1000),
            ("startpos moves e2e4", "go wtime 9000 btime 400 winc 0 binc 0 movestogo 1", 400),
            ("startpos", "go wtime 40 btime 40", 40),
            ("startpos moves d2d4", "go wtime 90000 btime 25 winc 10 binc 10", 25),
            (kiwipete, "go wtime 200 btime 200 winc 50 binc 50", 200),
            ("fen " + HEAVY_POSITIONS[0], "go wtime 300 btime 300", 300),
        ]
        for position, go, clock in cases:
            with self.subTest(position=position, go=go):
                self.engine.command("position " + position)
                started = time.monotonic()
                lines = self.go(go, timeout=clock / 1000 + 5)
                self.assertLess(time.monotonic() - started, clock / 1000)
                self.assertRegex(lines[-1], BESTMOVE_LINE)
                # The engine itself must accept the move it played.
                joiner = " " if " moves " in position else " moves "
                replies = self.engine.command(f"position {position}{joiner}{move_of(lines[-1])}")
                self.assertEqual([line for line in replies if "move list stopped" in line], [])

    def test_tiny_clocks_and_stops_answer_a_searched_move(self):
        # The queen on d4 is attacked by a pawn and takes it; the first move
        # generated, a2a3, leaves her to be taken. Every search answers with
        # a move of its first iteration at least, however little time it has.
        hanging_queen = "position fen rnbqkbnr/pp1ppppp/8/2p5/3Q4/8/PPP1PPPP/RNB1KBNR w KQkq - 0 3"
        cases = [(overhead, go) for overhead in (0, 30, 100)
                 for go in ("go wtime 50 btime 60000", "go wtime 0", "go wtime 20 winc 1000",
                            "go movetime 1", "go", "go infinite")]
        for overhead, go in cases:
            with self.subTest(overhead=overhead, go=go):
                self.engine.command(f"setoption name Move Overhead value {overhead}")
                self.engine.command(hanging_queen)
                if go == "go infinite":
                    self.engine.send(go)
                    self.engine.send("stop")
                    lines = self.engine.expect_prefix("bestmove")
                else:
                    lines = self.go(go, timeout=5)
                self.assertEqual(move_of(lines[-1]), "d4c5", lines[-3:])
                self.assertIn(1, depths(lines))
        self.engine.command("setoption name Move Overhead value 30")

    def test_limits_are_read_wherever_they_stand(self):
        self.engine.command("position startpos")
        for go, deepest, moves in (("go searchmoves a2a3 h2h3 depth 7", 7, {"a2a3", "h2h3"}),
                                   ("go depth 6 searchmoves g1f3", 6, {"g1f3"}),
                                   ("go searchmoves b1c3 nodes 3000 depth 30", None, {"b1c3"}),
                                   ("go wtime 60000 btime 60000 depth 5", 5, None),
                                   ("go movetime 60000 depth 4", 4, None)):
            with self.subTest(go=go):
                lines = self.go(go, timeout=30)
                if deepest is not None:
                    self.assertEqual(max(depths(lines)), deepest)
                if moves is not None:
                    self.assertIn(move_of(lines[-1]), moves)

    def test_movetime_is_spent_whole(self):
        # Nothing but a mate or a single legal move ends a fixed move time
        # before its time less the overhead: it cannot answer sooner.
        self.engine.command("setoption name Move Overhead value 30")
        self.engine.command("position startpos moves e2e4")
        started = time.monotonic()
        lines = self.go("go movetime 1000", timeout=5)
        self.assertGreaterEqual(time.monotonic() - started, 0.96)
        self.assertRegex(lines[-1], BESTMOVE_LINE)

    def test_heavy_positions_finish_an_iteration_under_a_node_cap(self):
        # Positions crowded with queens: before the quiescence search was
        # bounded at PV nodes, the first iteration alone took millions of
        # nodes (or never ended) in each.
        for fen in HEAVY_POSITIONS:
            with self.subTest(fen=fen):
                self.engine.command("ucinewgame")
                self.engine.command(f"position fen {fen}")
                lines = self.go("go depth 2", timeout=60)
                self.assertEqual(max(depths(lines)), 2)
                nodes = max(int(line.split(" nodes ")[1].split()[0]) for line in lines if " nodes " in line)
                self.assertLess(nodes, 1_000_000)
                self.assertRegex(lines[-1], BESTMOVE_LINE)

    def test_each_go_starts_from_its_own_limits(self):
        # A go without a usable limit, after a depth search, stops at its
        # first clock test instead of inheriting the depth limit.
        self.engine.command("position startpos")
        self.go("go depth 3")
        for go in ("go btime 5000 binc 100", "go", "go searchmoves e2e4 d2d4"):
            with self.subTest(go=go):
                lines = self.go(go, timeout=5)
                self.assertRegex(lines[-1], BESTMOVE_LINE)
        # A timed search after a depth search is not depth-limited.
        self.go("go depth 2")
        lines = self.go("go movetime 500", timeout=5)
        self.assertGreater(max(depths(lines)), 2)

    def test_depth_beyond_the_iteration_limit_searches_to_99(self):
        for go in ("go depth 150", "go depth 100000000000"):
            with self.subTest(go=go):
                self.engine.command(f"position fen {KING_AND_BISHOP}")
                lines = self.go(go)
                self.assertEqual(max(depths(lines)), 99)
                self.assertRegex(lines[-1], BESTMOVE_LINE)


class SelfPlay(unittest.TestCase):
    PLIES = 40
    START_MS = 10000
    INCREMENT_MS = 100

    def test_game_on_the_clock_against_itself(self):
        sides = [UciEngine(uci.ENGINE_PATH), UciEngine(uci.ENGINE_PATH)]
        try:
            for engine, threads in zip(sides, (1, 3)):
                engine.command(f"setoption name Threads value {threads}")
                engine.command("ucinewgame")
            clocks = [self.START_MS, self.START_MS]
            moves = []
            for ply in range(self.PLIES):
                us = ply % 2
                engine = sides[us]
                position = "position startpos moves " + " ".join(moves)
                self.assertEqual(engine.command(position), [], f"position after {moves}")
                legal = legal_after(position)
                engine.send(f"go wtime {clocks[0]} btime {clocks[1]} "
                            f"winc {self.INCREMENT_MS} binc {self.INCREMENT_MS}")
                started = time.monotonic()
                lines = engine.expect_prefix("bestmove", timeout=clocks[us] / 1000 + 5)
                spent = int((time.monotonic() - started) * 1000)
                self.assertLess(spent, clocks[us], f"lost on time at ply {ply}")
                clocks[us] += self.INCREMENT_MS - spent
                if lines[-1] == "bestmove (none)":
                    # Mate or stalemate ends the game; the rules must agree.
                    self.assertEqual(legal, set(), f"ply {ply} after {moves}")
                    break
                self.assertRegex(lines[-1], BESTMOVE_LINE, f"ply {ply} after {moves}")
                move = move_of(lines[-1])
                self.assertIn(move, legal, f"ply {ply} after {moves}")
                moves.append(move)
            for engine in sides:
                self.assertEqual(engine.command("position startpos moves " + " ".join(moves)), [])
                self.assertEqual(engine.quit(), 0)
        finally:
            for engine in sides:
                engine.kill()


if __name__ == "__main__":
    uci.run_tests()

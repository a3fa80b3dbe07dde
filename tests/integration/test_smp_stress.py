"""The search threads under load, driven through the protocol.

Hundreds of searches with short random limits (depth, move time, node count,
infinite and ponder searches ended after a random delay), isready before and
during searches, random positions, and thread-count changes between
searches. Every go must get exactly one bestmove, in time, with a legal move;
the engine must never hang, crash or write to standard error.

Run: python3 test_smp_stress.py <path-to-varlento>

Environment:
  VARLENTO_STRESS_SEARCHES  number of searches over all cases (default 1600: about a
                            minute in a release build, a few under ThreadSanitizer)
  VARLENTO_STRESS_SEED      random seed (default: drawn, and printed)
  VARLENTO_TEST_TIMEOUT     seconds one answer may take (raise for sanitizer builds)

Best moves are checked by the engine itself (a move it cannot play makes
"position ... moves" report "move list stopped") and against the legal moves
of the referee's rules (python/varlento/rules.py).
"""

import os
import random
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.rules import Position, legal_after  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402

SEARCHES = int(os.environ.get("VARLENTO_STRESS_SEARCHES", "1600"))
SEED = int(os.environ.get("VARLENTO_STRESS_SEED", str(random.SystemRandom().randrange(1 << 30))))

START_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1",
    "1q2r1k1/5pb1/2bppnp1/p1p5/Nr2PPP1/1BBP4/1PP4Q/2KR3R w - - 0 1",
    "1k1r3q/1ppn3p/p4b2/4p3/8/P2N2P1/1PP1R1BP/2K1Q3 w - - 0 1",
    "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 6 11",
    "1Q6/5kpp/2p4r/b4p2/P2R4/1N4P1/5PKP/4q3 b - - 0 1",
    "r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1",
    "8/1B3k2/4Rbp1/3Pp1p1/5p2/5P1P/3r2PK/8 b - - 0 1",
    "2n5/2P5/1Pk5/2B5/8/p7/8/1K6 b - - 2 86",
    "8/P7/8/8/8/8/8/k1K5 w - - 0 1",
    "r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 0",
]

THREAD_COUNTS = [1, 2, 3, 4, 8, 9, 15, 16]


def position_command(fen, moves):
    return f"position fen {fen}" + (f" moves {' '.join(moves)}" if moves else "")


class SmpStress(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        print(f"\nstress seed {SEED} (VARLENTO_STRESS_SEED), {SEARCHES} searches", file=sys.stderr)

    def setUp(self):
        self.rng = random.Random(f"{SEED}/{self._testMethodName}")
        self.engine = UciEngine(uci.ENGINE_PATH)
        self.engine.read_line()  # the banner
        self.checked = []  # (position command, best move)
        self.threads = None

    def tearDown(self):
        status = self.engine.quit()
        errors = self.engine.stderr_lines()
        self.engine.kill()
        self.assertEqual(status, 0, f"quit ended the engine with status {status}; stderr: {errors[:30]}")
        self.assertEqual(errors, [], "the engine wrote to standard error")

    # Positions: a start position and a random walk of legal moves from it.
    def random_position(self):
        fen = self.rng.choice(START_FENS)
        pos, moves = Position.from_fen(fen), []
        for _ in range(self.rng.randrange(0, 16)):
            legal = pos.legal_names()
            if not legal:
                break
            move = self.rng.choice(sorted(legal))
            after = pos.play(legal[move])
            if not after.legal_moves():
                break  # keep a move to play: no mate or stalemate at the root
            moves.append(move)
            pos = after
        return position_command(fen, moves)

    def random_go(self):
        """A go command and, for searches that only stop or ponderhit end, how to end them."""
        kind = self.rng.randrange(6)
        if kind == 0:
            return f"go depth {self.rng.randint(1, 8)}", None
        if kind == 1:
            return f"go movetime {self.rng.randint(1, 50)}", None
        if kind == 2:
            return f"go nodes {self.rng.randint(1000, 50000)}", None
        if kind == 3:
            return "go infinite", "stop"
        if kind == 4:
            return "go ponder wtime 1000 btime 1000", self.rng.choice(["stop", "ponderhit"])
        return f"go wtime {self.rng.randint(50, 500)} btime {self.rng.randint(50, 500)}", None

    def set_threads(self, count):
        if count != self.threads:
            self.assertEqual(self.engine.command(f"setoption name Threads value {count}"), [])
            self.threads = count

    def one_search(self, index):
        engine = self.engine
        position = self.random_position()
        go, ending = self.random_go()
        context = f"seed {SEED}, search {index}, Threads {self.threads}: {position} / {go}"

        engine.send(position)
        if self.rng.random() < 0.5:
            self.assertEqual(engine.sync(), [], context)
        engine.send(go)
        before = []
        if ending or self.rng.random() < 0.3:
            time.sleep(self.rng.uniform(0, 0.030))
            # isready is answered while the search runs, and does not end it.
            before = engine.sync()
            if ending:
                self.assertFalse([ln for ln in before if ln.startswith("bestmove")], f"{context}: {before[-3:]}")
        if ending:
            engine.send(ending)
        answers = [ln for ln in before if ln.startswith("bestmove")]
        self.assertLessEqual(len(answers), 1, f"{context}: {answers}")
        if answers:
            lines = before[:before.index(answers[0]) + 1]  # a short search answered before readyok
        else:
            lines = engine.expect_prefix("bestmove")
        best = lines[-1].split()
        self.assertGreaterEqual(len(best), 2, f"{context}: {lines[-1]}")
        # Exactly one bestmove: nothing more comes before the next readyok.
        after = engine.sync()
        self.assertFalse([ln for ln in after if ln.startswith("bestmove")], f"{context}: a second bestmove")
        # The engine itself must be able to play its move.
        then = f"{position} {best[1]}" if " moves " in position else f"{position} moves {best[1]}"
        played = engine.command(then)
        self.assertFalse([ln for ln in played if "move list stopped" in ln], f"{context}: bestmove {best[1]}: {played}")
        self.checked.append((position, best[1]))

    def recent_exchange(self, count=16):
        return "\n".join(f"  {direction} {line[:160]}" for direction, line in self.engine.transcript[-count:])

    def run_searches(self, count, thread_plan):
        for index in range(count):
            try:
                self.set_threads(thread_plan(index))
                self.one_search(index)
            except uci.EngineError as error:
                self.fail(f"seed {SEED}, search {index}: {error}\nlast lines:\n{self.recent_exchange()}")
        for position, move in self.checked:
            self.assertIn(move, legal_after(position), f"seed {SEED}: {position}: bestmove {move} is illegal")

    def test_searches_with_16_threads(self):
        self.run_searches(SEARCHES * 3 // 8, lambda i: 16)

    def test_searches_with_2_threads(self):
        self.run_searches(SEARCHES * 2 // 8, lambda i: 2)

    def test_thread_count_changes_between_searches(self):
        plan = {}

        def threads_for(index):
            if index == 0 or self.rng.random() < 0.25:
                plan[index] = self.rng.choice(THREAD_COUNTS)
            else:
                plan[index] = plan[index - 1]
            return plan[index]

        self.run_searches(SEARCHES * 3 // 8, threads_for)


if __name__ == "__main__":
    uci.run_tests()

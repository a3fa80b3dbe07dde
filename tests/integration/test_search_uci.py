"""The search as a GUI drives it: open-ended searches and their answers,
pondering, a go that arrives during a search, commands that must stop a
search first, quit during a search, out-of-range options, settings that
change the evaluation, evaluations held below the mate scores and the
benchmark text. The searches on a clock are in test_clock.py.

Run: python3 test_search_uci.py <path-to-varlento>

Moves are checked against the engine's own acceptance of the move in a
`position ... moves` command.
VARLENTO_SLOW_TESTS=0 skips the command-line benchmark, which takes a minute
or more on a small machine.
"""

import os
import re
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.positions import BENCH_FENS  # noqa: E402
from varlento.uci import UciEngine, run_engine  # noqa: E402

SLOW_TESTS = os.environ.get("VARLENTO_SLOW_TESTS", "1") != "0"

BACK_RANK_MATE_IN_1 = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"  # a1a8
KING_AND_BISHOP = "8/8/4k3/8/8/3BK3/8/8 w - - 0 1"  # a dead draw, searched to any depth at once
CHECKMATED = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1"


# Crowded with queens; the first iteration alone once took millions of nodes.
HEAVY_POSITIONS = [
    "5n1r/1Kn3nR/rp6/Bq1NkqQP/2b5/bb1b4/2p2Q1r/1NN1n1QR w - - 0 1",
    "4K1n1/4QQQ1/1rQP1q2/Q2nq3/P4N1N/2qQ4/k7/1R5q w - - 0 1",
    "Q5Q1/1P4Q1/1qR3r1/6nK/1Q1bQ3/5B2/5r1k/Q1BB1qq1 w - - 0 1",
    "3Nq2Q/1Q6/6BQ/N7/Q3qP2/Q3P3/KQp2pkn/6Nq w - - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
]

DEPTH_LINE = re.compile(r"^info depth (\d+) seldepth \d+$")
BESTMOVE_LINE = re.compile(r"^bestmove ([a-h][1-8][a-h][1-8][qrbn]?)( ponder [a-h][1-8][a-h][1-8][qrbn]?)?$")


def depths(lines):
    return [int(m.group(1)) for m in map(DEPTH_LINE.match, lines) if m]


def bestmoves(lines):
    return [line for line in lines if line.startswith("bestmove")]


def move_of(bestmove_line):
    return bestmove_line.split()[1]


class SearchCase(unittest.TestCase):
    """One engine process per class, on one thread unless a case says otherwise."""

    @classmethod
    def setUpClass(cls):
        cls.start_engine()

    @classmethod
    def start_engine(cls):
        cls.engine = UciEngine(uci.ENGINE_PATH)
        cls.engine.read_line()
        cls.engine.command("setoption name Threads value 1")

    @classmethod
    def tearDownClass(cls):
        status = cls.engine.quit()
        cls.engine.kill()
        if status != 0:
            raise AssertionError(f"quit ended the engine with status {status}")

    def tearDown(self):
        # Leave the engine idle for the next case, whatever this one did; an
        # engine whose search no longer answers is replaced, so that one
        # fault does not fail every case after it.
        try:
            self.engine.send("stop")
            self.engine.sync()
            self.engine.send("go depth 1")
            self.engine.expect_prefix("bestmove", timeout=10)
        except uci.EngineError:
            self.engine.kill()
            type(self).start_engine()

    def go(self, command, timeout=uci.DEFAULT_TIMEOUT):
        """Sends a go that ends by itself; returns its lines up to bestmove."""
        self.engine.send(command)
        return self.engine.expect_prefix("bestmove", timeout)

    def assert_silent(self, what):
        """No bestmove among the lines printed since the last read."""
        pending = self.engine.sync()
        self.assertEqual(bestmoves(pending), [], f"{what}: {pending[-3:]}")

    def assert_one_answer(self, lines):
        """Exactly one bestmove in lines, and none comes after it."""
        self.assertEqual(len(bestmoves(lines)), 1, lines[-3:])
        self.assertEqual(bestmoves(self.engine.sync()), [])


class OpenEndedSearch(SearchCase):
    def test_isready_is_answered_while_pondering_and_on_many_threads(self):
        for threads, go in [(1, "go ponder"), (4, "go infinite"), (4, "go ponder wtime 60000 btime 60000")]:
            with self.subTest(threads=threads, go=go):
                self.engine.command(f"setoption name Threads value {threads}")
                self.engine.command("position startpos")
                self.engine.send(go)
                self.engine.expect(lambda line: line.startswith("info depth 3 seldepth"))
                self.assert_silent("isready during the search")
                self.engine.send("stop")
                self.assert_one_answer(self.engine.expect_prefix("bestmove"))
        self.engine.command("setoption name Threads value 1")

    def test_stop_gives_exactly_one_bestmove(self):
        # (go command, stop in the same write as go)
        cases = [("go infinite", False), ("go infinite", True), ("go ponder", True),
                 ("go ponder wtime 1000 btime 1000", True)]
        for go, at_once in cases:
            with self.subTest(go=go, at_once=at_once):
                self.engine.command("position startpos moves d2d4")
                if at_once:
                    self.engine.send_lines([go, "stop"])
                else:
                    self.engine.send(go)
                    self.engine.expect(lambda line: line.startswith("info depth 4 seldepth"))
                    self.engine.send("stop")
                lines = self.engine.expect_prefix("bestmove")
                self.assertRegex(lines[-1], BESTMOVE_LINE)
                self.engine.send("stop")  # finds nothing left to stop
                self.assert_one_answer(lines)

    def test_search_that_ends_by_itself_keeps_its_answer_until_released(self):
        # (fen, go, release, bestmove); a mate in one or a bare bishop reaches
        # the last iteration at once, a mated root has no iterations to show.
        cases = [
            (BACK_RANK_MATE_IN_1, "go ponder", "ponderhit", "bestmove a1a8"),
            (BACK_RANK_MATE_IN_1, "go ponder wtime 5000 btime 5000", "ponderhit", "bestmove a1a8"),
            (BACK_RANK_MATE_IN_1, "go infinite", "stop", "bestmove a1a8"),
            (KING_AND_BISHOP, "go ponder", "stop", None),
            (CHECKMATED, "go infinite", "stop", "bestmove (none)"),
            (CHECKMATED, "go ponder", "ponderhit", "bestmove (none)"),
        ]
        for fen, go, release, answer in cases:
            with self.subTest(fen=fen, go=go):
                self.engine.command(f"position fen {fen}")
                self.engine.send(go)
                if fen == CHECKMATED:
                    time.sleep(0.5)
                else:
                    self.engine.expect(lambda line: line.startswith("info depth 80 seldepth"))
                    time.sleep(0.2)
                self.assert_silent("before the release")
                self.engine.send(release)
                lines = self.engine.expect_prefix("bestmove")
                if answer:
                    self.assertEqual(lines[-1], answer)
                self.assert_one_answer(lines)

    def test_ponderhit_turns_pondering_into_a_timed_search(self):
        # (go, ponderhit in the same write as go); the side to move has
        # `clock` ms, and the answer must come before it runs out.
        cases = [
            ("go ponder wtime 2000 btime 2000", 2000, False),
            ("go ponder wtime 2000 btime 2000", 2000, True),
            ("go ponder wtime 30000 btime 30000 winc 500 binc 500", 30000, False),
        ]
        for go, clock, at_once in cases:
            with self.subTest(go=go, at_once=at_once):
                self.engine.command("position startpos moves e2e4 c7c5")
                if at_once:
                    started = time.monotonic()
                    self.engine.send_lines([go, "ponderhit"])
                else:
                    self.engine.send(go)
                    self.engine.expect(lambda line: line.startswith("info depth 5 seldepth"))
                    self.assert_silent("pondering")
                    started = time.monotonic()
                    self.engine.send("ponderhit")
                lines = self.engine.expect_prefix("bestmove", timeout=clock / 1000)
                self.assertLess(time.monotonic() - started, clock / 1000)
                self.assertRegex(lines[-1], BESTMOVE_LINE)
                self.assert_one_answer(lines)


class SearchesInARow(SearchCase):
    def test_second_go_answers_after_the_first(self):
        # (first go, second go, sent in one write, depth of the second)
        cases = [
            ("go depth 6", "go depth 6", True, 6),
            ("go infinite", "go depth 4", False, 4),
            ("go ponder", "go depth 4", False, 4),
            ("go infinite", "go depth 4", True, 4),
        ]
        for first, second, together, depth in cases:
            with self.subTest(first=first, second=second, together=together):
                self.engine.command("position startpos")
                if together:
                    self.engine.send_lines([first, second])
                else:
                    self.engine.send(first)
                    self.engine.expect(lambda line: line.startswith("info depth 3 seldepth"))
                    self.engine.send(second)
                self.engine.expect_prefix("bestmove")
                lines = self.engine.expect_prefix("bestmove")
                self.assertEqual(max(depths(lines)), depth, lines)
                self.assertEqual(bestmoves(self.engine.sync()), [])

    def test_commands_during_a_search_stop_it_first(self):
        # (command, the first line of its own output, if any)
        cases = [
            ("setoption name Hash value 32", None),
            ("setoption name Threads value 2", None),
            ("ucinewgame", None),
            ("perft 3", "info Executing perft..."),
            ("setoption name Threads value 1", None),
        ]
        search_report = re.compile(r"^info (depth|nodes|currmove) ")
        for command, first_output in cases:
            with self.subTest(command=command):
                self.engine.command("position startpos")
                self.engine.send("go infinite")
                self.engine.expect(lambda line: line.startswith("info depth 3 seldepth"))
                self.engine.send(command)
                lines = [line for line in self.engine.sync() if not search_report.match(line)]
                self.assertTrue(lines, "no bestmove")
                self.assertRegex(lines[0], BESTMOVE_LINE)
                self.assertEqual(len(bestmoves(lines)), 1, lines)
                if first_output:
                    self.assertEqual(lines[1], first_output)
        self.assertEqual(self.engine.command("perft 3")[-1], "info Finished perft: 8902")


class QuitDuringASearch(unittest.TestCase):
    def test_quit_ends_the_process_at_once(self):
        goes = ["go infinite", "go ponder", "go depth 60", "go wtime 600000 btime 600000", "go movetime 600000"]
        for threads in (1, 4):
            for go in goes:
                for at_once in (False, True):
                    with self.subTest(threads=threads, go=go, at_once=at_once):
                        with UciEngine(uci.ENGINE_PATH) as engine:
                            engine.command(f"setoption name Threads value {threads}")
                            engine.command("position startpos moves g1f3")
                            if at_once:
                                engine.send_lines([go, "quit"])
                            else:
                                engine.send(go)
                                engine.expect(lambda line: line.startswith("info depth 3 seldepth"))
                                engine.send("quit")
                            self.assertEqual(engine.wait(timeout=10), 0)
                            self.assertEqual(engine.stderr_lines(), [])


class OptionValues(SearchCase):
    def test_values_out_of_range_leave_the_engine_working(self):
        # A number out of range is clamped without a word; a value that is no
        # number is answered with one line and not taken.
        clamped = [
            "Hash value 99999999", "Hash value 0", "Hash value -5",
            "Threads value 0", "Threads value 99", "Threads value -3", "Threads value 99999999999999999999",
            "Positional_Evaluation_Weight value 5000", "Positional_Evaluation_Weight value -1",
            "Tactical_Evaluation_Weight value 0", "Tactical_Evaluation_Weight value 99999999999",
            "MultiPV value 0", "MultiPV value 99999",
        ]
        unreadable = ["Hash value abc", "Hash value", "Threads value abc", "MultiPV value abc"]
        for value in clamped + unreadable:
            with self.subTest(value=value):
                lines = self.engine.command(f"setoption name {value}")
                if value in clamped:
                    self.assertEqual(lines, [])
                else:
                    name = value.split(" value")[0]
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(f"info string {name} unchanged: "), lines)
                self.assertTrue(self.engine.alive())
                self.engine.command("position startpos moves e2e4")
                lines = self.go("go depth 4")
                self.assertRegex(lines[-1], BESTMOVE_LINE)
        for option in ("Hash value 16", "Threads value 1", "Positional_Evaluation_Weight value 100",
                       "Tactical_Evaluation_Weight value 100", "MultiPV value 1"):
            self.engine.command(f"setoption name {option}")

    def test_an_unreadable_value_keeps_the_one_in_force(self):
        self.engine.command("setoption name MultiPV value 3")
        self.assertEqual(self.engine.command("setoption name MultiPV value abc"),
                         ["info string MultiPV unchanged: 'abc' is not an integer"])
        self.engine.command("position startpos")
        lines = self.go("go depth 3")
        self.engine.command("setoption name MultiPV value 1")
        self.assertTrue([line for line in lines if " multipv 3 " in line], lines)


class EvaluationChanges(unittest.TestCase):
    """Whatever changes the evaluation leaves no score made the old way in use:
    an engine that has searched and then loads a parameters file, or takes a
    new weight, answers exactly as a fresh engine given the same setting, node
    counts and all, without a ucinewgame between."""

    TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "parameters.txt")
    TIMING = re.compile(r" (time|nps) \d+")

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        with open(cls.TEMPLATE) as template:
            text = template.read()
        changed = text.replace("CONNECTED_PAWN_BONUS = 5 -1 ;", "CONNECTED_PAWN_BONUS = 50 50 ;", 1)
        assert changed != text, "the template no longer holds CONNECTED_PAWN_BONUS = 5 -1"
        cls.changed_file = os.path.join(cls.folder.name, "connected.txt")
        with open(cls.changed_file, "w") as out:
            out.write(changed)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def answers(self, setting, warm):
        """The evaluation reports and the depth-limited searches after setting.

        A warm engine searches first and has the first position set when the
        setting comes; a fresh one is given the setting first."""
        engine = UciEngine(uci.ENGINE_PATH)
        try:
            engine.read_line()
            engine.command("setoption name Threads value 1")
            if warm:
                for fen in BENCH_FENS[:6]:
                    engine.command(f"position fen {fen}")
                    engine.command("test eval")
                    engine.send("go depth 8")
                    engine.expect_prefix("bestmove")
                engine.command(f"position fen {BENCH_FENS[3]}")
                engine.command(setting)
            else:
                engine.command(setting)
                engine.command(f"position fen {BENCH_FENS[3]}")
            lines = []
            for fen in BENCH_FENS[3:9]:
                if fen != BENCH_FENS[3]:
                    engine.command(f"position fen {fen}")
                lines += engine.command("test eval")
                engine.send("go depth 9")
                lines += [self.TIMING.sub("", line) for line in engine.expect_prefix("bestmove")]
            self.assertEqual(engine.quit(), 0)
            return lines
        finally:
            engine.kill()

    def test_a_warmed_engine_answers_as_a_fresh_one(self):
        for setting in (f"setoption name Custom_Settings_File_Path value {self.changed_file}",
                        "setoption name Positional_Evaluation_Weight value 80",
                        "setoption name Tactical_Evaluation_Weight value 120"):
            with self.subTest(setting=setting):
                fresh = self.answers(setting, warm=False)
                self.assertTrue(any(line.startswith("info depth 9 ") for line in fresh), fresh[-3:])
                self.assertEqual(self.answers(setting, warm=True), fresh)


class EvaluationsBelowMate(unittest.TestCase):
    """A tempo bonus that alone outweighs a mate: the evaluation stops at its
    limit, and the search scores it in centipawns, never as a mate."""

    LIMIT = 14400
    SCORE = re.compile(r" score (cp|mate) (-?\d+)")

    def test_search_scores_made_of_evaluations_stay_below_mate(self):
        with open(EvaluationChanges.TEMPLATE) as template:
            text = template.read()
        with tempfile.TemporaryDirectory() as folder:
            for tempo, sign in ((20000, "+"), (-20000, "-")):
                with self.subTest(tempo=tempo):
                    changed = text.replace("TEMPO_BONUS = 10 10 ;", f"TEMPO_BONUS = {tempo} {tempo} ;", 1)
                    self.assertNotEqual(changed, text, "the template no longer holds TEMPO_BONUS = 10 10")
                    path = os.path.join(folder, f"tempo{tempo}.txt")
                    with open(path, "w") as out:
                        out.write(changed)
                    engine = UciEngine(uci.ENGINE_PATH)
                    try:
                        engine.read_line()
                        engine.command("setoption name Threads value 1")
                        loaded = engine.command(f"setoption name Custom_Settings_File_Path value {path}")
                        self.assertEqual(loaded, ["info Loaded parameters."])
                        engine.command("position startpos")
                        self.assertIn(f"Main eval:                {sign}{self.LIMIT}", engine.command("test eval"))
                        engine.send("go depth 6")
                        scores = [m.groups() for m in map(self.SCORE.search, engine.expect_prefix("bestmove")) if m]
                        self.assertTrue(scores)
                        for kind, value in scores:
                            self.assertEqual(kind, "cp", scores)
                            self.assertLessEqual(abs(int(value)), self.LIMIT, scores)
                        self.assertEqual(engine.quit(), 0)
                    finally:
                        engine.kill()


@unittest.skipUnless(SLOW_TESTS, "VARLENTO_SLOW_TESTS=0")
class Benchmark(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The benchmark takes a while: its command-line run serves every case.
        cls.command_line = run_engine(uci.ENGINE_PATH, ["bench"], timeout=900)

    def test_command_line_benchmark_text(self):
        status, out, err = self.command_line
        self.assertEqual(status, 0)
        self.assertEqual(err, [])
        expected_head = ["Executing benchmark..."] + [f"Position[{i}]: {fen}" for i, fen in enumerate(BENCH_FENS, 1)]
        self.assertEqual(out[1:14], expected_head)
        self.assertEqual(out[14:16], ["", "Finished benchmark:  "])
        self.assertEqual(len(out), 20, out[-4:])
        seconds = re.fullmatch(r"Total time\(seconds\): (\d+)", out[16])
        nodes = re.fullmatch(r"Total nodes:         (\d+)", out[17])
        speed = re.fullmatch(r"Nodes/Seconds:       (\d+)", out[18])
        self.assertTrue(seconds and nodes and speed, out[16:])
        self.assertGreater(int(nodes.group(1)), 0)
        self.assertEqual(int(speed.group(1)), int(nodes.group(1)) // max(int(seconds.group(1)), 1))
        # The summary line, read as a testing framework reads it: blanks for
        # everything but letters and digits, then "N nodes" and "M nps".
        summary = re.sub(r"[^A-Za-z0-9]", " ", out[19]).split()
        self.assertEqual(len(summary), 4, out[19])
        self.assertEqual(summary[:2], [nodes.group(1), "nodes"])
        self.assertEqual(summary[3], "nps")
        self.assertGreaterEqual(int(summary[2]), int(speed.group(1)) // 2)

    def test_test_bench_keeps_no_limit_of_the_last_go(self):
        # On one thread the benchmark counts the same nodes in a session
        # whose searches had node limits and searchmoves as on the command line.
        status, out, _ = self.command_line
        self.assertEqual(status, 0)
        signature = out[-1].split()[0]
        with UciEngine(uci.ENGINE_PATH) as engine:
            engine.command("setoption name Threads value 1")
            for go in ("go depth 3 searchmoves a2a3", "go nodes 1000"):
                engine.send(go)
                engine.expect_prefix("bestmove")
            engine.send("test bench")
            lines = engine.expect_prefix("Nodes/Seconds:", timeout=900)
            self.assertIn(f"Total nodes:         {signature}", lines)
            self.assertEqual(engine.quit(), 0)


if __name__ == "__main__":
    uci.run_tests()

"""The engine's front end as a GUI sees it: start-up texts, the command line,
the uci handshake, command recognition, positions and their error reports.

Run: python3 test_protocol.py <path-to-varlento>
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.uci import UciEngine, run_engine  # noqa: E402

USAGE = [
    " Usage: ",
    ">varlento<enter> --> Enter in UCI mode ",
    ">varlento bench<enter> --> Runs a benchmark",
]

KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
KIWIPETE_MOVES = 48
INVALID_FEN_PREFIX = "info string invalid FEN, position unchanged: "


def default_threads():
    return min(os.sysconf("SC_NPROCESSORS_ONLN"), 16)


def perft_lines(count):
    """The output of a perft with the given leaf count, less its time line."""
    return ["info Executing perft...", f"Node count: {count}", f"info Finished perft: {count}"]


class EngineSession(unittest.TestCase):
    """One engine process shared by the cases of a class; each case leaves it idle."""

    @classmethod
    def setUpClass(cls):
        cls.engine = UciEngine(uci.ENGINE_PATH)
        cls.engine.read_line()  # the banner

    @classmethod
    def tearDownClass(cls):
        status = cls.engine.quit()
        cls.engine.kill()
        if status != 0:
            raise AssertionError(f"quit ended the engine with status {status}")

    def perft(self, depth):
        """Runs perft on the current position and returns its leaf count."""
        lines = self.engine.command(f"perft {depth}")
        finished = [line for line in lines if line.startswith("info Finished perft: ")]
        self.assertEqual(len(finished), 1, lines)
        return int(finished[0].split(": ")[1])

    def search(self, go_command, timeout=uci.DEFAULT_TIMEOUT):
        """Sends a go command and returns its lines up to and including bestmove."""
        self.engine.send(go_command)
        return self.engine.expect_prefix("bestmove", timeout)


class CommandLine(unittest.TestCase):
    def test_banner_then_arguments(self):
        # The first argument decides; further ones are ignored.
        cases = [
            (["foo"], USAGE),
            (["foo", "bench"], USAGE),
            (["-h"], USAGE),
            (["mybench"], []),
            (["Bench"], USAGE),
        ]
        for args, after_banner in cases:
            with self.subTest(args=args):
                status, out, err = run_engine(uci.ENGINE_PATH, args)
                self.assertEqual(status, 0)
                self.assertEqual(err, [])
                self.assertGreaterEqual(len(out), 1)
                self.assertEqual(out[1:], after_banner)
                self.assertRegex(out[0], r"^Varlento\. .*\. $")

    def test_banner_comes_first_and_names_the_author(self):
        status, out, _ = run_engine(uci.ENGINE_PATH, input_bytes=b"uci\nquit\n")
        self.assertEqual(status, 0)
        author = next(line for line in out if line.startswith("id author "))[len("id author "):]
        self.assertTrue(out[0].startswith("Varlento. "), out[0])
        self.assertTrue(out[0].endswith(" " + author + ". "), out[0])
        self.assertEqual(out[1].split(" ")[:2], ["id", "name"])


class EndOfInput(unittest.TestCase):
    """End of input acts as quit; a last line without a newline still runs."""

    def test_sessions_ending_without_quit(self):
        cases = [
            (b"isready", ["readyok"]),
            (b"position startpos moves e2e4\nperft 1", perft_lines(20)),
            (b"isready\n\n", ["readyok", "Unknown command(). "]),
            (b"isready\r\nisready\r\n", ["readyok", "readyok"]),
            (b"", []),
        ]
        for data, expected in cases:
            with self.subTest(input=data):
                status, out, err = run_engine(uci.ENGINE_PATH, input_bytes=data)
                self.assertEqual(status, 0)
                self.assertEqual(err, [])
                self.assertEqual([line for line in out[1:] if not line.startswith("Time: ")], expected)

    def test_end_of_input_stops_a_running_search(self):
        status, out, _ = run_engine(uci.ENGINE_PATH, input_bytes=b"go infinite\n")
        self.assertEqual(status, 0)
        self.assertEqual(len([line for line in out if line.startswith("bestmove ")]), 1, out[-3:])


class Handshake(EngineSession):
    def test_uci_lists_identity_and_the_options(self):
        lines = self.engine.command("uci")
        self.assertRegex(lines[0], r"^id name Varlento \S+$")
        self.assertRegex(lines[1], r"^id author \S")
        threads = default_threads()
        self.assertEqual(lines[2:], [
            "option name Hash type spin default 128 min 1 max 4096",
            f"option name Threads type spin default {threads} min 1 max 16",
            "option name Ponder type check default true",
            "option name Positional_Evaluation_Weight type spin default 100 min 1 max 200",
            "option name Tactical_Evaluation_Weight type spin default 100 min 1 max 200",
            "option name Use_Custom_Engine_Settings? type check default true",
            "option name Custom_Settings_File_Path type string default parameters.txt",
            "option name Clear Hash type button ",
            "option name Move Overhead type spin default 30 min 0 max 5000",
            "option name MultiPV type spin default 1 min 1 max 256",
            "option name UCI_Chess960 type check default false",
            "option name UCI_ShowWDL type check default false",
            "option name SyzygyPath type string default <empty>",
            "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
            "option name Syzygy50MoveRule type check default true",
            "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
            "option name UCI_LimitStrength type check default false",
            "option name UCI_Elo type spin default 1800 min 1320 max 2443",
            "uciok",
        ])

    def test_option_defaults_stay_after_setoption(self):
        self.engine.command("setoption name Hash value 16")
        lines = self.engine.command("uci")
        self.assertIn("option name Hash type spin default 128 min 1 max 4096", lines)
        self.engine.command("setoption name Hash value 128")

    def test_isready(self):
        self.engine.send("isready")
        self.assertEqual(self.engine.read_line(), "readyok")


class CommandRecognition(EngineSession):
    def test_what_each_line_prints(self):
        # (input line, its output). An unknown word fences each case's output,
        # so that lines which answer readyok themselves can be listed too.
        cases = [
            ("  go", ["Unknown command( go). "]),
            ("unknow", ["Unknown command(unknow). "]),
            ("none", []),
            ("none of these words", []),
            ("", ["Unknown command(). "]),
            ("xboard", ["Unknown command(xboard). "]),
            ("protover   2", ["Unknown command(protover 2). "]),
            ("ISREADY", ["Unknown command(ISREADY). "]),
            ("\tisready", ["Unknown command(?isready). "]),
            ("x\x00y\x1b[2J\x7f", ["Unknown command(x?y?[2J?). "]),
            ("caf\u00e9", ["Unknown command(caf\u00e9). "]),
            # C1 controls, raw and UTF-8 encoded, and bytes that are not UTF-8.
            (b"a\x9b2J\xc2\x9b2J\xff\xc0\xaf\xe2\x82\xac", ["Unknown command(a?2J?2J???\u20ac). "]),
            ("x" * 256, ["Unknown command(" + "x" * 256 + "). "]),
            ("x" * 257, ["Unknown command(" + "x" * 256 + "...). "]),
            ("x" * (1 << 20), ["Unknown command(" + "x" * 256 + "...). "]),
            ("\u00e9" * 300, ["Unknown command(" + "\u00e9" * 256 + "...). "]),
            ("isready", ["readyok"]),
            ("isready\r", ["readyok"]),
            ("isready now", ["readyok"]),
            ("stop", []),
            ("ponderhit", []),
            ("ucinewgame", []),
            ("test", []),
            ("test foo", []),
            ("setoption name hash value 64", ["info string unknown option 'hash', nothing changed"]),
            ("setoption name NoSuchOption value 1", ["info string unknown option 'NoSuchOption', nothing changed"]),
            ("setoption name Clear Hash", []),
            ("setoption name Threads value abc", ["info string Threads unchanged: 'abc' is not an integer"]),
            ("setoption name Ponder value maybe", ["info string Ponder unchanged: 'maybe' is not true or false"]),
            ("setoption name Foo\x1b[2J value 1", ["info string unknown option 'Foo?[2J', nothing changed"]),
            ("position", []),
        ]
        fence = "Unknown command(fence). "
        for line, expected in cases:
            with self.subTest(line=line):
                self.engine.send_lines([line, "fence"])
                self.assertEqual(self.engine.expect(fence)[:-1], expected)

    def test_go_with_runs_of_blanks(self):
        lines = self.search("go   depth  5")
        depths = [int(m.group(1)) for m in map(re.compile(r"^info depth (\d+) seldepth ").match, lines) if m]
        self.assertTrue(depths, lines)
        self.assertEqual(max(depths), 5)
        self.assertRegex(lines[-1], r"^bestmove [a-h][1-8][a-h][1-8]")

    def test_isready_while_searching_answers_at_once(self):
        self.engine.send("position startpos")
        self.engine.send("go infinite")
        before = self.engine.sync()
        self.assertFalse([line for line in before if line.startswith("bestmove")], before)
        self.engine.send("stop")
        self.engine.expect_prefix("bestmove")
        after = self.engine.sync()
        self.assertFalse([line for line in after if line.startswith("bestmove")], after)


class Positions(EngineSession):
    def setUp(self):
        self.assertEqual(self.engine.command(f"position fen {KIWIPETE}"), [])
        self.assertEqual(self.perft(1), KIWIPETE_MOVES)

    def test_position_commands_and_their_perft_1(self):
        # (position command, moves at the root)
        cases = [
            ("position startpos", 20),
            ("position startpos moves", 20),
            ("position startpos moves ", 20),
            ("position startpos moves e2e4", 20),
            ("position startpos moves e2e4 e7e5", 29),
            ("position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1", 1),
            ("position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1 moves a1a2", 3),
            ("position fen 8/8/8/8/8/8/8/K1k5   w -   - 0 1   moves   a1a2", 3),
            ("position fen 8/8/8/8/8/8/8/K1k5 w", 1),
            ("position fen 8/P7/8/8/8/8/8/k1K5 w - - 0 1 moves a7a8q", 0),
            ("position fen 8/P7/8/8/8/8/8/k1K5 w - - 0 1 moves a7a8Q", 0),
            ("position fen 8/P7/8/8/8/8/8/k1K5 w - - 0 1 moves a7a8n", 1),
            ("position fen 8/P7/8/8/8/8/8/k1K5 w - - 0 1", 7),
            ("position fen rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 31),
            ("position fen rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3", 30),
            (f"position fen {KIWIPETE} moves e1g1", 43),
        ]
        for command, moves in cases:
            with self.subTest(command=command):
                self.assertEqual(self.engine.command(command), [])
                self.assertEqual(self.perft(1), moves)

    def test_perft_texts(self):
        self.engine.command("position startpos")
        # A perft without a depth counts the root alone.
        for command in ("perft", "perft 0", "perft abc"):
            with self.subTest(command=command):
                self.assertEqual(self.engine.command(command), ["info Executing perft...", "info Finished perft: 1"])
        lines = self.engine.command("perft 3")
        self.assertEqual(len(lines), 4, lines)
        self.assertEqual([lines[0], lines[1], lines[3]], perft_lines(8902))
        self.assertRegex(lines[2], r"^Time: \d+$")

    def test_invalid_fen_leaves_the_position(self):
        fens = [
            "",
            "xyz",
            "8/8/8/8/8/8/8/8 w - - 0 1",
            "KK6/8/8/8/8/8/8/k7 w - - 0 1",
            "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",
            "4k3/8/8/8/8/8/8/p3K3 b - - 0 1",
            "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1",
            "9/8/8/8/8/8/8/8/8/4k3/4K3 w - - 0 1",
            "QQQQQQQQ/QQk5/8/8/8/8/8/4K3 w - - 0 1",
            "PPPPPPPP/8/8/8/8/8/8/k6K b - - 0 1 moves a1a2",
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1 moves e7e5",
            "rnbqkbnr/ppppXppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w XYZ - 0 1",
        ]
        for fen in fens:
            with self.subTest(fen=fen):
                lines = self.engine.command(f"position fen {fen}")
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(INVALID_FEN_PREFIX), lines[0])
                self.assertGreater(len(lines[0]), len(INVALID_FEN_PREFIX))
                self.assertEqual(self.perft(1), KIWIPETE_MOVES)

    def test_a_short_fen_reads_no_field_from_the_move_list(self):
        # The first move token stands where the en-passant field would: it
        # must not give Black the capture d4e3.
        lines = self.engine.command("position fen 4k3/8/8/8/3pP3/8/8/4K3 b moves e3e2")
        self.assertEqual(lines, ["info string move list stopped at 'e3e2': not a legal move"])
        self.assertEqual(self.perft(1), 6)

    def test_position_fen_without_text_does_nothing(self):
        self.assertEqual(self.engine.command("position fen"), [])
        self.assertEqual(self.perft(1), KIWIPETE_MOVES)

    def test_move_list_stops_at_the_first_bad_token(self):
        # (moves, the moves that are played, the token reported)
        cases = [
            ("e2e4 e7e5 zz g1f3", "e2e4 e7e5", "zz"),
            ("e2e4 e2e4", "e2e4", "e2e4"),
            ("e2e5 e7e5", "", "e2e5"),
            ("e2e4 e7e5 g1f3q", "e2e4 e7e5", "g1f3q"),
            ("e2e4 e7e5 e1g1", "e2e4 e7e5", "e1g1"),
            ("g1f3 e7 e7e5", "g1f3", "e7"),
            ("d2d4 e7e5 d4e5 i9i9", "d2d4 e7e5 d4e5", "i9i9"),
        ]
        for moves, played, token in cases:
            with self.subTest(moves=moves):
                expected = self.perft_after(f"position startpos moves {played}")
                self.engine.command(f"position fen {KIWIPETE}")
                lines = self.engine.command(f"position startpos moves {moves}")
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("info string "), lines[0])
                self.assertIn(token, lines[0])
                self.assertEqual(self.perft(1), expected)

    def test_a_long_bad_token_is_echoed_cut(self):
        lines = self.engine.command("position startpos moves e2e4 " + "\u00e9\x1b" * 20 + " e7e5")
        self.assertEqual(lines, ["info string move list stopped at '" + "\u00e9?" * 8 + "...': not a legal move"])
        self.assertEqual(self.perft(1), 20)

    def perft_after(self, command):
        self.assertEqual(self.engine.command(command), [])
        return self.perft(1)


class BestMove(EngineSession):
    def test_promotion_is_written_in_lower_case(self):
        cases = [
            ("8/P7/8/8/8/8/8/k1K5 w - - 0 1", "bestmove a7a8q"),
            ("K1k5/8/8/8/8/8/p7/8 b - - 0 1", "bestmove a2a1q"),
        ]
        for fen, bestmove in cases:
            with self.subTest(fen=fen):
                self.engine.command(f"position fen {fen}")
                lines = self.search("go depth 3")
                self.assertEqual(lines[-1], bestmove)
                pv_lines = [line for line in lines if " pv " in line]
                self.assertTrue(pv_lines)
                self.assertTrue(pv_lines[-1].endswith(" pv " + bestmove.split()[1]), pv_lines[-1])

    def test_every_go_gets_one_bestmove(self):
        self.engine.command("position startpos")
        for go in ("go depth 1", "go movetime 50", "go nodes 2000", "go wtime 100 btime 100", "go"):
            with self.subTest(go=go):
                self.search(go)
                self.assertFalse([line for line in self.engine.sync() if line.startswith("bestmove")])


if __name__ == "__main__":
    uci.run_tests()

"""A short game through Debian's polyglot adapter, driven as an xboard GUI
drives it: the engine behind polyglot plays White on the clock, a second
engine process answers as Black, and every move must pass both ways.

Run: python3 test_polyglot.py <path-to-varlento>
Exits with status 77 (skipped) when polyglot is not installed.
"""

import os
import re
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402

POLYGLOT = "/usr/games/polyglot"
SKIPPED = 77

MOVES_EACH = 10
CLOCK_CS = 1000  # each side's clock, in centiseconds as xboard counts
ENGINE_MOVE = re.compile(r"^move ([a-h][1-8][a-h][1-8][qrbn]?)$")
# What polyglot prints when a move, its own or the engine's, is refused.
COMPLAINTS = ("Illegal move", "Error", "tellusererror")


def adapter_settings(engine_path):
    return "\n".join([
        "[PolyGlot]",
        f"EngineDir = {os.path.dirname(engine_path)}",
        f"EngineCommand = {engine_path}",
        "Book = false",
        "Log = false",
        "Resign = false",
        "[Engine]",
        "Threads = 1",
        "Hash = 16",
        "",
    ])


class XboardGame(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.TemporaryDirectory()
        settings = os.path.join(self.workdir.name, "varlento.ini")
        with open(settings, "w") as out:
            out.write(adapter_settings(uci.ENGINE_PATH))
        self.adapter = UciEngine(POLYGLOT, args=[settings], cwd=self.workdir.name)
        self.opponent = UciEngine(uci.ENGINE_PATH)
        self.opponent.command("setoption name Threads value 1")

    def tearDown(self):
        self.adapter.kill()
        self.opponent.kill()
        self.workdir.cleanup()

    def read_engine_move(self, timeout):
        """The next "move ..." line; fails on any complaint before it."""
        lines = self.adapter.expect(lambda line: line.startswith("move ") or line.startswith(COMPLAINTS), timeout)
        self.assertRegex(lines[-1], ENGINE_MOVE, lines[-5:])
        return ENGINE_MOVE.match(lines[-1]).group(1)

    def test_engine_plays_white_through_the_adapter(self):
        self.adapter.send("xboard")
        self.adapter.send("protover 2")
        features = self.adapter.expect("feature done=1")
        self.assertIn("feature usermove=1", features)
        self.assertTrue(any(line.startswith('feature myname="Varlento') for line in features), features)

        for command in ("new", "easy", "post", "level 0 0:10 0"):
            self.adapter.send(command)
        clocks = [CLOCK_CS, CLOCK_CS]  # White (the engine behind the adapter), Black
        moves = []
        for turn in range(MOVES_EACH):
            self.adapter.send(f"time {clocks[0]}")
            self.adapter.send(f"otim {clocks[1]}")
            started = time.monotonic()
            self.adapter.send("go" if turn == 0 else f"usermove {moves[-1]}")
            move = self.read_engine_move(timeout=clocks[0] / 100)
            clocks[0] -= int((time.monotonic() - started) * 100)
            self.assertGreater(clocks[0], 0, f"White lost on time at move {turn + 1}")
            moves.append(move)

            position = "position startpos moves " + " ".join(moves)
            self.assertEqual(self.opponent.command(position), [], f"{move} after {moves[:-1]}")
            self.opponent.send("go depth 4")
            reply = self.opponent.expect_prefix("bestmove").pop().split()[1]
            if reply == "(none)":
                break  # the engine behind the adapter has mated or stalemated
            moves.append(reply)

        # The adapter takes Black's last reply too, and nothing was refused.
        self.adapter.send("force")
        if len(moves) % 2 == 0:
            self.adapter.send(f"usermove {moves[-1]}")
        self.adapter.send("ping 7")
        lines = self.adapter.expect("pong 7")
        self.assertFalse([line for line in lines if line.startswith(COMPLAINTS)], lines)
        self.adapter.send("quit")
        self.adapter.close_input()
        self.assertEqual(self.adapter.wait(), 0)


if __name__ == "__main__":
    if not os.access(POLYGLOT, os.X_OK):
        print(f"{POLYGLOT} is not installed: skipped")
        sys.exit(SKIPPED)
    uci.run_tests()

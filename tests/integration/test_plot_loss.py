"""tools/fit/plot_loss.py, the drawing of varlento-fit's loss curve: a CSV of
the tuner's form becomes an 800 x 480 PNG, and a file of another form is
refused with a message naming the script and the line.

Run: python3 test_plot_loss.py <path-to-varlento>   (the engine is not used)
Exits with status 77 (skipped) when matplotlib is not installed
(Debian: python3-matplotlib, which .ci/run installs).
"""

import importlib.util
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE, "tools", "fit", "plot_loss.py")
HEADER = "epoch,training_loss,validation_loss,learning_rate\n"


class PlotLoss(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def draw(self, text, *args):
        path = os.path.join(self.folder.name, "run-loss.csv")
        with open(path, "w") as f:
            f.write(text)
        return subprocess.run([sys.executable, SCRIPT, path, *args], capture_output=True, text=True, timeout=120)

    def test_a_curve_becomes_a_png(self):
        rows = "".join(f"{e},{0.1 - e * 1e-4:.7f},{0.1 - e * 8e-5:.7f},{0.995 ** e:.6f}\n" for e in range(1, 301))
        run = self.draw(HEADER + rows)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("300 epochs", run.stdout)
        with open(os.path.join(self.folder.name, "run-loss.png"), "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">4sII", data[12:24]), (b"IHDR", 800, 480))
        # A compressed image, not a raw one (800 x 480 x 3 bytes is 1.1 MB)
        self.assertLess(len(data), 200_000)

    def test_another_file_is_refused_with_its_line(self):
        cases = [
            ("epoch,loss\n1,0.1\n", "the header is not"),
            (HEADER, "no epochs"),
            (HEADER + "1,0.1,0.1,1\n2,0.1,0.1\n", ":3: 3 fields, not 4"),
            (HEADER + "1,0.1,x,1\n", ":2: not a number"),
        ]
        for text, why in cases:
            run = self.draw(text)
            self.assertEqual(run.returncode, 1, text)
            self.assertIn("plot_loss.py: ", run.stderr)
            self.assertIn(why, run.stderr)


if __name__ == "__main__":
    if importlib.util.find_spec("matplotlib") is None:
        print("SKIPPED: matplotlib is not installed (Debian: python3-matplotlib); tools/fit/plot_loss.py untested")
        sys.exit(77)
    uci.run_tests()

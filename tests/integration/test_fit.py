"""The parameter tuner from the command line: a short run on a made-up data
set prints a line per epoch, writes a parameters file the engine loads, its
state and its loss curve as CSV, and a second run resumes where the first
stopped, under the same schedule only; a run with --lambda blends results
with scores, and one with --min-positions holds the entries the data rarely
uses.

Run: python3 test_fit.py <path-to-varlento>   (varlento-fit beside it)
Skips its cases when the tuner has not been built.
"""

import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402
from varlento.rules import placement_fen  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHIPPED = os.path.join(SOURCE, "parameters.txt")
TUNED = os.path.join(SOURCE, "parameters-tuned.txt")
EPOCH_LINE = re.compile(r"^epoch (\d+)/(\d+)  loss (\d\.\d+)  validation (\d\.\d+)  rate (\d+\.\d+)  "
                        r"\d+\.\d ms  ETA \d+:\d\d:\d\d$")
VALUES = {"P": 1, "N": 3, "B": 3, "R": 5, "Q": 9}


def fitter_path():
    return os.path.join(os.path.dirname(uci.ENGINE_PATH), "varlento-fit")


def placement(rng):
    """A random placement of both kings, not side by side, and a few men;
    the result goes to the side with more material."""
    cells = {}
    white_king = rng.randrange(64)
    while True:
        black_king = rng.randrange(64)
        if max(abs(black_king % 8 - white_king % 8), abs(black_king // 8 - white_king // 8)) > 1:
            break
    cells[white_king], cells[black_king] = "K", "k"
    balance = 0
    for _ in range(rng.randrange(2, 9)):
        letter = rng.choice("PPPNBRQ")
        white = rng.random() < 0.5
        square = rng.randrange(8, 56)
        if square in cells:
            continue
        cells[square] = letter if white else letter.lower()
        balance += VALUES[letter] if white else -VALUES[letter]
    result = "1.0" if balance > 0 else "0.0" if balance < 0 else "0.5"
    return placement_fen(cells) + rng.choice([" w - - 0 1", " b - - 0 1"]), result


class FitterCase(unittest.TestCase):
    """Runs of varlento-fit in a scratch folder, on a data file of random
    placements; `line(i, fen, result, rng)` writes the i-th."""

    @classmethod
    def write_data(cls, seed, count, line):
        if not os.access(fitter_path(), os.X_OK):
            raise unittest.SkipTest("varlento-fit not built")
        cls.folder = tempfile.TemporaryDirectory()
        rng = random.Random(seed)
        cls.data = os.path.join(cls.folder.name, "data.txt")
        with open(cls.data, "w") as out:
            for i in range(count):
                fen, result = placement(rng)
                out.write(line(i, fen, result, rng) + "\n")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


class TunerRun(FitterCase):
    @classmethod
    def setUpClass(cls):
        cls.write_data(3, 600, lambda i, fen, result, rng: f"{fen} ; {result}")
        cls.out = os.path.join(cls.folder.name, "tuned.txt")
        cls.first = cls.fit("--epochs", "20", "--save-every", "5", "--stop-after", "12")
        cls.second = cls.fit("--epochs", "20", "--resume")

    @classmethod
    def fit(cls, *args):
        return subprocess.run([fitter_path(), "--data", cls.data, "--params", SHIPPED, "--out", cls.out,
                               "--threads", "2", "--rate", "2", *args],
                              capture_output=True, text=True, timeout=300)

    def epochs(self, run):
        return [EPOCH_LINE.match(line) for line in run.stdout.splitlines() if line.startswith("epoch ")]

    def test_a_line_per_epoch_and_the_validation_loss_falls(self):
        self.assertEqual(self.first.returncode, 0, self.first.stderr)
        lines = self.epochs(self.first)
        self.assertTrue(all(lines), self.first.stdout)
        self.assertEqual([int(m.group(1)) for m in lines], list(range(1, 13)))
        self.assertLess(float(lines[-1].group(4)), float(lines[0].group(4)))
        self.assertIn("K = ", self.first.stdout)

    def test_resume_goes_on_from_the_saved_epoch(self):
        self.assertEqual(self.second.returncode, 0, self.second.stderr)
        self.assertIn("Resuming at epoch 12", self.second.stdout)
        self.assertEqual([int(m.group(1)) for m in self.epochs(self.second)], list(range(13, 21)))
        with open(self.out) as f:
            self.assertIn("epoch 20 of 20", f.readline())

    def test_the_engine_loads_the_written_file(self):
        engine = UciEngine(uci.ENGINE_PATH)
        try:
            lines = engine.command(f"setoption name Custom_Settings_File_Path value {self.out}")
            self.assertIn("info Loaded parameters.", lines)
            self.assertEqual(engine.quit(), 0)
        finally:
            engine.kill()

    def test_the_loss_curve_holds_every_epoch_of_both_sessions(self):
        with open(os.path.join(self.folder.name, "tuned-loss.csv")) as f:
            rows = [line.rstrip("\n").split(",") for line in f]
        self.assertEqual(rows[0], ["epoch", "training_loss", "validation_loss", "learning_rate"])
        printed = [m.groups() for m in self.epochs(self.first) + self.epochs(self.second)]
        self.assertEqual(len(rows) - 1, len(printed))
        for row, (epoch, _, training, validation, rate) in zip(rows[1:], printed):
            self.assertEqual(row[0], epoch)
            for written, shown in zip(row[1:], (training, validation, rate)):
                self.assertAlmostEqual(float(written), float(shown), delta=10 ** -len(shown.split(".")[1]))
        # --rate 2 falls to the default final rate 0.1 over the 20 epochs
        self.assertAlmostEqual(float(rows[1][3]), 2)
        self.assertAlmostEqual(float(rows[-1][3]), 0.1)

    def test_a_resume_under_another_schedule_is_refused(self):
        for flag, value, saved in (("--epochs", "30", "20"), ("--rate", "1", "2"), ("--final-rate", "0.05", "0.1")):
            args = ["--epochs", "20", "--resume", flag, value]
            run = subprocess.run([fitter_path(), "--data", self.data, "--params", SHIPPED, "--out", self.out,
                                  "--threads", "2", "--rate", "2", *args],
                                 capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 1, flag)
            self.assertRegex(run.stderr, rf"^varlento-fit: .*tuned\.txt\.state was fitted with {flag} {saved}, not {value}")
            self.assertNotIn("Traced", run.stdout, "refused before the data is read")

    def test_a_missing_data_file_fails_with_a_message(self):
        run = subprocess.run([fitter_path(), "--data", os.path.join(self.folder.name, "none.txt"),
                              "--params", SHIPPED, "--out", os.path.join(self.folder.name, "x.txt")],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertIn("cannot open data file", run.stderr)


class BlendedRun(FitterCase):
    """--lambda: a fit to results blended with scores says its lambda in the
    written file's header, and a resume under another lambda is refused."""

    @staticmethod
    def scored_line(i, fen, result, rng):
        score = {"1.0": 150, "0.5": 0, "0.0": -150}[result] + rng.randrange(-50, 51)
        # Every third line without a score, as older data has none
        return f"{fen} ; {result}" if i % 3 == 0 else f"{fen} ; {result} ; {score}"

    @classmethod
    def setUpClass(cls):
        cls.write_data(5, 300, cls.scored_line)
        cls.out = os.path.join(cls.folder.name, "blended.txt")

    def fit(self, *args):
        return subprocess.run([fitter_path(), "--data", self.data, "--params", SHIPPED, "--out", self.out,
                               "--threads", "2", "--epochs", "6", *args],
                              capture_output=True, text=True, timeout=300)

    def test_lambda_is_in_the_header_and_a_resume_keeps_it(self):
        run = self.fit("--lambda", "0.25")
        self.assertEqual(run.returncode, 0, run.stderr)
        counts = re.search(r"(\d+) of (\d+) positions have a score", run.stdout)
        self.assertIsNotNone(counts, run.stdout)
        scored, traced = int(counts.group(1)), int(counts.group(2))
        # About two in three of the positions the Board takes
        self.assertTrue(traced / 2 < scored < traced * 5 / 6, run.stdout)
        with open(self.out) as f:
            self.assertIn("lambda = 0.250", f.readline())
        other = self.fit("--lambda", "1", "--resume")
        self.assertEqual(other.returncode, 1)
        self.assertIn("--lambda 0.250", other.stderr)

    def test_a_lambda_outside_zero_to_one_is_refused(self):
        for value in ("1.5", "-0.1", "nan", "half"):
            run = self.fit("--lambda", value)
            self.assertEqual(run.returncode, 2, value)
            self.assertIn("bad value for --lambda", run.stderr)


def parameter_values(path):
    """The values of a parameters file by name, comment lines left out."""
    with open(path) as f:
        text = "".join(line for line in f if "#" not in line)
    return {m.group(1): [int(v) for v in m.group(2).split()]
            for m in re.finditer(r"([A-Z0-9_]+)\s*=\s*([^;]*);", text)}


def halves(values, label):
    """The middlegame and endgame values of an entry the tuner names
    (NAME for a scalar, NAME[i] for an entry of a family)."""
    found = re.fullmatch(r"([A-Z0-9_]+)\[(\d+)\]", label)
    if not found:
        return values[label]
    name, index = found.group(1), int(found.group(2))
    return [values[name + "_MIDDLEGAME"][index], values[name + "_ENDGAME"][index]]


class HeldEntries(FitterCase):
    """--min-positions: the entries that fewer training positions use than
    it says are listed with their counts and keep their starting values,
    which the same run without it moves; a resume keeps the setting."""

    HELD = re.compile(r"^(\d+) of (\d+) entries are used by fewer than 40 training positions and keep their "
                      r"values; (\d+) of them are used at all: (.*)$", re.M)

    @classmethod
    def setUpClass(cls):
        cls.write_data(9, 400, lambda i, fen, result, rng: f"{fen} ; {result}")
        cls.held = cls.fit("held.txt", "--min-positions", "40")
        cls.free = cls.fit("free.txt")

    @classmethod
    def fit(cls, out, *args):
        return subprocess.run([fitter_path(), "--data", cls.data, "--params", SHIPPED,
                               "--out", os.path.join(cls.folder.name, out), "--threads", "2", "--rate", "2",
                               "--epochs", "8", "--validation", "0", *args],
                              capture_output=True, text=True, timeout=300)

    def test_rare_entries_keep_their_values_and_move_without_the_option(self):
        self.assertEqual(self.held.returncode, 0, self.held.stderr)
        self.assertEqual(self.free.returncode, 0, self.free.stderr)
        found = self.HELD.search(self.held.stdout)
        self.assertIsNotNone(found, self.held.stdout)
        rare = re.findall(r"(\S+) \((\d+)\)", found.group(4))
        self.assertEqual(len(rare), int(found.group(3)))
        self.assertGreater(len(rare), 5, "the fixture should use some entries rarely")
        start = parameter_values(SHIPPED)
        held = parameter_values(os.path.join(self.folder.name, "held.txt"))
        free = parameter_values(os.path.join(self.folder.name, "free.txt"))
        moved = 0
        for label, count in rare:
            self.assertTrue(0 < int(count) < 40, label)
            self.assertEqual(halves(held, label), halves(start, label), label)
            moved += halves(free, label) != halves(start, label)
        self.assertGreater(moved, len(rare) // 2, "without the option the rare entries move")
        # The entries many positions use move as before.
        self.assertNotEqual(halves(held, "TEMPO_BONUS"), halves(start, "TEMPO_BONUS"))
        with open(os.path.join(self.folder.name, "held.txt")) as f:
            self.assertIn(f"{found.group(1)} entries in fewer than 40 positions held", f.readline())

    def test_a_resume_under_another_setting_is_refused(self):
        run = self.fit("held.txt", "--resume")
        self.assertEqual(run.returncode, 1)
        self.assertRegex(run.stderr, r"^varlento-fit: .*held\.txt\.state was fitted with --min-positions 40, not 0")


class ShippedTunedFile(unittest.TestCase):
    """The tuned file beside the built-in values loads, says in its header
    what it gained in games, and changes the evaluation."""

    FEN = "r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1"

    def evaluation(self, setting=None):
        engine = UciEngine(uci.ENGINE_PATH)
        try:
            loaded = engine.command(setting) if setting else []
            engine.command(f"position fen {self.FEN}")
            report = [line for line in engine.command("test eval") if ":" in line]
            self.assertEqual(engine.quit(), 0)
            return loaded, report
        finally:
            engine.kill()

    def test_it_loads_states_its_gain_and_changes_the_evaluation(self):
        with open(TUNED) as f:
            header = " ".join(line.strip("# \n") for line in f if line.startswith("#"))
        self.assertIn("SPRT", header)
        self.assertIn("H1 accepted", header)
        loaded, tuned = self.evaluation(f"setoption name Custom_Settings_File_Path value {TUNED}")
        self.assertIn("info Loaded parameters.", loaded)
        _, built_in = self.evaluation()
        self.assertEqual(len(tuned), len(built_in))
        self.assertNotEqual(tuned, built_in)


if __name__ == "__main__":
    uci.run_tests()

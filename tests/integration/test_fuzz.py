"""A bounded, reproducible fuzz session against one engine process.

One engine reads thousands of hostile lines: mutated FENs, random bytes (NUL,
bytes that are not UTF-8, megabyte lines), numbers beyond 64 bits, move lists
of valid and invalid tokens up to some hundred thousand plies, odd option
values and damaged parameters files, mixed with short perfts and searches.
After every batch the engine must answer isready with readyok in time; at the
end quit must end it with status 0 and nothing on standard error, every go
must have had exactly one well-formed bestmove, no output line may carry a
control character, and perft must still count right.

The input is filtered so that the engine is never asked for work that is
legitimately unbounded (quit, deep perft, the benchmark, a go not followed by
stop, huge hash tables); everything else is fair game.

Environment:
  VARLENTO_FUZZ_CASES    number of cases (default 2000)
  VARLENTO_FUZZ_SEED     random seed (default fixed)
  VARLENTO_FUZZ_TIMEOUT  seconds allowed per batch (default 60)
On a failure the whole input sent is written to a file named in the message,
so that `varlento < file` replays the session.

Run: python3 test_fuzz.py <path-to-varlento>
"""

import os
import random
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento import uci  # noqa: E402
from varlento.uci import EngineError, UciEngine  # noqa: E402

CASES = int(os.environ.get("VARLENTO_FUZZ_CASES", "2000"))
SEED = int(os.environ.get("VARLENTO_FUZZ_SEED", "20261221"))
BATCH_TIMEOUT = float(os.environ.get("VARLENTO_FUZZ_TIMEOUT", "60"))
CASES_PER_BATCH = 25

# The engine keeps this many bytes of a line and drops the rest.
MAX_LINE = 1 << 20

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "parameters.txt")

FENS = [
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    b"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    b"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    b"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    b"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    b"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    b"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    b"8/P7/8/8/8/8/8/k1K5 w - - 0 1",
    b"1r6/r7/2bkp3/1p1p1p1p/p1pP1PpP/P1P1P1B1/1PK4P/1N1B4 b - - 0 150",
    b"2n5/2P5/1Pk5/2B5/8/p7/8/1K6 b - - 2 86",
    b"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    b"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
]

# Move lists that are legal from the start position (castling, en passant,
# promotion, mate, stalemate).
GAMES = [
    b"e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1 g8f6 d2d3 e8g8",
    b"d2d4 d7d5 b1c3 b8c6 c1f4 c8f5 d1d2 d8d7 e1c1 e8c8",
    b"e2e4 a7a6 e4e5 d7d5 e5d6 c7d6",
    b"a2a4 b7b5 a4b5 a7a6 b5a6 c8b7 a6b7 b8c6 b7a8q",
    b"h2h4 g7g5 h4g5 f7f6 g5f6 g8h6 f6f7 e8f7 h1h6 f7e8",
    b"f2f3 e7e5 g2g4 d8h4",
    b"e2e3 a7a5 d1h5 a8a6 h5a5 h7h5 h2h4 a6h6 a5c7 f7f6 c7d7 e8f7 d7b7 d8d3 b7b8 d3h7 b8c8 f7g6 c8e6",
]
SHUFFLE = b"g1f3 g8f6 f3g1 f6g8"

BIG_NUMBERS = [
    b"0", b"-0", b"1", b"-1", b"+7", b"2147483647", b"2147483648", b"-2147483649", b"4294967296",
    b"9223372036854775807", b"9223372036854775808", b"-9223372036854775809", b"18446744073709551616",
    b"99999999999999999999999999999999", b"-99999999999999999999999999999999", b"0x10", b"1e9", b"12abc", b"",
]

COMMAND_WORDS = [b"none", b"uci", b"ucinewgame", b"isready", b"position", b"go", b"stop", b"perft",
                 b"ponderhit", b"test", b"setoption", b"unknow", b"xboard", b"protover"]

GO_WORDS = [b"wtime", b"btime", b"winc", b"binc", b"movestogo", b"depth", b"nodes", b"movetime", b"mate",
            b"infinite", b"ponder", b"searchmoves"]

OPTION_VALUES = {
    b"Threads": [b"1", b"2", b"3", b"abc", b"-5", b"0", b"999999999999", b"99999999999999999999999", b" 4", b""],
    b"Hash": [b"1", b"2", b"abc", b"-5", b"0", b"-99999999999999999999", b""],
    b"Positional_Evaluation_Weight": BIG_NUMBERS,
    b"Tactical_Evaluation_Weight": BIG_NUMBERS,
    b"Ponder": [b"true", b"false", b"maybe", b""],
    b"Use_Custom_Engine_Settings?": [b"true", b"false", b"\xff", b""],
    b"Clear Hash": [b"", b"now", b"1"],
    b"Custom_Settings_File_Path": [b"", b"/nonexistent/parameters.txt", b"/", b"."],
    b"UCI_Chess960": [b"true", b"false", b"TRUE", b""],
}

# C0, DEL and C1 controls, and (as the surrogate escapes of decode) bytes that are not UTF-8.
CONTROL = re.compile(r"[\x00-\x1f\x7f-\x9f\udc80-\udcff]")

BESTMOVE = re.compile(r"^bestmove ((\(none\))|[a-h][1-8][a-h][1-8][nbrq]?( ponder [a-h][1-8][a-h][1-8][nbrq]?)?)$")


def leading_int64(text):
    """The engine's decimal conversion: blanks, a sign, digits; saturated."""
    m = re.match(rb"[ \t\n\v\f\r]*([+-]?)(\d*)", text)
    if not m.group(2):
        return 0
    value = int(m.group(2)) * (-1 if m.group(1) == b"-" else 1)
    return max(-(1 << 63), min(value, (1 << 63) - 1))


def engine_view(raw):
    """The line as the interpreter sees it, and its first word."""
    line = raw[:MAX_LINE]
    if line.endswith(b"\r"):
        line = line[:-1]
    line = re.sub(rb" {2,}", b" ", line)
    return line, line.split(b" ", 1)[0]


def made_safe(raw):
    """The physical lines to send for one generated line.

    Commands whose work has no bound of its own are defused by spoiling their
    first word; every go is followed by stop.
    """
    line, word = engine_view(raw)
    spoil = False
    if word in (b"quit", b"setoption"):
        spoil = True
    elif word == b"perft":
        at = line.find(b"perft ")
        spoil = at >= 0 and leading_int64(line[at + 6:]) > 2
    elif word == b"test":
        spoil = b"test bench" in line
    if spoil:
        return [b"x" + raw]
    if word == b"go":
        return [raw, b"stop"]
    return [raw]


class Fuzzer:
    def __init__(self, rng, workdir):
        self.rng = rng
        self.workdir = workdir
        self.template = None
        if os.path.exists(TEMPLATE):
            with open(TEMPLATE, "rb") as f:
                self.template = f.read()
        self.files = 0
        self.wild = False  # the engine may stand on a random position: no fixed-depth searches
        weighted = [
            (self.fen_case, 30),
            (self.random_fen_case, 10),
            (self.move_list_case, 20),
            (self.random_line_case, 15),
            (self.mutated_command_case, 10),
            (self.big_number_case, 8),
            (self.probe_case, 10),
            (self.option_case, 4),
            (self.long_line_case, 1),
        ]
        if self.template:
            weighted.append((self.parameter_file_case, 1))
        self.generators = [g for g, _ in weighted]
        self.weights = [w for _, w in weighted]

    def case(self):
        """One case: a list of (line, as_is) pairs.

        Lines marked as_is are built to be harmless (the probes, the option
        lines) and are sent unfiltered; every other line goes through made_safe.
        """
        return self.rng.choices(self.generators, self.weights)[0]()

    # Building blocks
    def random_bytes(self, n):
        return bytes(b if b != 0x0A else 0x00 for b in self.rng.randbytes(n))

    def mutate(self, text, rounds=None):
        rng = self.rng
        data = bytearray(text)
        for _ in range(rounds or rng.randint(1, 4)):
            kind = rng.randrange(8)
            at = rng.randrange(len(data) + 1)
            if kind == 0 and data:  # bit flip
                at = min(at, len(data) - 1)
                data[at] ^= 1 << rng.randrange(8)
                if data[at] == 0x0A:
                    data[at] = 0x20
            elif kind == 1:  # inserted character
                data[at:at] = bytes([rng.choice(b"pnbrqkPNBRQK0123456789/ -wbx")])
            elif kind == 2 and data:  # deleted run
                del data[at:at + rng.randint(1, 3)]
            elif kind == 3:  # long run of digits
                data[at:at] = rng.choice([b"9", b"1", b"8"]) * rng.randint(2, 300)
            elif kind == 4:  # a huge number
                data[at:at] = b" " + rng.choice(BIG_NUMBERS) + b" "
            elif kind == 5:  # any byte, NUL included
                data[at:at] = self.random_bytes(rng.randint(1, 4))
            elif kind == 6:  # a field dropped or doubled
                fields = bytes(data).split(b" ")
                i = rng.randrange(len(fields))
                if rng.random() < 0.5 and len(fields) > 1:
                    del fields[i]
                else:
                    fields.insert(i, fields[i])
                data = bytearray(b" ".join(fields))
            else:  # a rank added or removed
                ranks = bytes(data).split(b"/")
                i = rng.randrange(len(ranks))
                if rng.random() < 0.5 and len(ranks) > 1:
                    del ranks[i]
                else:
                    ranks.insert(i, rng.choice([b"8", b"pppppppp", b"4k3", b"K7", b"9", b""]))
                data = bytearray(b"/".join(ranks))
        return bytes(data).replace(b"\n", b" ")

    def move_token(self):
        rng = self.rng
        square = lambda: bytes([rng.choice(b"abcdefgh"), rng.choice(b"12345678")])
        roll = rng.random()
        if roll < 0.6:
            return square() + square() + (bytes([rng.choice(b"qrbnQRBNkpx")]) if rng.random() < 0.1 else b"")
        return rng.choice([b"e1g1", b"e1c1", b"e8g8", b"e1h1", b"0000", b"(none)", b"O-O", b"e2", b"e2e4e6",
                           b"i9i9", b"e2e99999999999999999999", b"a7a8q", b"a2a1Q", b"\x00e2e4", b"\xff\xfe",
                           b"e2e4" * 50, b"-", b""])

    def move_list(self):
        rng = self.rng
        roll = rng.random()
        if roll < 0.3:
            return rng.choice(GAMES)
        if roll < 0.45:  # hundreds of legal plies: repetitions, a long key history
            return b" ".join([SHUFFLE] * rng.choice([1, 25, 100, 101, 256, 300]))
        if roll < 0.6:  # a legal start, then damage
            tokens = rng.choice(GAMES).split(b" ")
            tokens[rng.randrange(len(tokens))] = self.move_token()
            return b" ".join(tokens)
        if roll < 0.7:
            return self.mutate(rng.choice(GAMES))
        return b" ".join(self.move_token() for _ in range(rng.choice([1, 3, 10, 400])))

    def random_position(self):
        """A FEN with one king a side and random men: often odd, often refused."""
        rng = self.rng
        board = [b"."] * 64
        squares = rng.sample(range(64), 2 + rng.randint(0, 30))
        board[squares[0]], board[squares[1]] = b"K", b"k"
        for square in squares[2:]:
            board[square] = bytes([rng.choice(b"PNBRQpnbrq")])
        ranks = []
        for r in range(8):
            rank, empty = b"", 0
            for p in board[r * 8:(r + 1) * 8]:
                if p == b".":
                    empty += 1
                    continue
                rank += (str(empty).encode() if empty else b"") + p
                empty = 0
            ranks.append(rank + (str(empty).encode() if empty else b""))
        castling = rng.choice([b"-", b"KQkq", b"K", b"kq", b"Qk", b"KQkqKQkq", b"HAha", b"GBgb", b"Ah", b"KGkq"])
        ep = rng.choice([b"-", b"-", b"e3", b"d6", b"a6", b"h3", b"e4", b"z9"])
        return b"/".join(ranks) + b" " + rng.choice([b"w", b"b"]) + b" " + castling + b" " + ep + b" 0 1"

    def probe(self, depth_search=True):
        """A short diagnostic or search on the current position.

        A fixed-depth search has no bound in time: positions full of queens can
        take minutes for depth 1, so random positions get node- and time-limited
        searches only.
        """
        choices = [b"perft 1", b"perft 2", b"perft 2", b"isready", b"test eval", b"go nodes 300", b"go movetime 5",
                   b"ucinewgame"]
        if depth_search and not self.wild:
            choices += [b"go depth 2", b"go depth 2"]
        return self.rng.choice(choices)

    # Generators
    def fen_case(self):
        fen = self.mutate(self.rng.choice(FENS))
        line = b"position fen " + fen
        if self.rng.random() < 0.3:
            line += b" moves " + self.move_list()
        return [(line, False), (self.probe(), True)]

    def random_fen_case(self):
        self.wild = True
        lines = [(b"position fen " + self.random_position(), False)]
        lines += [(self.probe(depth_search=False), True) for _ in range(self.rng.randint(1, 3))]
        return lines

    def move_list_case(self):
        rng = self.rng
        start = b"position startpos" if rng.random() < 0.6 else b"position fen " + rng.choice(FENS)
        self.wild = False
        return [(start + b" moves " + self.move_list(), False), (self.probe(), True)]

    def random_line_case(self):
        rng = self.rng
        n = rng.choice([0, 1, 2, 8, 40, 200, 2000])
        body = self.random_bytes(n)
        if rng.random() < 0.5:  # give the random text a known first word
            body = rng.choice(COMMAND_WORDS) + rng.choice([b" ", b"  ", b""]) + body
        return [(body, False)]

    def mutated_command_case(self):
        rng = self.rng
        base = rng.choice([
            b"position startpos moves e2e4 e7e5", b"go depth 2", b"perft 2", b"test eval", b"uci", b"isready",
            b"go wtime 1000 btime 1000 winc 10 binc 10 movestogo 3", b"go searchmoves e2e4 d2d4 depth 2",
            b"position fen " + rng.choice(FENS) + b" moves e2e4", b"ponderhit", b"ucinewgame",
        ])
        return [(self.mutate(base), False)]

    def big_number_case(self):
        rng = self.rng
        n = lambda: rng.choice(BIG_NUMBERS)
        line = rng.choice([
            lambda: b"go depth " + n(),
            lambda: b"go movetime " + n(),
            lambda: b"go nodes " + n(),
            lambda: b"go wtime " + n() + b" btime " + n() + b" winc " + n() + b" binc " + n(),
            lambda: b"go wtime " + n() + b" btime " + n() + b" movestogo " + n(),
            lambda: b"go ponder wtime " + n() + b" btime " + n(),
            lambda: b"go infinite searchmoves " + self.move_list(),
            lambda: b"go " + b" ".join(rng.choice(GO_WORDS) + b" " + n() for _ in range(rng.randint(1, 6))),
            lambda: b"perft " + n(),
            lambda: b"position startpos moves e2e4 " + n(),
        ])()
        lines = [(line, False)]
        if line.startswith(b"go ponder") and rng.random() < 0.5:
            lines.append((b"ponderhit", False))
        return lines

    def probe_case(self):
        return [(self.probe(), True) for _ in range(self.rng.randint(1, 4))]

    def option_case(self):
        rng = self.rng
        name = rng.choice(list(OPTION_VALUES))
        value = rng.choice(OPTION_VALUES[name])
        line = b"setoption name " + name + (b" value " + value if value or rng.random() < 0.5 else b"")
        return [(line, True), (self.probe(), True)]

    def long_line_case(self):
        rng = self.rng
        fill = MAX_LINE + rng.choice([-1, 0, 1, 1000])
        line = rng.choice([
            lambda: self.random_bytes(fill),
            lambda: b"x" * fill,
            lambda: b"position fen " + b"8/" * (fill // 2),
            lambda: b"position startpos moves " + b"e2e4 " * (fill // 5),
            lambda: b"position startpos moves " + SHUFFLE + b" " + b" ".join([SHUFFLE] * (fill // 20)),
            lambda: b"go depth 2 searchmoves " + b"e2e4 " * (fill // 5),
            lambda: b"isready" + b" " * fill,
        ])()
        return [(line, False), (self.probe(), True)]

    def parameter_file_case(self):
        """A damaged copy of the parameters template, loaded, used, then the template again."""
        rng = self.rng
        text = self.template
        for _ in range(rng.randint(1, 6)):
            kind = rng.randrange(4)
            numbers = list(re.finditer(rb"-?\d+", text))
            if kind == 0 and numbers:  # an extreme value
                m = rng.choice(numbers)
                text = text[:m.start()] + rng.choice([b"32767", b"-32768", b"99999", b"-99999999999"]) + text[m.end():]
            elif kind == 1:  # a line dropped
                lines = text.split(b"\n")
                del lines[rng.randrange(len(lines))]
                text = b"\n".join(lines)
            elif kind == 2:  # cut short
                text = text[:rng.randint(0, len(text))]
            else:
                text = self.mutate(text, 3)
        self.files += 1
        path = os.path.join(self.workdir, f"parameters-{self.files}.txt")
        with open(path, "wb") as f:
            f.write(text)
        restore = b"setoption name Custom_Settings_File_Path value " + os.path.abspath(TEMPLATE).encode()
        return [(b"setoption name Custom_Settings_File_Path value " + path.encode(), True),
                (b"go nodes 300" if self.wild else b"go depth 2", True), (b"test eval", True), (restore, True)]


class FuzzSession(unittest.TestCase):
    def test_engine_survives_hostile_input(self):
        rng = random.Random(SEED)
        workdir = tempfile.mkdtemp(prefix="varlento-fuzz-")
        fuzzer = Fuzzer(rng, workdir)
        sent = []  # every byte sent, for a replay file
        go_count = 0
        bestmoves = []

        def send_batch(lines):
            """Sends the lines and reads to the readyok of their last isready.

            Every isready gets its readyok; the time allowed covers the batch.
            """
            data = b"".join(line + b"\n" for line in lines)
            sent.append(data)
            engine.send_raw(data, BATCH_TIMEOUT)
            pending = sum(1 for line in lines if engine_view(line)[1] == b"isready")
            deadline = time.monotonic() + BATCH_TIMEOUT
            output = []
            while pending:
                output += engine.expect("readyok", max(0.1, deadline - time.monotonic()))
                pending -= 1
            bestmoves.extend(line for line in output if line.startswith("bestmove"))
            control = [line for line in output if CONTROL.search(line)]
            self.assertEqual(control[:3], [], "no control character reaches the GUI")
            return output

        engine = UciEngine(uci.ENGINE_PATH)
        try:
            engine.read_line()  # the banner
            done = 0
            while done < CASES:
                batch = []
                for _ in range(min(CASES_PER_BATCH, CASES - done)):
                    for line, as_is in fuzzer.case():
                        batch += [line] if as_is else made_safe(line)
                    done += 1
                go_count += sum(1 for line in batch if engine_view(line)[1] == b"go")
                send_batch(batch + [b"isready"])

            # Still counting right after all that.
            lines = send_batch([b"setoption name Threads value 1", b"position startpos", b"perft 3",
                                b"position fen " + FENS[1], b"perft 2", b"isready"])
            self.assertEqual([ln for ln in lines if ln.startswith("info Finished perft")],
                             ["info Finished perft: 8902", "info Finished perft: 2039"])

            sent.append(b"quit\n")
            engine.send_raw(sent[-1])
            engine.close_input()
            rest = engine.read_all(BATCH_TIMEOUT)
            bestmoves.extend(line for line in rest if line.startswith("bestmove"))
            self.assertEqual(engine.wait(BATCH_TIMEOUT), 0)
            self.assertEqual(engine.stderr_lines(), [])
            self.assertEqual(len(bestmoves), go_count, "every go gets exactly one bestmove")
            malformed = [line for line in bestmoves if not BESTMOVE.match(line)]
            self.assertEqual(malformed, [])
            lines_sent = sum(chunk.count(b"\n") for chunk in sent)
            print(f"\nfuzz: seed {SEED}, {CASES} cases, {lines_sent} lines, {sum(map(len, sent))} bytes, "
                  f"{go_count} searches", flush=True)
        except (AssertionError, EngineError) as failure:
            replay = os.path.join(tempfile.gettempdir(), f"varlento-fuzz-{SEED}-{os.getpid()}.input")
            with open(replay, "wb") as f:
                f.writelines(sent)
            raise AssertionError(f"{failure}\nseed {SEED}, {CASES} cases; input so far in {replay}; "
                                 f"{engine.describe_exit()}") from failure
        finally:
            engine.kill()
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    uci.run_tests()

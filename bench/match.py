#!/usr/bin/env python3
"""A strict referee for matches of Varlento against other engines.

The rules are kept here, by a legal move generator of its own (castling, en
passant, promotions, check, mate, stalemate, threefold repetition, the
fifty-move rule and dead material). The clock is wall time from the moment a
`go` is written to the moment its `bestmove` line is read; a side whose clock
falls below zero loses at once (no tolerance unless --margin-ms). An illegal
or unreadable move, `bestmove (none)` with legal moves on the board, an engine
that exits, and one that stays silent past its clock and --stall-s seconds
lose too. Games longer than --max-plies engine plies are drawn.

Each opening of the book is played twice with the colours exchanged; the
games are spread over the opponents and run --concurrency at a time, every
game with fresh engine processes. UCI and (for phalanx and fairymax) xboard
engines are driven.

    bench/match.py --selftest
    bench/match.py --opponent glaurung --games 40 --tc 8+0.08
    bench/match.py --opponent toga2 --opponent stockfish --tc 40/10 --pgn out.pgn
    bench/match.py --opponent build-old/varlento --games 100 --tc 2+0.02 --json out.json
    bench/match.py --make-openings bench/openings.epd
    bench/match.py --merge a.json b.json --sprt 0,5     (matches run apart, reported as one)

Time controls: BASE+INC (seconds) or MOVES/SECONDS[+INC], the period given
again after every MOVES moves of a side. Opening plies are not on the clock
and do not count towards --max-plies or a period. Clocks start at BASE and the
increment, like a new period, is added only after a move has been charged, so
this is a little stricter than fastchess, which starts at BASE+INC and gives
the next period before the last move of a period is charged.

Prints one line per game and, per opponent, the score from Varlento's side
with its Elo difference, the forfeits of each kind by each side, and the clock
left at moves 20, 40, 60 and 80.

With --sprt ELO0,ELO1 (one opponent) the match is a sequential probability
ratio test of normalised Elo ELO0 against ELO1 on the game pairs, with error
rates --alpha and --beta: after every finished pair it prints the
log-likelihood ratio and its bounds, and once the ratio leaves them no new
game is started; --games is then the most that may be played.

    bench/match.py --opponent build/varlento --engine-option \
        Custom_Settings_File_Path=/data/parameters-tuned.txt \
        --tc 8+0.08 --games 20000 --sprt 0,5 --openings bench/openings-1000.epd
"""

import argparse
import ctypes
import json
import math
import multiprocessing
import multiprocessing.connection
import os
import random
import re
import select
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import traceback
from collections import Counter, deque

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OPENINGS = os.path.join(ROOT, "bench", "openings.epd")

# ---------------------------------------------------------------------------
# Rules. A 0x88 board: square = 16 * rank + file, a1 = 0, h8 = 119; white men
# are positive, black negative.

PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING = range(1, 7)
LETTERS = ".pnbrqk"
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
SQUARES = [16 * rank + file for rank in range(8) for file in range(8)]
KNIGHT_STEPS = (33, 31, 18, 14, -14, -18, -31, -33)
KING_STEPS = (17, 16, 15, 1, -1, -15, -16, -17)
DIAGONAL = (17, 15, -15, -17)
STRAIGHT = (16, 1, -1, -16)
# Castling rights (1 K, 2 Q, 4 k, 8 q) kept by a move from or to a square.
KEEP_RIGHTS = [15] * 128
KEEP_RIGHTS[0], KEEP_RIGHTS[4], KEEP_RIGHTS[7] = 13, 12, 14
KEEP_RIGHTS[112], KEEP_RIGHTS[116], KEEP_RIGHTS[119] = 7, 3, 11
UCI_MOVE = re.compile(r"^([a-h][1-8])([a-h][1-8])([qrbnQRBN]?)$")


def square_name(square):
    return "abcdefgh"[square & 7] + str((square >> 4) + 1)


def parse_square(text):
    return (int(text[1]) - 1) * 16 + "abcdefgh".index(text[0])


def uci(move):
    frm, to, promotion = move
    return square_name(frm) + square_name(to) + (LETTERS[promotion] if promotion else "")


class Position:
    """A position with its move generator; play() returns a new position."""

    __slots__ = ("board", "turn", "rights", "ep", "halfmove", "fullmove", "kings")

    @classmethod
    def from_fen(cls, fen):
        fields = fen.split()
        if len(fields) < 4:
            raise ValueError(f"not a FEN: {fen!r}")
        pos = cls()
        pos.board = [0] * 128
        pos.kings = [0, -1, -1]
        rows = fields[0].split("/")
        if len(rows) != 8:
            raise ValueError(f"not a FEN: {fen!r}")
        for rank, row in zip(range(7, -1, -1), rows):
            file = 0
            for char in row:
                if char.isdigit():
                    file += int(char)
                    continue
                kind = LETTERS.find(char.lower())
                if kind < 1 or file > 7:
                    raise ValueError(f"not a FEN: {fen!r}")
                colour = 1 if char.isupper() else -1
                pos.board[16 * rank + file] = kind * colour
                if kind == KING:
                    pos.kings[colour] = 16 * rank + file
                file += 1
            if file != 8:
                raise ValueError(f"not a FEN: {fen!r}")
        if -1 in pos.kings[1:] or fields[1] not in "wb":
            raise ValueError(f"not a FEN: {fen!r}")
        pos.turn = 1 if fields[1] == "w" else -1
        pos.rights = sum(bit for bit, char in zip((1, 2, 4, 8), "KQkq") if char in fields[2])
        pos.ep = parse_square(fields[3]) if fields[3] != "-" else -1
        pos.halfmove = int(fields[4]) if len(fields) > 4 else 0
        pos.fullmove = int(fields[5]) if len(fields) > 5 else 1
        return pos

    def fen(self):
        rows = []
        for rank in range(7, -1, -1):
            row, empty = "", 0
            for file in range(8):
                man = self.board[16 * rank + file]
                if not man:
                    empty += 1
                    continue
                row += (str(empty) if empty else "") + (LETTERS[man].upper() if man > 0 else LETTERS[-man])
                empty = 0
            rows.append(row + (str(empty) if empty else ""))
        rights = "".join(char for bit, char in zip((1, 2, 4, 8), "KQkq") if self.rights & bit) or "-"
        ep = square_name(self.ep) if self.ep >= 0 and self.ep_capturable() else "-"
        return f"{'/'.join(rows)} {'w' if self.turn > 0 else 'b'} {rights} {ep} {self.halfmove} {self.fullmove}"

    def ep_capturable(self):
        """A pawn of the side to move stands beside the pawn that just went two squares."""
        pawn = self.turn
        behind = self.ep - 16 * self.turn
        return any(not (square & 0x88) and self.board[square] == pawn for square in (behind - 1, behind + 1))

    def attacked(self, square, by):
        board = self.board
        if by > 0:
            for origin in (square - 15, square - 17):
                if not origin & 0x88 and board[origin] == PAWN:
                    return True
        else:
            for origin in (square + 15, square + 17):
                if not origin & 0x88 and board[origin] == -PAWN:
                    return True
        for step in KNIGHT_STEPS:
            origin = square + step
            if not origin & 0x88 and board[origin] == KNIGHT * by:
                return True
        for step in KING_STEPS:
            origin = square + step
            if not origin & 0x88 and board[origin] == KING * by:
                return True
        for steps, piece in ((DIAGONAL, BISHOP * by), (STRAIGHT, ROOK * by)):
            queen = QUEEN * by
            for step in steps:
                origin = square + step
                while not origin & 0x88:
                    man = board[origin]
                    if man:
                        if man == piece or man == queen:
                            return True
                        break
                    origin += step
        return False

    def in_check(self):
        return self.attacked(self.kings[self.turn], -self.turn)

    def pseudo_moves(self):
        board, us = self.board, self.turn
        moves = []
        add = moves.append
        for square in SQUARES:
            man = board[square] * us
            if man <= 0:
                continue
            if man == PAWN:
                ahead = square + 16 * us
                last = (ahead >> 4) == (7 if us > 0 else 0)
                targets = []
                if not board[ahead]:
                    targets.append(ahead)
                    if (square >> 4) == (1 if us > 0 else 6) and not board[ahead + 16 * us]:
                        add((square, ahead + 16 * us, 0))
                for target in (ahead - 1, ahead + 1):
                    if not target & 0x88 and (board[target] * us < 0 or target == self.ep):
                        targets.append(target)
                for target in targets:
                    if last:
                        moves.extend((square, target, piece) for piece in (QUEEN, ROOK, BISHOP, KNIGHT))
                    else:
                        add((square, target, 0))
            elif man == KNIGHT or man == KING:
                for step in KNIGHT_STEPS if man == KNIGHT else KING_STEPS:
                    target = square + step
                    if not target & 0x88 and board[target] * us <= 0:
                        add((square, target, 0))
            else:
                steps = DIAGONAL if man == BISHOP else STRAIGHT if man == ROOK else DIAGONAL + STRAIGHT
                for step in steps:
                    target = square + step
                    while not target & 0x88:
                        victim = board[target] * us
                        if victim > 0:
                            break
                        add((square, target, 0))
                        if victim:
                            break
                        target += step
        # Castling: the squares between king and rook empty, the king's path unattacked.
        home = 0 if us > 0 else 112
        if self.rights & (3 if us > 0 else 12) and board[home + 4] == KING * us:
            them = -us
            if (self.rights & (1 if us > 0 else 4) and board[home + 7] == ROOK * us
                    and not board[home + 5] and not board[home + 6]
                    and not any(self.attacked(home + f, them) for f in (4, 5, 6))):
                add((home + 4, home + 6, 0))
            if (self.rights & (2 if us > 0 else 8) and board[home] == ROOK * us
                    and not board[home + 1] and not board[home + 2] and not board[home + 3]
                    and not any(self.attacked(home + f, them) for f in (4, 3, 2))):
                add((home + 4, home + 2, 0))
        return moves

    def play(self, move):
        frm, to, promotion = move
        us = self.turn
        board = self.board[:]
        man, victim = board[frm], board[to]
        board[to] = promotion * us if promotion else man
        board[frm] = 0
        after = Position()
        after.kings = self.kings[:]
        after.ep = -1
        after.halfmove = self.halfmove + 1
        if man == PAWN * us:
            after.halfmove = 0
            if to == self.ep and not victim:
                board[to - 16 * us] = 0
            elif abs(to - frm) == 32:
                after.ep = (frm + to) // 2
        elif man == KING * us:
            after.kings[us] = to
            if to - frm == 2:
                board[frm + 1], board[frm + 3] = board[frm + 3], 0
            elif frm - to == 2:
                board[frm - 1], board[frm - 4] = board[frm - 4], 0
        if victim:
            after.halfmove = 0
        after.board = board
        after.turn = -us
        after.rights = self.rights & KEEP_RIGHTS[frm] & KEEP_RIGHTS[to]
        after.fullmove = self.fullmove + (us < 0)
        return after

    def legal_moves(self):
        us = self.turn
        legal = []
        for move in self.pseudo_moves():
            after = self.play(move)
            if not after.attacked(after.kings[us], -us):
                legal.append(move)
        return legal

    def key(self, legal):
        """What makes two positions the same for a repetition: the en passant
        square only counts when the capture is legal."""
        ep = self.ep if any(m[1] == self.ep and abs(self.board[m[0]]) == PAWN for m in legal) else -1
        return (tuple(self.board), self.turn, self.rights, ep)

    def dead(self):
        """Neither side can mate: no pawn, rook or queen, and at most one minor
        piece, or only bishops all on squares of one colour."""
        minors = []
        for square in SQUARES:
            kind = abs(self.board[square])
            if kind in (PAWN, ROOK, QUEEN):
                return False
            if kind in (KNIGHT, BISHOP):
                minors.append((kind, ((square >> 4) + square) & 1))
        return len(minors) <= 1 or (all(kind == BISHOP for kind, _ in minors) and len({c for _, c in minors}) == 1)

    def san(self, move, legal):
        frm, to, promotion = move
        kind = abs(self.board[frm])
        if kind == KING and abs(to - frm) == 2:
            text = "O-O" if to > frm else "O-O-O"
        else:
            capture = bool(self.board[to]) or (kind == PAWN and (to & 7) != (frm & 7))
            if kind == PAWN:
                text = ("abcdefgh"[frm & 7] + "x" if capture else "") + square_name(to)
                if promotion:
                    text += "=" + LETTERS[promotion].upper()
            else:
                rivals = [m[0] for m in legal if m[1] == to and m[0] != frm and abs(self.board[m[0]]) == kind]
                origin = ""
                if rivals:
                    if all((r & 7) != (frm & 7) for r in rivals):
                        origin = square_name(frm)[0]
                    elif all((r >> 4) != (frm >> 4) for r in rivals):
                        origin = square_name(frm)[1]
                    else:
                        origin = square_name(frm)
                text = LETTERS[kind].upper() + origin + ("x" if capture else "") + square_name(to)
        after = self.play(move)
        if after.in_check():
            text += "#" if not after.legal_moves() else "+"
        return text


def find_move(legal, text):
    """The legal move written as `text` in UCI, or None."""
    for move in legal:
        if uci(move) == text:
            return move
    return None


def perft(pos, depth):
    legal = pos.legal_moves()
    if depth == 1:
        return len(legal)
    return sum(perft(pos.play(move), depth - 1) for move in legal)


class Record:
    """The positions of a game so far, for repetitions and the end of the game."""

    def __init__(self, fen):
        self.pos = Position.from_fen(fen)
        self.seen = Counter()
        self.look()

    def look(self):
        self.legal = self.pos.legal_moves()
        self.seen[self.pos.key(self.legal)] += 1

    def push(self, move):
        self.pos = self.pos.play(move)
        self.look()

    def outcome(self):
        """(result, kind, text) when the game is over by the rules, else None."""
        pos = self.pos
        if not self.legal:
            if pos.in_check():
                return ("0-1" if pos.turn > 0 else "1-0"), "checkmate", ("White" if pos.turn < 0 else "Black") + " mates"
            return "1/2-1/2", "stalemate", "stalemate"
        if pos.dead():
            return "1/2-1/2", "material", "insufficient material"
        if self.seen[pos.key(self.legal)] >= 3:
            return "1/2-1/2", "repetition", "threefold repetition"
        if pos.halfmove >= 100:
            return "1/2-1/2", "fifty", "fifty-move rule"
        return None


PERFT_CASES = [
    (START_FEN, 4, 197281),
    ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862),
    ("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238),
    ("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467),
]

OUTCOME_CASES = [
    ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", "stalemate"),
    ("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "", "checkmate"),
    ("8/8/4k3/8/8/2B5/4K3/8 w - - 0 1", "", "material"),
    ("8/8/4k3/8/3b4/2B5/4K3/8 w - - 0 1", "", "material"),
    ("8/8/4k3/8/2b5/2B5/4K3/8 w - - 0 1", "", None),
    ("8/8/4k3/8/3n4/2N5/4K3/8 w - - 0 1", "", None),
    ("8/8/4k3/8/8/2R5/4K3/8 w - - 100 80", "", "fifty"),
    (START_FEN, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1", None),
    (START_FEN, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", "repetition"),
]


def selftest():
    failures = 0
    for fen, depth, expected in PERFT_CASES:
        started = time.monotonic()
        counted = perft(Position.from_fen(fen), depth)
        verdict = "ok" if counted == expected else f"WRONG, expected {expected}"
        failures += counted != expected
        print(f"perft {depth} {fen}: {counted} {verdict} ({time.monotonic() - started:.1f} s)")
    for fen, moves, expected in OUTCOME_CASES:
        record = Record(fen)
        for text in moves.split():
            record.push(find_move(record.legal, text))
        found = record.outcome()
        kind = found[1] if found else None
        failures += kind != expected
        print(f"outcome {fen} {moves}: {kind} {'ok' if kind == expected else f'WRONG, expected {expected}'}")
    # The test: its bounds, even results accept H0, a clear edge or a sweep
    # H1, and the ratio agrees with one worked out by hand.
    test = Sprt(0, 5, 0.05, 0.05)
    t0, t1 = test.t_of(0), test.t_of(5)
    checks = [
        ("bounds", (round(test.lower, 4), round(test.upper, 4)), (-2.9444, 2.9444)),
        ("even pairs", test.state([0.5, 0.25, 0.75, 0.5] * 4000)[3], "H0 accepted"),
        ("clear edge", test.state([0.75, 0.5, 1.0, 0.5] * 300)[3], "H1 accepted"),
        ("too few", test.state([1.0])[0], 0.0),
        ("sweep", Sprt(0, 100, 0.05, 0.05).state([1.0] * 20)[3], "H1 accepted"),
    ]
    # Pairs won and lost in equal numbers, with a few more drawn on one side:
    # the t-value from the counts, worked out here by hand.
    scores = [1.0] * 400 + [0.0] * 400 + [0.75] * 120 + [0.25] * 80
    mean = (400 + 0.75 * 120 + 0.25 * 80) / 1000
    deviation = math.sqrt((400 * (1 - mean) ** 2 + 400 * mean ** 2 + 120 * (0.75 - mean) ** 2 +
                           80 * (0.25 - mean) ** 2) / 1000)
    t = (mean - 0.5) / deviation
    by_hand = 1000 * (t1 - t0) * (t - (t0 + t1) / 2)  # the half-pair counts shift it by well under 1 %
    checks.append(("LLR by hand", abs(test.state(scores)[0] / by_hand - 1) < 0.01, True))
    for name, found, expected in checks:
        failures += found != expected
        print(f"sprt {name}: {found} {'ok' if found == expected else f'WRONG, expected {expected}'}")
    print("selftest passed" if not failures else f"selftest: {failures} failures")
    return 1 if failures else 0


# ---------------------------------------------------------------------------
# Engine processes.

class Forfeit(Exception):
    """A player lost by conduct: kind is time, stall, crash, illegal, unparsable, nomove or resign."""

    def __init__(self, kind, text, elapsed=None):
        super().__init__(text)
        self.kind, self.text, self.elapsed = kind, text, elapsed


try:
    _LIBC = ctypes.CDLL("libc.so.6")
except OSError:
    _LIBC = None
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in the engine's child process: a SIGKILL when the referee worker dies."""
    if _LIBC is not None:
        _LIBC.prctl(PR_SET_PDEATHSIG, int(signal.SIGKILL))


class Channel:
    """One engine process, read without threads; each line is stamped with the
    monotonic time at which it was read from the pipe."""

    def __init__(self, argv, cwd):
        self.errors = tempfile.TemporaryFile()
        try:
            self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=self.errors, cwd=cwd, start_new_session=True,
                                            preexec_fn=_die_with_parent)
        except OSError as error:
            raise Forfeit("crash", f"cannot start {argv[0]}: {error}") from None
        self.fd = self.process.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.poller = select.poll()
        self.poller.register(self.fd, select.POLLIN)
        self.partial = b""
        self.lines = deque()
        self.closed = False
        self.tail = deque(maxlen=12)

    def send(self, *lines):
        self.tail.extend("< " + line for line in lines)
        try:
            self.process.stdin.write("".join(line + "\n" for line in lines).encode())
            self.process.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            raise Forfeit("crash", "engine gone: " + self.exit_text()) from None

    def read(self, deadline):
        """(line, time read), or None at the deadline; Forfeit('crash') at end of output."""
        while not self.lines:
            if self.closed:
                raise Forfeit("crash", "engine gone: " + self.exit_text())
            wait = deadline - time.monotonic()
            if wait <= 0:
                return None
            if not self.poller.poll(max(1, math.ceil(wait * 1000))):
                continue
            when = time.monotonic()
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                continue
            if not data:
                self.closed = True
                data = b"\n" if self.partial else b""
            pieces = (self.partial + data).split(b"\n")
            self.partial = pieces.pop()
            self.lines.extend((piece.rstrip(b"\r").decode("utf-8", "replace"), when) for piece in pieces)
        line = self.lines.popleft()
        self.tail.append("> " + line[0])
        return line

    def exit_text(self):
        try:
            code = self.process.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            return "still running"
        self.errors.seek(0)
        err = self.errors.read()[-300:].decode("utf-8", "replace").strip()
        status = f"killed by signal {-code}" if code < 0 else f"exit status {code}"
        return status + (f"; stderr: {err}" if err else "")

    def close(self, polite):
        if polite and self.process.poll() is None:
            try:
                self.send("quit")
                self.process.wait(timeout=1)
            except (Forfeit, subprocess.TimeoutExpired):
                pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.errors):
            try:
                stream.close()
            except OSError:
                pass


class Reply:
    """An engine's answer to go: the move as written, its time and search report."""

    def __init__(self, token, elapsed, infos):
        self.token, self.elapsed, self.infos = token, elapsed, infos


class Player:
    """An engine process with its label, timeouts and the oddities seen in its conduct."""

    def __init__(self, setup, cwd, settings):
        self.label, self.settings = setup["label"], settings
        self.channel = Channel(setup["argv"], cwd)
        self.warnings = []

    def close(self, polite=True):
        self.channel.close(polite)


class UciPlayer(Player):
    protocol = "uci"

    def __init__(self, setup, cwd, settings):
        super().__init__(setup, cwd, settings)
        self.channel.send("uci")
        lines = self.expect(lambda line: line == "uciok", settings["start_s"], "uciok")
        advertised = {}
        for line in lines:
            found = re.match(r"^option\s+name\s+(.*?)\s+type\s", line)
            if found:
                advertised[found.group(1).lower()] = found.group(1)
        for name, value, explicit in setup["options"]:
            if name.lower() in advertised:
                self.channel.send(f"setoption name {advertised[name.lower()]} value {value}")
            elif explicit:
                self.warnings.append(f"{self.label} has no option {name}")
        self.sync()

    def expect(self, done, seconds, what):
        deadline = time.monotonic() + seconds
        lines = []
        while True:
            got = self.channel.read(deadline)
            if got is None:
                raise Forfeit("stall", f"no {what} within {seconds:g} s")
            lines.append(got[0])
            if done(got[0]):
                return lines

    def sync(self):
        self.channel.send("isready")
        self.expect(lambda line: line == "readyok", self.settings["ready_s"], "readyok")

    def new_game(self, fen, tc):
        self.channel.send("ucinewgame")
        self.sync()

    def think(self, fen, moves, clocks, tc, own_moves, wait_s):
        base = "position startpos" if fen == START_FEN else f"position fen {fen}"
        self.channel.send(base + (" moves " + " ".join(moves) if moves else ""))
        self.sync()
        go = f"go wtime {max(0, int(clocks[0]))} btime {max(0, int(clocks[1]))} winc {tc.inc} binc {tc.inc}"
        if tc.moves:
            go += f" movestogo {tc.moves_to_go(own_moves)}"
        self.channel.send(go)
        started = time.monotonic()
        infos = []
        while True:
            got = self.channel.read(started + wait_s)
            if got is None:
                self.stop()
                raise Forfeit("stall", f"no bestmove within {wait_s:.1f} s", wait_s * 1000)
            line, when = got
            words = line.split()
            if not words:
                continue
            if words[0] == "info":
                if "string" in words:  # free text to the end of the line
                    words = words[:words.index("string")]
                if "pv" in words or "score" in words:
                    infos.append(words)
            elif words[0] == "bestmove":
                return Reply(words[1] if len(words) > 1 else "", (when - started) * 1000, infos)

    def stop(self):
        try:
            self.channel.send("stop")
            deadline = time.monotonic() + 1
            while (got := self.channel.read(deadline)) and not got[0].startswith("bestmove"):
                pass
        except Forfeit:
            pass


XBOARD_MOVE = re.compile(r"^(?:move|my\s+move\s+is\s*:?)\s+(\S+)", re.IGNORECASE)
XBOARD_THINKING = re.compile(r"^\s*(\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)")


class XboardPlayer(Player):
    protocol = "xboard"

    def __init__(self, setup, cwd, settings):
        super().__init__(setup, cwd, settings)
        self.channel.send("xboard", "protover 2")
        features, deadline = {}, time.monotonic() + 2
        while (got := self.channel.read(deadline)) is not None:
            if not got[0].startswith("feature "):
                continue
            for name, value in re.findall(r'(\w+)=("[^"]*"|\S+)', got[0]):
                value = value.strip('"')
                if name == "option":
                    features.setdefault("options", []).append(value.split(" -")[0].strip())
                else:
                    features[name] = value
                wanted = name not in ("san", "sigint", "sigterm", "reuse")
                self.channel.send(("accepted " if wanted else "rejected ") + name)
                if name == "done":
                    deadline = time.monotonic() + (settings["start_s"] if value == "0" else 0)
        self.ping = features.get("ping") == "1"
        self.usermove = features.get("usermove") == "1"
        self.setboard = features.get("setboard") == "1"
        self.pings = 0
        for name, value, explicit in setup["options"]:
            if name.lower() == "hash" and features.get("memory") == "1":
                self.channel.send(f"memory {value}")
            elif name.lower() == "threads" and features.get("smp") == "1":
                self.channel.send(f"cores {value}")
            elif name in features.get("options", []):
                self.channel.send(f"option {name}={value}")
            elif explicit:
                self.warnings.append(f"{self.label} has no option {name}")
        self.sync()

    def sync(self):
        if not self.ping:
            return
        self.pings += 1
        self.channel.send(f"ping {self.pings}")
        deadline = time.monotonic() + self.settings["ready_s"]
        while True:
            got = self.channel.read(deadline)
            if got is None:
                raise Forfeit("stall", f"no pong within {self.settings['ready_s']:g} s")
            if got[0].split() == ["pong", str(self.pings)]:
                return

    def new_game(self, fen, tc):
        seconds = tc.base / 1000
        base = f"{int(seconds // 60)}:{int(seconds % 60):02d}"
        self.channel.send("new", "easy", "post", f"level {tc.moves} {base} {tc.inc / 1000:g}", "force")
        if fen != START_FEN:
            self.channel.send(*([f"setboard {fen}"] if self.setboard else self.edit_commands(fen)))
        self.given = 0
        self.sync()

    @staticmethod
    def edit_commands(fen):
        """The position in the old edit mode, for engines without setboard: a
        dummy white move first when Black is to move; castling rights follow
        from kings and rooks on their squares, and no en passant square."""
        pos = Position.from_fen(fen)
        commands = ["a2a3"] if pos.turn < 0 else []
        commands += ["edit", "#"]
        for colour in (1, -1):
            if colour < 0:
                commands.append("c")
            commands += [LETTERS[man * colour].upper() + square_name(square)
                         for square in SQUARES if (man := pos.board[square]) * colour > 0]
        return commands + ["."]

    def think(self, fen, moves, clocks, tc, own_moves, wait_s):
        us = self.turn_of(fen, moves)
        prefix = "usermove " if self.usermove else ""
        self.channel.send("force", *(prefix + move for move in moves[self.given:]),
                          f"time {max(0, int(clocks[us] // 10))}", f"otim {max(0, int(clocks[1 - us] // 10))}")
        self.sync()
        self.channel.send("go")
        started = time.monotonic()
        infos = []
        while True:
            got = self.channel.read(started + wait_s)
            if got is None:
                self.channel.send("?")
                raise Forfeit("stall", f"no move within {wait_s:.1f} s", wait_s * 1000)
            line, when = got
            found = XBOARD_MOVE.match(line)
            if found:
                self.given = len(moves) + 1
                token = found.group(1)
                if token.upper().replace("0", "O") in ("O-O", "O-O-O"):
                    # xboard takes castling written so; turned into the king's move here
                    rank = "1" if us == 0 else "8"
                    token = f"e{rank}{'g' if len(token) == 3 else 'c'}{rank}"
                    note = f"{self.label} writes castling as {found.group(1)}"
                    if note not in self.warnings:
                        self.warnings.append(note)
                return Reply(token, (when - started) * 1000, infos)
            if line.strip().lower() == "resign":
                raise Forfeit("resign", "resigns", (when - started) * 1000)
            if line.startswith("Illegal move"):
                raise Forfeit("crash", f"refused a legal move: {line}")
            thinking = XBOARD_THINKING.match(line)
            if thinking:
                depth, score = int(thinking.group(1)), int(thinking.group(2))
                infos.append(["info", "depth", str(depth), "score", "cp", str(score)])

    @staticmethod
    def turn_of(fen, moves):
        white_first = fen.split()[1] == "w"
        return (len(moves) % 2) if white_first else 1 - len(moves) % 2


def start_player(setup, cwd, settings):
    player_class = XboardPlayer if setup["protocol"] == "xboard" else UciPlayer
    return player_class(setup, cwd, settings)


def probe_protocol(argv, cwd):
    """uci when the engine answers uci with uciok within a few seconds, else xboard."""
    channel = Channel(argv, cwd)
    try:
        channel.send("uci")
        deadline = time.monotonic() + 5
        while (got := channel.read(deadline)) is not None:
            if got[0].strip() == "uciok":
                return "uci"
        return "xboard"
    except Forfeit:
        return "xboard"
    finally:
        channel.close(True)


# ---------------------------------------------------------------------------
# Time controls.

class TimeControl:
    """BASE+INC or MOVES/BASE[+INC], seconds; kept here in milliseconds."""

    def __init__(self, text):
        found = re.match(r"^(?:(\d+)/)?(\d+(?:\.\d*)?)(?:\+(\d+(?:\.\d*)?))?$", text.strip())
        if not found:
            raise ValueError(f"time control {text!r}: expected BASE+INC or MOVES/BASE[+INC] in seconds")
        self.text = text.strip()
        self.moves = int(found.group(1) or 0)
        self.base = round(float(found.group(2)) * 1000)
        self.inc = round(float(found.group(3) or 0) * 1000)
        if self.base <= 0:
            raise ValueError(f"time control {text!r}: no time")

    def moves_to_go(self, own_moves):
        return self.moves - own_moves % self.moves

    def after_move(self, left, own_moves):
        """The clock after a side's own_moves-th move that left it `left` ms."""
        left += self.inc
        if self.moves and own_moves % self.moves == 0:
            left += self.base
        return left


# ---------------------------------------------------------------------------
# A game.

def score_text(words):
    """'+0.25/12' from the last info with a score, or None."""
    for info in reversed(words):
        if "score" not in info:
            continue
        at = info.index("score")
        try:
            kind, value = info[at + 1], int(info[at + 2])
        except (IndexError, ValueError):
            continue
        depth = info[info.index("depth") + 1] if "depth" in info and info.index("depth") + 1 < len(info) else "?"
        if kind == "mate":
            return f"{'+' if value > 0 else '-'}M{abs(value)}/{depth}"
        return f"{value / 100:+.2f}/{depth}"
    return None


def check_pvs(record, infos, best, cache):
    """fastchess-like warnings about the PVs of one search: a PV move that is
    illegal or follows the end of the game, and a bestmove that is not the
    first move of the last PV (a bound line's too: a move that fails high at
    the root as the time runs out is rightly played on its bound)."""
    warnings = []

    def examine(pos):
        raw = (tuple(pos.board), pos.turn, pos.rights, pos.ep)
        if raw not in cache:
            legal = pos.legal_moves()
            cache[raw] = ({uci(m): m for m in legal}, pos.key(legal), pos.in_check() if not legal else False)
        return cache[raw]

    for info in infos:
        if "pv" not in info:
            continue
        pos, seen, root = record.pos, Counter(), True
        for text in info[info.index("pv") + 1:]:
            legal, key, checked = examine(pos)
            ended = None
            if not root:
                seen[key] += 1
            if not legal:
                ended = "checkmate" if checked else "stalemate"
            elif not root and record.seen[key] + seen[key] >= 3:
                ended = "threefold repetition"
            elif not root and pos.halfmove >= 100:
                ended = "fifty-move rule"
            root = False
            if ended:
                warnings.append(("pv_after_end", f"PV continues after {ended} with {text}"))
                break
            if text not in legal:
                warnings.append(("pv_illegal", f"illegal PV move {text}"))
                break
            pos = pos.play(legal[text])
    lines = [info for info in infos if "pv" in info
             and ("multipv" not in info or info[info.index("multipv") + 1:][:1] == ["1"])]
    if best and lines and [m.lower() for m in lines[-1][lines[-1].index("pv") + 1:][:1]] != [best]:
        last = " ".join(lines[-1][1:])
        warnings.append(("pv_mismatch", f"bestmove {best} is not the first move of the last PV ({last[:160]})"))
    return warnings


FORFEIT_WORDS = {"time": "loses on time", "stall": "stalled", "crash": "crashed", "illegal": "played an illegal move",
                 "unparsable": "sent an unreadable move", "nomove": "sent no move", "resign": "resigned"}


def play_game(job, cfg):
    tc = TimeControl(cfg["tc"])
    players_of_game = job["players_of_game"]  # white, black
    fen, book = job["fen"], job["book"]
    record = Record(fen)
    for text in book:
        move = find_move(record.legal, text)
        if move is None:
            raise ValueError(f"opening {job['opening']}: illegal move {text}")
        record.push(move)
    # Moves from a FEN opening are given as a FEN, those from the start as moves.
    start_fen = START_FEN if fen == START_FEN else record.pos.fen()
    moves = list(book) if fen == START_FEN else []
    game = {k: job[k] for k in ("number", "pair", "opening", "opponent", "engine_white")}
    game.update(white=players_of_game[0]["label"], black=players_of_game[1]["label"], fen=fen, book=list(book),
                moves=[], upper=[0, 0], warnings=[], pv_warnings=[[], []], low=[None, None],
                white_first=record.pos.turn > 0)
    clocks = [float(tc.base), float(tc.base)]
    own_moves = [0, 0]
    players = [None, None]
    cache = {}
    settings = cfg["settings"]

    def finish(result, kind, text, loser=None):
        game.update(result=result, kind=kind, reason=text, loser=loser, plies=len(game["moves"]),
                    clocks=[round(clocks[0]), round(clocks[1])])
        return game

    side = 0
    try:
        for side in (0, 1):
            players[side] = start_player(players_of_game[side], cfg["cwd"], settings)
        for side in (0, 1):
            players[side].new_game(start_fen, tc)
        while True:
            over = record.outcome()
            if over:
                return finish(*over)
            if len(game["moves"]) >= cfg["max_plies"]:
                return finish("1/2-1/2", "plycap", f"adjudicated after {cfg['max_plies']} plies")
            side = 0 if record.pos.turn > 0 else 1
            player = players[side]
            wait_s = (max(clocks[side], 0) + cfg["margin_ms"]) / 1000 + cfg["stall_s"]
            fullmove = record.pos.fullmove
            try:
                reply = player.think(start_fen, moves, clocks, tc, own_moves[side], wait_s)
            except Forfeit as forfeit:
                if forfeit.elapsed is not None:
                    clocks[side] -= forfeit.elapsed
                raise
            left = clocks[side] - reply.elapsed
            game["low"][side] = left if game["low"][side] is None else min(game["low"][side], left)
            if left < -cfg["margin_ms"]:
                clocks[side] = left
                raise Forfeit("time", f"{reply.elapsed:.0f} ms used with {clocks[side] + reply.elapsed:.0f} ms "
                                      f"left, over by {-left:.0f} ms")
            token = reply.token
            if token in ("(none)", "0000"):
                raise Forfeit("nomove", f"bestmove {token} with {len(record.legal)} legal moves")
            shape = UCI_MOVE.match(token)
            if not shape:
                raise Forfeit("unparsable", f"{token!r} is not a move in long algebraic notation")
            if shape.group(3).isupper():
                game["upper"][side] += 1
            text = token.lower()
            move = find_move(record.legal, text)
            if move is None:
                raise Forfeit("illegal", token)
            if cfg["pv_check"] and player.protocol == "uci":
                for kind, note in dict.fromkeys(check_pvs(record, reply.infos, text, cache)):
                    game["pv_warnings"][side].append([kind, len(moves), note])
            own_moves[side] += 1
            clocks[side] = tc.after_move(left, own_moves[side])
            game["moves"].append([text, round(reply.elapsed), round(clocks[0]), round(clocks[1]),
                                  score_text(reply.infos), fullmove])
            moves.append(text)
            record.push(move)
            if len(cache) > 200000:
                cache.clear()
    except Forfeit as forfeit:
        loser = "white" if side == 0 else "black"
        kind = forfeit.kind
        result = "0-1" if side == 0 else "1-0"
        return finish(result, kind, f"{players_of_game[side]['label']} {FORFEIT_WORDS[kind]}: {forfeit.text}", loser)
    finally:
        for player in players:
            if player is not None:
                game["warnings"].extend(player.warnings)
                player.close(polite=not _STOPPING)


# ---------------------------------------------------------------------------
# Workers: one process per concurrent game, engines as its children.

_STOPPING = False


def _exit_on_signal(signum, frame):
    global _STOPPING
    if not _STOPPING:
        _STOPPING = True
        raise SystemExit(128 + signum)


def worker(jobs, counter, connection, cfg):
    if _LIBC is not None:
        _LIBC.prctl(PR_SET_PDEATHSIG, int(signal.SIGTERM))  # end with the referee
    signal.signal(signal.SIGTERM, _exit_on_signal)
    signal.signal(signal.SIGINT, _exit_on_signal)
    signal.signal(signal.SIGHUP, _exit_on_signal)
    while True:
        with counter.get_lock():
            index = counter.value
            counter.value += 1
        if index >= len(jobs):
            break
        try:
            game = play_game(jobs[index], cfg)
        except Exception:  # a fault of the referee, not of an engine
            game = dict({k: jobs[index][k] for k in ("number", "pair", "opening", "opponent", "engine_white")},
                        white=jobs[index]["players_of_game"][0]["label"], black=jobs[index]["players_of_game"][1]["label"],
                        result="*", kind="error", reason=traceback.format_exc().strip().splitlines()[-1],
                        loser=None, plies=0, moves=[], clocks=[0, 0], upper=[0, 0], warnings=[],
                        pv_warnings=[[], []], low=[None, None], fen=jobs[index]["fen"], book=jobs[index]["book"],
                        white_first=True)
        connection.send(game)
    connection.close()


# ---------------------------------------------------------------------------
# Statistics and reports.

def elo(score):
    if score <= 0 or score >= 1:
        return math.copysign(math.inf, score - 0.5)
    return -400 * math.log10(1 / score - 1)


def elo_interval(samples):
    """(Elo, its 95 % error) from per-game or per-pair scores in [0, 1]."""
    n = len(samples)
    if not n:
        return None, None
    mean = sum(samples) / n
    deviation = math.sqrt(sum((x - mean) ** 2 for x in samples) / n / n)
    low, high = mean - 1.959964 * deviation, mean + 1.959964 * deviation
    if low <= 0 or high >= 1:
        return elo(mean), math.inf
    return elo(mean), (elo(high) - elo(low)) / 2


# Normalised Elo is 800 / ln 10 times the t-value of one game's score, the
# mean score less one half divided by its standard deviation; a pair of games
# has sqrt(2) times that t-value.
NELO_PER_T = 800 / math.log(10)


class Sprt:
    """The sequential test of normalised Elo elo0 against elo1 on the scores of
    game pairs (0, 1/4, 1/2, 3/4 or 1 a game). The log-likelihood ratio is the
    normal approximation, with the variance taken from the pairs themselves:
    for N pairs with mean score m and deviation s, and t = (m - 1/2) / s,
        LLR = N (t1 - t0) (t - (t0 + t1) / 2),
    where tk is the pair t-value of eloK."""

    def __init__(self, elo0, elo1, alpha, beta):
        self.elo0, self.elo1, self.alpha, self.beta = elo0, elo1, alpha, beta
        self.lower = math.log(beta / (1 - alpha))
        self.upper = math.log((1 - beta) / alpha)

    @staticmethod
    def t_of(elo):
        return elo * math.sqrt(2) / NELO_PER_T

    def state(self, pair_scores):
        """(LLR, normalised Elo, its 95 % error, verdict or None) of these pairs.

        Every outcome counts half a pair more than it was seen, so that a run
        of equal results (a sweep) still has a variance to judge by, and a
        few pairs do not decide on their own."""
        n = len(pair_scores)
        if n < 2:
            return 0.0, None, None, None
        counts = {x: pair_scores.count(x) + 0.5 for x in (0, 0.25, 0.5, 0.75, 1)}
        total = sum(counts.values())
        mean = sum(c * x for x, c in counts.items()) / total
        deviation = math.sqrt(sum(c * (x - mean) ** 2 for x, c in counts.items()) / total)
        t = (mean - 0.5) / deviation
        t0, t1 = self.t_of(self.elo0), self.t_of(self.elo1)
        llr = n * (t1 - t0) * (t - (t0 + t1) / 2)
        nelo = t / math.sqrt(2) * NELO_PER_T
        error = 1.959964 / math.sqrt(n) / math.sqrt(2) * NELO_PER_T
        verdict = "H1 accepted" if llr >= self.upper else "H0 accepted" if llr <= self.lower else None
        return llr, nelo, error, verdict

    def line(self, state, pairs):
        """The report of a state of `pairs` pairs."""
        llr, nelo, error, verdict = state
        elo_text = f"nElo {nelo:+.1f} +/- {error:.1f}" if nelo is not None else "nElo -"
        return (f"SPRT [{self.elo0:g}, {self.elo1:g}] alpha {self.alpha:g} beta {self.beta:g}: "
                f"LLR {llr:+.2f} ({self.lower:+.2f}, {self.upper:+.2f}), {elo_text}, {pairs} pairs"
                + (f": {verdict}" if verdict else ""))


def pair_scores(games):
    """Varlento's score of every finished pair of games, over 2, in pair order."""
    by_pair = {}
    for g in games:
        if g["kind"] != "error":
            by_pair.setdefault(g["pair"], []).append(engine_points(g))
    return [sum(p) / 2 for _, p in sorted(by_pair.items()) if len(p) == 2]


def engine_points(game):
    if game["result"] == "1/2-1/2":
        return 0.5
    return 1.0 if (game["result"] == "1-0") == game["engine_white"] else 0.0


def clock_at(game, fullmove, engine_side):
    """The clock of one side after its move number `fullmove`, or None."""
    white = game["engine_white"] == engine_side
    for index, entry in enumerate(game["moves"]):
        mover_white = (index % 2 == 0) == game["white_first"]
        if entry[5] == fullmove and mover_white == white:
            return entry[2] if white else entry[3]
    return None


def game_line(game):
    clocks = f"clocks {game['clocks'][0] / 1000:7.3f} s / {game['clocks'][1] / 1000:7.3f} s"
    return (f"{game['number']:4d}. opening {game['opening']:3d}  {game['white']} - {game['black']}  "
            f"{game['result']:<7}  {game['reason']}, {game['plies']} plies, {clocks}")


def summarise(games, engine_label):
    """Per opponent statistics, from Varlento's side."""
    summary = {}
    for opponent in sorted({g["opponent"] for g in games}):
        played = sorted((g for g in games if g["opponent"] == opponent and g["kind"] != "error"),
                        key=lambda g: g["number"])
        wins = sum(engine_points(g) == 1 for g in played)
        draws = sum(engine_points(g) == 0.5 for g in played)
        losses = len(played) - wins - draws
        pairs = pair_scores(played)
        penta = [pairs.count(v) for v in (0, 0.25, 0.5, 0.75, 1)]
        trinomial = elo_interval([engine_points(g) for g in played])
        pentanomial = elo_interval(pairs)

        def by_side(condition):
            counts = {"engine": 0, "opponent": 0}
            for g in played:
                if condition(g) and g["loser"]:
                    engine_lost = (g["loser"] == "white") == g["engine_white"]
                    counts["engine" if engine_lost else "opponent"] += 1
            return counts

        def sides(getter):
            return {"engine": sum(getter(g)[0 if g["engine_white"] else 1] for g in played),
                    "opponent": sum(getter(g)[1 if g["engine_white"] else 0] for g in played)}

        kinds = {kind: by_side(lambda g, kind=kind: g["kind"] == kind)
                 for kind in ("time", "stall", "illegal", "unparsable", "nomove", "crash", "resign")}
        clocks = {}
        for move_number in (20, 40, 60, 80):
            for who, engine_side in (("engine", True), ("opponent", False)):
                values = [c for g in played if (c := clock_at(g, move_number, engine_side)) is not None]
                clocks.setdefault(who, {})[move_number] = {
                    "median_ms": statistics.median(values) if values else None, "games": len(values)}
        lows = {"engine": [g["low"][0 if g["engine_white"] else 1] for g in played],
                "opponent": [g["low"][1 if g["engine_white"] else 0] for g in played]}
        pv = {kind: sides(lambda g, kind=kind: [sum(1 for w in g["pv_warnings"][s] if w[0] == kind) for s in (0, 1)])
              for kind in ("pv_illegal", "pv_after_end", "pv_mismatch")}
        summary[opponent] = {
            "games": len(played), "wins": wins, "draws": draws, "losses": losses,
            "score": (wins + draws / 2) / len(played) if played else None,
            "elo": trinomial[0], "elo_error_trinomial": trinomial[1], "elo_error_pentanomial": pentanomial[1],
            "pairs": len(pairs), "pentanomial": penta, "forfeits": kinds,
            "upper_case_promotions": sides(lambda g: g["upper"]), "pv_warnings": pv,
            "clock_left": clocks,
            "min_clock_ms": {who: min((v for v in values if v is not None), default=None)
                             for who, values in lows.items()},
            "endings": dict(Counter(g["kind"] for g in played)),
            "referee_errors": sum(1 for g in games if g["opponent"] == opponent and g["kind"] == "error"),
        }
    return summary


def report(games, engine_label, sprt):
    """Prints the summary of the games and, with a test, its state; returns both."""
    summary = summarise(games, engine_label)
    print_summary(summary, engine_label)
    if not sprt:
        return summary, None
    pairs = pair_scores(games)
    state = sprt.state(pairs)
    llr, nelo, error, verdict = state
    print("  " + sprt.line(state, len(pairs)) + ("" if verdict else ": undecided"))
    return summary, {"elo0": sprt.elo0, "elo1": sprt.elo1, "alpha": sprt.alpha, "beta": sprt.beta,
                     "llr": llr, "bounds": [sprt.lower, sprt.upper], "nelo": nelo, "nelo_error": error,
                     "pairs": len(pairs), "verdict": verdict or "undecided"}


def merge(files, sprt):
    """The summary (and the test) of the games of several --json files at once,
    as if one match had played them all: each file's game pairs stay its own."""
    games, labels = [], set()
    for index, path in enumerate(files):
        with open(path) as source:
            data = json.load(source)
        labels.add(data["engine"]["label"])
        for game in data["games"]:
            games.append(dict(game, pair=(index, game["pair"]), number=(index, game["number"])))
    label = " + ".join(sorted(labels))
    print(f"{label}: {len(games)} games from {len(files)} matches")
    report(games, label, sprt)
    return 0


def finite(value):
    """The value with infinities written as strings, for strict JSON."""
    if isinstance(value, float) and math.isinf(value):
        return "inf" if value > 0 else "-inf"
    if isinstance(value, dict):
        return {k: finite(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [finite(v) for v in value]
    return value


def number_text(value, digits=1):
    if value is None:
        return "-"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return f"{value:.{digits}f}"


def seconds_text(ms, digits):
    return "-" if ms is None else f"{ms / 1000:.{digits}f}s"


def print_summary(summary, engine_label):
    for opponent, s in summary.items():
        print(f"\n{engine_label} vs {opponent}: {s['games']} games, +{s['wins']} ={s['draws']} -{s['losses']}, "
              f"score {number_text(100 * s['score'] if s['score'] is not None else None)} %")
        print(f"  Elo {number_text(s['elo'])} +/- {number_text(s['elo_error_trinomial'])} (trinomial), "
              f"+/- {number_text(s['elo_error_pentanomial'])} (pentanomial, {s['pairs']} pairs "
              f"LL,LD,DD/WL,WD,WW = {s['pentanomial']})")
        print("  endings: " + ", ".join(f"{k} {v}" for k, v in sorted(s["endings"].items())))
        for kind, counts in s["forfeits"].items():
            print(f"  {kind + ' losses':<18} {engine_label} {counts['engine']:3d}   {opponent} {counts['opponent']:3d}")
        upper = s["upper_case_promotions"]
        print(f"  {'upper-case promos':<18} {engine_label} {upper['engine']:3d}   {opponent} {upper['opponent']:3d}")
        for kind, counts in s["pv_warnings"].items():
            print(f"  {kind.replace('_', ' '):<18} {engine_label} {counts['engine']:3d}   "
                  f"{opponent} {counts['opponent']:3d}")
        for who, name in (("engine", engine_label), ("opponent", opponent)):
            parts = [f"move {n}: {seconds_text(c['median_ms'], 2)} ({c['games']})" for n, c in s["clock_left"][who].items()]
            print(f"  median clock {name}: " + ", ".join(parts) + f"; minimum {seconds_text(s['min_clock_ms'][who], 3)}")
        if s["referee_errors"]:
            print(f"  referee errors (games not counted): {s['referee_errors']}")


TERMINATION = {"checkmate": "normal", "stalemate": "normal", "material": "normal", "repetition": "normal",
               "fifty": "normal", "plycap": "adjudication", "time": "time forfeit", "stall": "stalled connection",
               "illegal": "illegal move", "unparsable": "illegal move", "nomove": "illegal move",
               "crash": "abandoned", "resign": "normal", "error": "unterminated"}


def pgn_text(game, tc_text, event):
    headers = [("Event", event), ("Site", os.uname().nodename), ("Date", time.strftime("%Y.%m.%d")),
               ("Round", f"{game['pair'] + 1}.{1 if game['engine_white'] else 2}"),
               ("White", game["white"]), ("Black", game["black"]), ("Result", game["result"]),
               ("Termination", TERMINATION.get(game["kind"], "unterminated")), ("TimeControl", tc_text),
               ("PlyCount", str(len(game["book"]) + len(game["moves"])))]
    if game["fen"] != START_FEN:
        headers += [("SetUp", "1"), ("FEN", game["fen"])]
    words = []
    replay = Record(game["fen"])
    moves = [(text, "book") for text in game["book"]]
    moves += [(m[0], f"{m[4] or ''} {m[1] / 1000:.3f}s".strip()) for m in game["moves"]]
    for index, (text, comment) in enumerate(moves):
        pos = replay.pos
        if pos.turn > 0 or index == 0:
            words.append(f"{pos.fullmove}." if pos.turn > 0 else f"{pos.fullmove}...")
        move = find_move(replay.legal, text)
        words.append(pos.san(move, replay.legal))
        words.append("{" + comment + "}")
        replay.push(move)
    words.append("{" + game["reason"] + "}")
    words.append(game["result"])
    lines, line = [], ""
    for word in words:
        if len(line) + len(word) + 1 > 79:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    lines.append(line)
    return "".join(f'[{k} "{v}"]\n' for k, v in headers) + "\n" + "\n".join(lines) + "\n\n"


# ---------------------------------------------------------------------------
# Openings.

def load_openings(path):
    """(FEN, UCI moves) per line: a FEN or EPD line, or moves from the start."""
    openings = []
    with open(path) as lines:
        for number, line in enumerate(lines, 1):
            line = line.split("#")[0].strip()
            if not line:
                continue
            if "/" in line:
                fields = line.split(";")[0].split()
                fen = " ".join(fields[:4] + (fields[4:6] if len(fields) >= 6 and fields[4].isdigit() else ["0", "1"]))
                Position.from_fen(fen)
                openings.append((fen, []))
            else:
                record = Record(START_FEN)
                for text in line.split():
                    move = find_move(record.legal, text)
                    if move is None:
                        raise ValueError(f"{path}:{number}: illegal move {text}")
                    record.push(move)
                openings.append((START_FEN, line.split()))
    return openings


def make_openings(path, count, seed, oracle="/usr/games/stockfish"):
    """Writes `count` opening positions, 6 to 10 plies of moves that the
    oracle's shallow search finds within 30 cp of its best, kept when a deeper
    search calls the result within 50 cp."""
    rng = random.Random(seed)
    player = UciPlayer({"label": "oracle", "argv": [oracle], "options": [("Threads", "1", False), ("Hash", "16", False)]},
                       tempfile.gettempdir(), {"start_s": 10, "ready_s": 10})
    found, seen = [], set()

    def search(moves, depth, multipv):
        player.channel.send(f"setoption name MultiPV value {multipv}",
                            "position startpos moves " + " ".join(moves), f"go depth {depth}")
        lines = player.expect(lambda line: line.startswith("bestmove"), 60, "bestmove")
        best = {}
        for line in lines:
            words = line.split()
            if (words[:1] == ["info"] and "multipv" in words and "pv" in words and "cp" in words
                    and "lowerbound" not in words and "upperbound" not in words):
                if int(words[words.index("depth") + 1]) == depth:
                    best[words[words.index("pv") + 1]] = int(words[words.index("cp") + 1])
        return best

    try:
        while len(found) < count:
            record, moves = Record(START_FEN), []
            for _ in range(rng.randint(6, 10)):
                scores = search(moves, 8, 6)
                if not scores:
                    break
                top = max(scores.values())
                choice = rng.choice(sorted(m for m, s in scores.items() if s >= top - 30))
                moves.append(choice)
                record.push(find_move(record.legal, choice))
            final = search(moves, 13, 1)
            if not final or abs(next(iter(final.values()))) > 50 or record.outcome() or record.pos.in_check():
                continue
            fen = record.pos.fen()
            if " ".join(fen.split()[:4]) in seen:
                continue
            seen.add(" ".join(fen.split()[:4]))
            found.append(fen)
            print(f"{len(found):4d} {fen}   ({' '.join(moves)}; {next(iter(final.values()))} cp)", flush=True)
    finally:
        player.close(False)
    with open(path, "w") as out:
        out.write("".join(fen + "\n" for fen in found))


# ---------------------------------------------------------------------------
# Command line.

KNOWN_ENGINES = {
    "glaurung": ["/usr/games/glaurung"],
    "toga2": ["/usr/games/toga2"],
    "ethereal-chess": ["/usr/games/ethereal-chess"],
    "ethereal": ["/usr/games/ethereal-chess"],
    "stockfish": ["/usr/games/stockfish"],
    "phalanx": ["/usr/games/phalanx", "-l-", "-b-"],  # no learning file, no own book
    "fairymax": ["/usr/games/fairymax"],
}
XBOARD_ONLY = {"phalanx", "fairymax"}
# Set when the engine has them, so no engine uses its own book or ponders.
QUIET_OPTIONS = [("Ponder", "false"), ("OwnBook", "false")]


def parse_options(pairs):
    options = []
    for pair in pairs:
        name, equals, value = pair.partition("=")
        if not equals or not name.strip():
            raise SystemExit(f"option {pair!r}: expected Name=Value")
        options.append((name.strip(), value.strip()))
    return options


def engine_spec(text, label, explicit, cwd):
    argv = shlex.split(text)
    name = argv[0]
    if name in KNOWN_ENGINES:
        argv = KNOWN_ENGINES[name] + argv[1:]
        protocol = "xboard" if name in XBOARD_ONLY else "uci"
    else:
        argv[0] = os.path.abspath(name)
        if not os.access(argv[0], os.X_OK):
            raise SystemExit(f"{name}: not an executable and not one of {', '.join(KNOWN_ENGINES)}")
        protocol = probe_protocol(argv, cwd)
    if not os.access(argv[0], os.X_OK):
        raise SystemExit(f"{argv[0]}: not installed (apt-get install -y {os.path.basename(argv[0])})")
    options = {}
    for name, value in [("Threads", "1"), ("Hash", "16")] + QUIET_OPTIONS:
        options[name.lower()] = (name, value, False)
    for name, value in explicit:
        options[name.lower()] = (name, value, True)
    return {"label": label, "argv": argv, "protocol": protocol, "options": list(options.values())}


def sprt_of(args):
    """The test that --sprt, --alpha and --beta ask for, or None."""
    if not args.sprt:
        return None
    try:
        elo0, elo1 = (float(x) for x in args.sprt.split(","))
    except ValueError:
        raise SystemExit(f"--sprt {args.sprt!r}: expected ELO0,ELO1")
    if not elo0 < elo1 or not (0 < args.alpha < 1 and 0 < args.beta < 1):
        raise SystemExit("--sprt needs ELO0 < ELO1, and alpha and beta between 0 and 1")
    if len(args.opponent) > 1:
        raise SystemExit("--sprt tests against one opponent")
    return Sprt(elo0, elo1, args.alpha, args.beta)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"), help="the engine under test")
    parser.add_argument("--engine-name", default="Varlento")
    parser.add_argument("--engine-option", action="append", default=[], metavar="NAME=VALUE",
                        help="a UCI option of the engine (Threads=1 and Hash=16 unless given)")
    parser.add_argument("--opponent", action="append", default=[], metavar="NAME_OR_PATH",
                        help=f"repeatable; one of {', '.join(KNOWN_ENGINES)} or a path (default glaurung)")
    parser.add_argument("--opponent-option", action="append", default=[], metavar="NAME=VALUE",
                        help="an option of every opponent (Threads=1 and Hash=16 unless given)")
    parser.add_argument("--games", type=int, default=20, help="games in all, two per opening")
    parser.add_argument("--tc", default="8+0.08", help="BASE+INC or MOVES/BASE[+INC], seconds")
    parser.add_argument("--openings", default=DEFAULT_OPENINGS, help="FEN/EPD lines or UCI move lines")
    parser.add_argument("--seed", type=int, default=1, help="selects the order of the openings")
    parser.add_argument("--concurrency", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--max-plies", type=int, default=400, help="engine plies after which a game is drawn")
    parser.add_argument("--margin-ms", type=int, default=0, help="how far below zero a clock may fall")
    parser.add_argument("--stall-s", type=float, default=5, help="seconds past the clock before a silent engine loses")
    parser.add_argument("--no-pv-check", action="store_true", help="do not check the PVs of UCI engines")
    parser.add_argument("--pgn", help="write the games here")
    parser.add_argument("--json", help="write the games and the summary here")
    parser.add_argument("--sprt", metavar="ELO0,ELO1",
                        help="stop once a sequential test of normalised Elo ELO0 against ELO1 decides (one opponent)")
    parser.add_argument("--alpha", type=float, default=0.05, help="the test's false-positive rate")
    parser.add_argument("--beta", type=float, default=0.05, help="the test's false-negative rate")
    parser.add_argument("--merge", nargs="+", metavar="JSON",
                        help="print the summary of the games in these --json files together (with --sprt, the "
                             "test too), then exit")
    parser.add_argument("--selftest", action="store_true", help="check the move generator and the rules, then exit")
    parser.add_argument("--make-openings", metavar="FILE", help="write a new openings file with stockfish, then exit")
    parser.add_argument("--count", type=int, default=120, help="openings written by --make-openings")
    # "--sprt -3,1" would read the bounds as an option of their own.
    argv = sys.argv[1:]
    for i, word in enumerate(argv[:-1]):
        if word == "--sprt" and argv[i + 1].startswith("-"):
            argv[i:i + 2] = [f"--sprt={argv[i + 1]}"]
            break
    args = parser.parse_args(argv)

    if args.selftest:
        return selftest()
    if args.merge:
        return merge(args.merge, sprt_of(args))
    if args.make_openings:
        make_openings(args.make_openings, args.count, args.seed)
        return 0
    try:
        tc = TimeControl(args.tc)
    except ValueError as error:
        raise SystemExit(str(error))
    sprt = sprt_of(args)
    scratch = tempfile.TemporaryDirectory(prefix="varlento-match-")
    cwd = scratch.name
    engine = engine_spec(args.engine, args.engine_name, parse_options(args.engine_option), cwd)
    opponents, labels = [], {args.engine_name.lower()}
    for text in args.opponent or ["glaurung"]:
        base = os.path.basename(shlex.split(text)[0])
        label, suffix = base, 2
        while label.lower() in labels:
            label, suffix = f"{base}-{suffix}", suffix + 1
        labels.add(label.lower())
        opponents.append(engine_spec(text, label, parse_options(args.opponent_option), cwd))
    openings = load_openings(args.openings)
    order = list(range(len(openings)))
    random.Random(args.seed).shuffle(order)

    jobs = []
    for number in range(args.games):
        pair = number // 2
        opponent = opponents[pair % len(opponents)]
        index = order[(pair // len(opponents)) % len(order)]
        engine_white = number % 2 == 0
        fen, book = openings[index]
        jobs.append({"number": number + 1, "pair": pair, "opening": index + 1, "opponent": opponent["label"],
                     "engine_white": engine_white, "fen": fen, "book": book,
                     "players_of_game": [engine, opponent] if engine_white else [opponent, engine]})
    cfg = {"tc": args.tc, "max_plies": args.max_plies, "margin_ms": args.margin_ms, "stall_s": args.stall_s,
           "pv_check": not args.no_pv_check, "cwd": cwd, "settings": {"start_s": 10, "ready_s": 10}}

    names = ", ".join(f"{o['label']} ({o['protocol']})" for o in opponents)
    print(f"{args.engine_name} ({engine['argv'][0]}) vs {names}: {args.games} games at {tc.text}, "
          f"{len(openings)} openings from {args.openings}, seed {args.seed}, concurrency {args.concurrency}",
          flush=True)

    def stop(signum, frame):
        raise KeyboardInterrupt

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    context = multiprocessing.get_context("fork")
    counter = context.Value("i", 0)
    workers, connections = [], {}
    games, warned = [], set()
    interrupted = False
    decided = None
    try:
        for _ in range(min(args.concurrency, len(jobs))):
            receiver, sender = context.Pipe(duplex=False)
            process = context.Process(target=worker, args=(jobs, counter, sender, cfg), daemon=True)
            process.start()
            sender.close()
            workers.append(process)
            connections[receiver] = process
        while connections:
            for ready in multiprocessing.connection.wait(list(connections)):
                try:
                    game = ready.recv()
                except EOFError:
                    del connections[ready]
                    continue
                games.append(game)
                for warning in game.get("warnings", []):
                    if warning not in warned:
                        warned.add(warning)
                        print(f"warning: {warning}")
                print(game_line(game), flush=True)
                for side, notes in enumerate(game.get("pv_warnings", [[], []])):
                    for kind, ply, note in notes[:3]:
                        print(f"      {game['white'] if side == 0 else game['black']}, ply {ply}: {note}")
                    if len(notes) > 3:
                        print(f"      ... {len(notes) - 3} more PV warnings")
                if sprt and not decided and sum(g["pair"] == game["pair"] for g in games) == 2:
                    pairs = pair_scores(games)
                    state = sprt.state(pairs)
                    print("      " + sprt.line(state, len(pairs)), flush=True)
                    if state[3]:
                        # No new games; those being played are finished and counted.
                        decided = (len(games), sprt.line(state, len(pairs)))
                        with counter.get_lock():
                            counter.value = len(jobs)
    except KeyboardInterrupt:
        interrupted = True
        print("\ninterrupted: ending the games", flush=True)
    finally:
        for process in workers:
            if process.is_alive():
                process.terminate()
        for process in workers:
            process.join(10)
            if process.is_alive():
                process.kill()
                process.join()
        scratch.cleanup()

    if decided:
        print(f"\nthe test decided after {decided[0]} games: {decided[1]}")
    elif len(games) < len(jobs):
        print(f"{len(jobs) - len(games)} of {len(jobs)} games not played")
    games.sort(key=lambda g: g["number"])
    summary, sprt_result = report(games, args.engine_name, sprt)
    if args.pgn:
        with open(args.pgn, "w") as out:
            for game in games:
                if game["kind"] != "error":
                    out.write(pgn_text(game, tc.text, f"{args.engine_name} match"))
    if args.json:
        with open(args.json, "w") as out:
            json.dump(finite({"engine": engine, "opponents": opponents, "tc": tc.text, "seed": args.seed,
                       "openings": args.openings, "max_plies": args.max_plies, "margin_ms": args.margin_ms,
                       "interrupted": interrupted, "summary": summary, "sprt": sprt_result,
                              "move_fields": ["move", "ms used", "white ms left", "black ms left", "score/depth",
                                              "move number"], "games": games}), out, indent=1)
    return 130 if interrupted else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A long session of one engine process under a GUI's mix of commands.

One engine process per thread count is driven for --duration seconds with
what a chess GUI sends: `position` (the start position, the FENs of
tools/referee/openings.epd and tests/integration/perft_suite.epd, mated and
stalemated positions, all with random legal move tails), games in which the
GUI follows the engine's moves (self-play on the clock, or against a random
mover with pondering, ponderhit on a predicted move and stop on any other),
`go` in every form the engine reads (depth, nodes, movetime,
wtime/btime/winc/binc, movestogo, infinite then stop, ponder then ponderhit
or stop, searchmoves),
`stop` at random moments (also when nothing runs, and followed at once by the
next position and go without waiting for the answer), `isready` at any
moment, `setoption` for Hash (1 to 256 MB), the parameters file (the shipped
parameters.txt and a slightly changed copy), `Clear Hash`, MultiPV when `uci`
lists it, Threads when --switch-threads is given, and `ucinewgame`. The
engine reads no `go mate`, so none is sent.

Checked and counted, per process:

  - every go gets exactly one bestmove, a legal move of the searched position
    (one of its searchmoves when given), with a legal ponder move if any;
    `bestmove (none)` exactly when the position has no legal move;
  - infinite and ponder searches do not answer before stop or ponderhit;
  - movetime and clock searches answer within the limit plus --tolerance-ms
    (the clock: the mover's time left; after ponderhit counted from it), and
    a stopped search within --stop-limit-ms of the stop;
  - isready is answered within --ready-limit-ms, from writing it to reading
    readyok, whether a search runs or not; right behind setoption or
    ucinewgame it also waits for that command (a new Hash builds its table),
    and then has --setoption-limit-ms;
  - every parameters file sent is answered `info Loaded parameters.`, and no
    position, move list or command is refused;
  - resident memory: VmRSS of /proc/<pid>/status every few seconds, and at
    reference points every --reference-s seconds under the same settings
    (Threads N, Hash --reference-hash, `ucinewgame`, one fixed search); the
    reference samples after --warmup-s may not grow by more than
    --rss-tolerance-mb, nor the number of the process's threads change (the
    references also split the resident memory by kind of mapping, from
    /proc/<pid>/smaps: heap, anonymous, file and other, shown as h, a, f, o);
  - the process does not crash, writes nothing to stderr, and exits with
    status 0 after quit (sent during a running search half the time).

    tests/soak.py [--engine build/varlento] [--threads 1,4,16] [--duration 1800]
                  [--seed 1] [--sequential] [--switch-threads] [--json FILE]
    tests/soak.py --replay DIR/soak-t4.timed [--engine build/varlento]

The thread counts of --threads run concurrently, each in its own process,
unless --sequential. The command choices, their delays and the random move
tails come from --seed (one random stream per episode, so the same episodes
follow for the same seed); the positions of games follow the engine's own
moves, and what is running when a command arrives depends on its timing.

On any failure the input sent to that engine is written to the work
directory (kept, its path printed): `soak-tN.in` for `varlento < soak-tN.in`,
`soak-tN.timed` (milliseconds from the start, then the line) for --replay,
which sends every line at its time again, and `soak-tN.log`, the last lines
sent and read with their times. Exit status 1 when any check failed.
"""

import argparse
import json
import multiprocessing
import os
import random
import re
import shutil
import statistics
import sys
import tempfile
import time
from collections import Counter, deque

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

from varlento.channel import Channel, Forfeit  # noqa: E402
from varlento.rules import OUTCOME_CASES, START_FEN, Position, load_openings  # noqa: E402

OPENING_FILES = [os.path.join(ROOT, "tools", "referee", "openings.epd"),
                 os.path.join(ROOT, "tests", "integration", "perft_suite.epd")]
PARAMETERS = os.path.join(ROOT, "parameters.txt")

HASH_SIZES = [1, 2, 4, 8, 16, 32, 64, 128, 256]
SWITCH_THREADS = [1, 2, 3, 4, 6, 8, 12, 16]
MOVETIMES = [1, 2, 5, 10, 20, 50, 100, 200, 300, 500, 1000, 2000]
DEPTH_WEIGHTS = [(1, 4), (2, 4), (3, 4), (4, 4), (5, 4), (6, 4), (7, 3), (8, 3), (9, 3), (10, 2), (11, 1), (12, 1)]
GAME_CLOCKS = [(1000, 0), (2000, 20), (3000, 0), (5000, 50), (10000, 100), (30000, 300), (60000, 600)]

# How long an answer may be missing before the engine is taken for hung.
SEARCH_GRACE_S = 30          # past a search's own limit
UNBOUNDED_GRACE_S = 300      # a depth or nodes search
READY_GRACE_S = 10
HUNG_AFTER_STOP_S = 10       # a missing bestmove, after the stop sent for it
SAMPLE_EVERY_S = 5
TRANSCRIPT_LINES = 20000
EXAMPLES = 10                # failures kept in full per kind

# An isready right behind these waits for them too (a new Hash builds its
# table): it measures the command, and has a limit of its own.
BEHIND_A_COMMAND = ("after setoption", "after ucinewgame")

# Everything the engine may print besides search reports and answers.
EXPECTED_PREFIXES = ("id ", "option ", "Varlento. ")
REFUSALS = ("info string invalid FEN", "info string move list stopped", "info string Parameters file rejected",
            "info string Incomplete parameters", "info Unable to open file")


class Abort(Exception):
    """The engine is gone or hung: the soak of this process ends here."""


def loguniform(rng, low, high):
    return int(round(low * (high / low) ** rng.random()))


def weighted(rng, pairs):
    values, weights = zip(*pairs)
    return rng.choices(values, weights)[0]


class Start:
    """The positions searches start from, with their legal moves at hand."""

    def __init__(self):
        self.fens = [START_FEN]
        for path in OPENING_FILES:
            self.fens += [fen for fen, _ in load_openings(path)]
        self.finished = [fen for fen, moves, kind in OUTCOME_CASES if kind in ("checkmate", "stalemate")]

    def random(self, rng, max_tail):
        """(FEN, moves, Position): a random start and a random legal move tail."""
        draw = rng.random()
        if draw < 0.03:
            fen = rng.choice(self.finished)
        elif draw < 0.3:
            fen = START_FEN
        else:
            fen = rng.choice(self.fens[1:])
        pos = Position.from_fen(fen)
        moves = []
        # Draws per step are fixed, so the stream stays in step whatever the moves.
        for _ in range(rng.randint(0, max_tail)):
            pick = rng.random()
            legal = pos.legal_moves()
            if not legal:
                break
            move = legal[int(pick * len(legal))]
            moves.append(pos.uci(move))
            pos = pos.play(move)
        return fen, moves, pos


def position_command(fen, moves, rng=None, pos=None):
    """The position command of a start and its moves; now and then as one FEN, as some GUIs send it."""
    if rng is not None and pos is not None and rng.random() < 0.15:
        return f"position fen {pos.fen()}"
    base = "position startpos" if fen == START_FEN else f"position fen {fen}"
    return base + (" moves " + " ".join(moves) if moves else "")


class Search:
    """One go command and what is known of its answer."""

    def __init__(self, number, kind, command, pos, allowed, sent, held, position_text):
        self.number, self.kind, self.command, self.pos = number, kind, command, pos
        self.position_text = position_text
        self.legal = {pos.uci(move): move for move in pos.legal_moves()}
        self.allowed = allowed if allowed is not None else set(self.legal)
        self.sent = sent
        self.held = held            # infinite or ponder: no answer before stop or ponderhit
        self.limit_ms = None        # movetime, or the mover's clock
        self.limit_from = sent
        self.stop_sent = None
        self.hit_sent = None
        self.answer_by = None if held else sent + UNBOUNDED_GRACE_S
        self.stop_for_missing = None
        self.given_up = False
        self.best = self.ponder = None
        self.answered = None

    def set_limit(self, ms, since):
        self.limit_ms, self.limit_from = ms, since
        self.answer_by = since + ms / 1000 + SEARCH_GRACE_S


class Soak:
    def __init__(self, engine, threads, args, workdir, label):
        self.engine_path, self.threads, self.args, self.workdir, self.label = engine, threads, args, workdir, label
        self.seed = f"{args.seed}-t{threads}"
        self.start = Start()
        self.sent = Counter()
        self.go_kinds = Counter()
        self.counts = Counter()
        self.failures = Counter()
        self.examples = {}
        self.ready_latency = []
        self.ready_worst = {}
        self.overrun = {"movetime": None, "clock": None, "ponderhit": None}
        self.stop_latency = []
        self.samples = []
        self.references = []
        self.pending = deque()
        self.ready = deque()
        self.input_log = []
        self.transcript = deque(maxlen=TRANSCRIPT_LINES)
        self.go_number = 0
        self.hash_mb = None
        self.thread_setting = threads
        self.multipv = None
        self.uciok = False
        self.last_sample = 0
        self.last_command = ""
        self.loads_sent = 0
        self.exit_status = None
        self.stderr_text = ""
        self.interrupted = False
        self.channel = None
        self.t0 = time.monotonic()

    # ------------------------------------------------------------------
    # Failures and the record of what was sent.

    def fail(self, kind, text):
        self.failures[kind] += 1
        elapsed = time.monotonic() - self.t0
        if len(self.examples.setdefault(kind, [])) < EXAMPLES:
            self.examples[kind].append(f"{elapsed:.3f} s: {text}")
        if self.failures[kind] == 1:
            print(f"[{self.label}] FAIL {kind} at {elapsed:.1f} s: {text}", flush=True)

    def now_ms(self, when=None):
        return ((when if when is not None else time.monotonic()) - self.t0) * 1000

    def send(self, *lines):
        when = time.monotonic()
        for line in lines:
            self.input_log.append((self.now_ms(when), line))
            self.transcript.append((self.now_ms(when), "<", line))
            word = line.split()[0] if line.split() else ""
            self.sent[word] += 1
            self.last_command = word if word not in ("isready", "stop") else self.last_command
        try:
            self.channel.send(*lines)
        except Forfeit as error:
            raise Abort(str(error)) from None
        return when

    def write_replay(self):
        name = os.path.join(self.workdir, f"soak-t{self.threads}")
        with open(name + ".in", "w") as plain, open(name + ".timed", "w") as timed:
            for ms, line in self.input_log:
                plain.write(line + "\n")
                timed.write(f"{ms:.1f}\t{line}\n")
        with open(name + ".log", "w") as log:
            for ms, direction, line in self.transcript:
                log.write(f"{ms:10.1f} {direction} {line}\n")
        return name

    # ------------------------------------------------------------------
    # Output: one dispatcher for every line read.

    def pump(self, seconds=0.0, until=None):
        """Reads and checks output for `seconds`, or less once `until()` holds;
        with 0, only what is already in the pipe."""
        deadline = time.monotonic() + seconds
        while until is None or not until():
            now = time.monotonic()
            self.watch(now)
            # The channel does not look at the pipe once its deadline has passed.
            wake = min(deadline, now + 0.05) if deadline > now else now + 0.001
            try:
                got = self.channel.read(wake)
            except Forfeit as error:
                raise Abort(str(error)) from None
            if got is not None:
                self.dispatch(*got)
            elif time.monotonic() >= deadline:
                return

    def drain(self):
        """Reads what has arrived, so that it is not taken for an answer to what is sent next."""
        self.pump(0)

    def wait_for(self, until, limit_s):
        """Pumps until `until()`; the watchdogs decide when an answer is missing."""
        end = time.monotonic() + limit_s
        while not until():
            if time.monotonic() > end:
                raise Abort(f"still waiting after {limit_s} s")
            self.pump(0.5, until)

    def dispatch(self, line, when):
        self.transcript.append((self.now_ms(when), ">", line))
        if line == "readyok":
            if not self.ready:
                self.fail("extra readyok", "readyok without an isready")
                return
            sent, context = self.ready.popleft()
            ms = (when - sent) * 1000
            self.ready_latency.append(ms)
            if ms > self.ready_worst.get(context, -1):
                self.ready_worst[context] = ms
            if context in BEHIND_A_COMMAND:
                if ms > self.args.setoption_limit_ms:
                    self.fail("slow setoption", f"{ms:.1f} ms for isready ({context})")
            elif ms > self.args.ready_limit_ms:
                self.fail("slow readyok", f"{ms:.1f} ms for isready ({context})")
            return
        if line.startswith("bestmove"):
            self.answer(line, when)
            return
        if line.startswith("info"):
            self.counts["info lines"] += 1
            if line == "info Loaded parameters.":
                self.counts["parameters loaded"] += 1
            elif line.startswith(REFUSALS):
                self.fail("refused input", f"{line!r} after {self.last_command}")
            elif line.startswith("info string"):
                self.counts["other info strings"] += 1
            return
        if line == "uciok":
            self.uciok = True
            return
        found = re.match(r"^option name MultiPV type spin default \d+ min (\d+) max (\d+)", line)
        if found:
            self.multipv = (int(found.group(1)), int(found.group(2)))
        if line.startswith(EXPECTED_PREFIXES) or not line.strip():
            return
        self.fail("unexpected output", repr(line[:200]))

    def answer(self, line, when):
        self.counts["bestmove"] += 1
        if not self.pending:
            self.fail("extra bestmove", f"{line!r} with no search running")
            return
        s = self.pending.popleft()
        s.answered = when
        words = line.split()
        s.best = words[1] if len(words) > 1 else ""
        s.ponder = words[3] if len(words) > 3 and words[2] == "ponder" else None
        what = f"{line!r} for #{s.number} {s.position_text} / {s.command}"
        if s.stop_for_missing is not None:
            self.counts["late answers"] += 1
        if s.held and s.stop_sent is None and s.hit_sent is None:
            self.fail("early bestmove", what + " before stop or ponderhit")
        if not s.legal:
            if s.best != "(none)":
                self.fail("illegal bestmove", what + ": no legal move, expected (none)")
        elif s.best == "(none)" and s.allowed:
            self.fail("illegal bestmove", what + ": (none) with legal moves")
        elif s.best not in s.allowed:
            self.fail("illegal bestmove", what)
        elif s.ponder is not None:
            after = s.pos.play(s.legal[s.best])
            if s.ponder not in {after.uci(m) for m in after.legal_moves()}:
                self.fail("illegal ponder move", what)
        if s.stop_sent is not None and when > s.stop_sent:
            ms = (when - s.stop_sent) * 1000
            self.stop_latency.append(ms)
            if ms > self.args.stop_limit_ms:
                self.fail("slow stop", f"{ms:.1f} ms after stop: {what}")
        elif s.limit_ms is not None:
            kind = "ponderhit" if s.hit_sent is not None else "clock" if s.kind == "clock" else "movetime"
            over = (when - s.limit_from) * 1000 - s.limit_ms
            if self.overrun[kind] is None or over > self.overrun[kind]:
                self.overrun[kind] = over
            if over > self.args.tolerance_ms:
                self.fail("time overrun", f"{over:.1f} ms over {s.limit_ms} ms: {what}")

    def watch(self, now):
        for s in self.pending:
            if s.answer_by is None or now <= s.answer_by:
                continue
            if s.stop_for_missing is None:
                self.fail("missing bestmove", f"none after {now - s.sent:.1f} s for #{s.number} "
                                              f"{s.position_text} / {s.command}"
                                              + (f", {now - s.stop_sent:.1f} s after stop" if s.stop_sent else ""))
                s.stop_for_missing = now
                s.answer_by = now + HUNG_AFTER_STOP_S
                self.send("stop")
            else:
                # Given up; the engine is taken for hung unless it answers isready.
                self.pending.remove(s)
                s.given_up = True
                self.isready("after a missing bestmove")
            break
        if self.ready and now - self.ready[0][0] > READY_GRACE_S:
            self.fail("missing readyok", f"none {READY_GRACE_S} s after isready")
            raise Abort("isready not answered")
        if now - self.last_sample >= SAMPLE_EVERY_S:
            self.last_sample = now
            self.sample("run")

    # ------------------------------------------------------------------
    # Memory and threads of the process.

    def status(self):
        try:
            with open(f"/proc/{self.channel.process.pid}/status") as status:
                text = status.read()
        except OSError:
            return None, None
        rss = re.search(r"^VmRSS:\s+(\d+) kB", text, re.M)
        os_threads = re.search(r"^Threads:\s+(\d+)", text, re.M)
        return (int(rss.group(1)) if rss else None), (int(os_threads.group(1)) if os_threads else None)

    def regions(self):
        """Resident kB by kind of mapping: heap, anonymous, file and other ([stack] and the like)."""
        try:
            with open(f"/proc/{self.channel.process.pid}/smaps") as smaps:
                text = smaps.read()
        except OSError:
            return {}
        resident = Counter()
        kind = "other"
        for line in text.split("\n"):
            fields = line.split()
            if fields and re.fullmatch(r"[0-9a-f]+-[0-9a-f]+", fields[0]):
                name = fields[5] if len(fields) > 5 else ""
                kind = ("heap" if name == "[heap]" else "anonymous" if not name
                        else "file" if name.startswith("/") else "other")
            elif fields[:1] == ["Rss:"]:
                resident[kind] += int(fields[1])
        return dict(resident)

    def sample(self, kind):
        rss, os_threads = self.status()
        if rss is None:
            return None
        record = {"t": round(time.monotonic() - self.t0, 1), "kind": kind, "rss_kb": rss, "os_threads": os_threads,
                  "hash_mb": self.hash_mb, "threads": self.thread_setting}
        self.samples.append(record)
        errors = self.channel.stderr_lines(timeout=0)
        if errors and not self.stderr_text:
            self.stderr_text = "\n".join(errors)[:2000]
            self.fail("stderr output", repr(self.stderr_text[:300]))
        return record

    # ------------------------------------------------------------------
    # Commands.

    def isready(self, context=None):
        if context is None:
            context = "searching" if self.pending else "idle"
        when = self.send("isready")
        self.ready.append((when, context))

    def sync(self, context=None):
        self.isready(context)
        self.wait_for(lambda: not self.ready, READY_GRACE_S + 5)

    def idle(self):
        """Waits until every search has answered and every isready too."""
        self.wait_for(lambda: not self.pending and not self.ready, UNBOUNDED_GRACE_S + SEARCH_GRACE_S + 60)

    def may_go(self):
        """A GUI sends go while a search runs only after stopping it."""
        if any(s.stop_sent is None for s in self.pending):
            self.idle()

    def go(self, pos, command, kind, allowed=None, held=False, position_text="", limit_ms=None):
        self.go_number += 1
        self.go_kinds[kind] += 1
        if "searchmoves" in command:
            self.go_kinds["with searchmoves"] += 1
        s = Search(self.go_number, kind, command, pos, allowed, self.send(command), held, position_text)
        self.pending.append(s)
        if limit_ms is not None:
            s.set_limit(limit_ms, s.sent)
        return s

    def stop(self):
        when = self.send("stop")
        for search in self.pending:
            if search.stop_sent is None:
                search.stop_sent = when
                search.answer_by = when + HUNG_AFTER_STOP_S
        return when

    def ponderhit(self, s, clock_ms):
        self.drain()
        when = self.send("ponderhit")
        s.hit_sent = when
        if clock_ms is not None:
            s.set_limit(clock_ms, when)
        else:
            s.answer_by = when + SEARCH_GRACE_S
        return when

    def set_position(self, text):
        self.send(text)
        return text

    def interject(self, rng, s, plan_s, stop_at=None, since=None):
        """Waits for a search's answer, with isready at planned moments (from
        `since`, else from go) and maybe a stop; those after the answer are dropped."""
        since = s.sent if since is None else since
        offsets = sorted(rng.uniform(0, plan_s) for _ in range(rng.randint(0, 3)))
        events = [(t, "isready") for t in offsets]
        if stop_at is not None:
            events.append((stop_at, "stop"))
        events.sort()
        for offset, what in events:
            remaining = since + offset - time.monotonic()
            if remaining > 0:
                self.pump(remaining, lambda: s.answered is not None)
            if s.answered is not None:
                break
            if what == "isready":
                self.isready()
            else:
                self.stop()

    def await_answer(self, s):
        self.wait_for(lambda: s.answered is not None or s.given_up, UNBOUNDED_GRACE_S + SEARCH_GRACE_S + 60)

    # ------------------------------------------------------------------
    # go commands.

    def searchmoves(self, rng, pos):
        legal = sorted(pos.uci(m) for m in pos.legal_moves())
        want = rng.random() < 0.15
        count = rng.randint(1, 5)
        if not want or not legal:
            return "", None
        chosen = sorted(rng.sample(legal, min(count, len(legal))))
        return " searchmoves " + " ".join(chosen), set(chosen)

    @staticmethod
    def clock_text(white_ms, black_ms, inc, movestogo):
        text = f"wtime {white_ms} btime {black_ms}"
        if inc:
            text += f" winc {inc} binc {inc}"
        if movestogo:
            text += f" movestogo {movestogo}"
        return text

    def random_clock(self, rng):
        own = loguniform(rng, 10, 120000)
        other = loguniform(rng, 10, 120000)
        inc = rng.choice([0, 0, 0, 10, 100, 1000, 3000])
        movestogo = rng.choice([0, 0, 0, 1, 2, 5, 20, 40])
        return own, other, inc, movestogo

    def random_go(self, rng, pos):
        """(command, kind, allowed, limit ms) of a bounded search."""
        kind = rng.choices(["depth", "nodes", "movetime", "clock"], [3, 2, 3, 2])[0]
        depth = weighted(rng, DEPTH_WEIGHTS)
        nodes = loguniform(rng, 1, 2000000)
        movetime = rng.choice(MOVETIMES)
        own, other, inc, movestogo = self.random_clock(rng)
        suffix, allowed = self.searchmoves(rng, pos)
        if kind == "depth":
            return f"go depth {depth}{suffix}", kind, allowed, None
        if kind == "nodes":
            return f"go nodes {nodes}{suffix}", kind, allowed, None
        if kind == "movetime":
            return f"go movetime {movetime}{suffix}", kind, allowed, movetime
        white, black = (own, other) if pos.turn > 0 else (other, own)
        return f"go {self.clock_text(white, black, inc, movestogo)}{suffix}", kind, allowed, own

    # ------------------------------------------------------------------
    # Episodes: each draws from its own random stream.

    def episode_fixed(self, rng):
        """Random positions, one bounded search each, sometimes stopped."""
        for _ in range(rng.randint(1, 4)):
            fen, moves, pos = self.start.random(rng, 24)
            command, kind, allowed, limit = self.random_go(rng, pos)
            stop_at = rng.uniform(0, 1.5) if rng.random() < 0.3 else None
            polite = rng.random() < 0.7
            self.may_go()
            text = self.set_position(position_command(fen, moves, rng, pos))
            s = self.go(pos, command, kind, allowed, position_text=text, limit_ms=limit)
            self.interject(rng, s, 1.0, stop_at)
            if s.stop_sent is None or polite:
                self.await_answer(s)
            if self.time_up():
                return

    def episode_analysis(self, rng):
        """go infinite along a line, stopped after a while; the next
        position and go now and then at once behind the stop."""
        fen, moves, pos = self.start.random(rng, 16)
        for _ in range(rng.randint(1, 6)):
            suffix, allowed = self.searchmoves(rng, pos)
            think = rng.choice([0, 0.01, 0.05, 0.2, 0.5, 1, 2, 3])
            polite = rng.random() < 0.6
            pick = rng.random()
            self.may_go()
            text = self.set_position(position_command(fen, moves, rng, pos))
            s = self.go(pos, "go infinite" + suffix, "infinite", allowed, held=True, position_text=text)
            self.interject(rng, s, think)
            remaining = s.sent + think - time.monotonic()
            if remaining > 0:
                self.pump(remaining)
            self.drain()
            self.stop()
            if rng.random() < 0.1:
                self.stop()
            if polite:
                self.await_answer(s)
            legal = pos.legal_moves()
            if not legal or self.time_up():
                break
            move = legal[int(pick * len(legal))]
            moves.append(pos.uci(move))
            pos = pos.play(move)
        self.idle()

    def episode_ponder(self, rng):
        """go ponder on one position, then ponderhit or stop."""
        fen, moves, pos = self.start.random(rng, 24)
        own, other, inc, movestogo = self.random_clock(rng)
        bare = rng.random() < 0.2
        think = rng.choice([0, 0.01, 0.1, 0.5, 1, 2])
        hit = rng.random() < 0.6
        self.may_go()
        text = self.set_position(position_command(fen, moves, rng, pos))
        white, black = (own, other) if pos.turn > 0 else (other, own)
        command = "go ponder" if bare else f"go ponder {self.clock_text(white, black, inc, movestogo)}"
        s = self.go(pos, command, "ponder", held=True, position_text=text)
        self.interject(rng, s, think)
        remaining = s.sent + think - time.monotonic()
        if remaining > 0:
            self.pump(remaining)
        if hit:
            released = self.ponderhit(s, None if bare else own)
        else:
            self.drain()
            released = self.stop()
        self.interject(rng, s, 0.5, since=released)
        self.await_answer(s)

    def episode_game(self, rng):
        """A game on the clock: the engine against itself, or against a
        random mover with pondering on the move it predicts."""
        versus = rng.random() < 0.5
        pondering = versus and rng.random() < 0.7
        newgame = rng.random() < 0.7
        base, inc = rng.choice(GAME_CLOCKS)
        period = rng.choice([0, 0, 0, 10, 40])
        plies = rng.randint(6, 40)
        self.idle()
        if newgame:
            self.send("ucinewgame")
            if rng.random() < 0.7:
                self.sync("after ucinewgame")
        fen, moves, pos = self.start.random(rng, 8)
        clocks = {1: base, -1: base}
        made = {1: 0, -1: 0}
        engine_side = pos.turn
        ponder_search = predicted = None
        for _ in range(plies):
            # Draws of this ply, made before anything depends on the engine.
            think = rng.choice([0, 0.02, 0.1, 0.3, 0.8])
            follow = rng.random() < 0.5
            pick = rng.random()
            move_now = rng.uniform(0, 1.0) if rng.random() < 0.05 else None
            polite = rng.random() < 0.7
            legal = pos.legal_moves()
            if not legal or self.time_up():
                break
            side = pos.turn
            togo = period - made[side] % period if period else 0
            white, black = max(clocks[1], 1), max(clocks[-1], 1)
            if versus and side != engine_side:
                # The random mover's turn; the engine ponders on its prediction.
                if pondering and predicted in {pos.uci(m) for m in legal}:
                    after = pos.play({pos.uci(m): m for m in legal}[predicted])
                    self.may_go()
                    text = self.set_position(position_command(fen, moves + [predicted]))
                    ponder_search = self.go(after, f"go ponder {self.clock_text(white, black, inc, togo)}",
                                            "ponder", held=True, position_text=text)
                    self.pump(0)
                started = time.monotonic()
                self.pump(think)
                by_name = {pos.uci(m): m for m in legal}
                move = by_name[predicted] if follow and predicted in by_name else legal[int(pick * len(legal))]
                clocks[side] += inc - int((time.monotonic() - started) * 1000)
            else:
                own = clocks[side]
                waiting = ponder_search is not None and ponder_search.answered is None
                if waiting and ponder_search.pos.fen() == pos.fen():
                    s = ponder_search
                    started = self.ponderhit(s, own)
                else:
                    if waiting:
                        self.drain()
                        self.stop()
                        if polite:
                            self.await_answer(ponder_search)
                    self.may_go()
                    text = self.set_position(position_command(fen, moves))
                    s = self.go(pos, f"go {self.clock_text(white, black, inc, togo)}", "clock",
                                position_text=text, limit_ms=own)
                    started = s.sent
                ponder_search = None
                self.interject(rng, s, 1.0, move_now)
                self.await_answer(s)
                if s.answered is None:
                    break
                clocks[side] -= int((s.answered - started) * 1000)
                if clocks[side] < 0:
                    self.counts["games lost on time"] += 1
                    break
                clocks[side] += inc
                if s.best not in s.legal or (s.allowed and s.best not in s.allowed):
                    break
                move = s.legal[s.best]
                predicted = s.ponder
            made[side] += 1
            if period and made[side] % period == 0:
                clocks[side] += base
            moves.append(pos.uci(move))
            pos = pos.play(move)
            self.counts["game plies"] += 1
        if ponder_search is not None and ponder_search.answered is None:
            self.drain()
            self.stop()
        self.counts["games"] += 1
        self.idle()

    def episode_options(self, rng):
        """Options between searches, then isready, waited for."""
        self.idle()
        count = rng.randint(1, 3)
        for _ in range(count):
            what = rng.choice(["hash", "hash", "parameters", "parameters", "newgame", "clear", "stop",
                               "multipv", "threads"])
            hash_mb = rng.choice(HASH_SIZES)
            shipped = rng.random() < 0.5
            multipv = rng.randint(1, 4)
            threads = rng.choice(SWITCH_THREADS)
            if what == "hash":
                self.send(f"setoption name Hash value {hash_mb}")
                self.hash_mb = hash_mb
            elif what == "parameters":
                path = PARAMETERS if shipped else self.modified_parameters
                self.send(f"setoption name Custom_Settings_File_Path value {path}")
                self.loads_sent += 1
            elif what == "newgame":
                self.send("ucinewgame")
            elif what == "clear":
                self.send("setoption name Clear Hash")
            elif what == "stop":
                self.stop()
            elif what == "multipv" and self.multipv is not None:
                value = max(self.multipv[0], min(self.multipv[1], multipv))
                self.send(f"setoption name MultiPV value {value}")
            elif what == "threads" and self.args.switch_threads:
                self.send(f"setoption name Threads value {threads}")
                self.thread_setting = threads
        # The GUI waits for the engine before its next go, as the protocol asks.
        self.sync("after setoption")

    def episode_idle(self, rng):
        """stop and isready with nothing running."""
        self.idle()
        for _ in range(rng.randint(1, 3)):
            if rng.random() < 0.5:
                self.stop()
            else:
                self.isready()
            self.pump(rng.choice([0, 0.01, 0.1]))

    EPISODES = [("fixed", 35), ("game", 15), ("analysis", 15), ("ponder", 15), ("options", 12), ("idle", 8)]

    # ------------------------------------------------------------------
    # Reference points for memory.

    def reference(self):
        """The same settings and work before each sample: Threads N (resent
        only when switched), Hash, MultiPV 1, ucinewgame, a fixed search."""
        self.idle()
        if self.thread_setting != self.threads or self.args.switch_threads:
            self.send(f"setoption name Threads value {self.threads}")
            self.thread_setting = self.threads
        self.send(f"setoption name Hash value {self.args.reference_hash}")
        self.hash_mb = self.args.reference_hash
        if self.multipv is not None:
            self.send(f"setoption name MultiPV value {self.multipv[0]}")
        self.send("ucinewgame")
        self.isready("after setoption")
        pos = Position.from_fen(START_FEN)
        text = self.set_position("position startpos")
        s = self.go(pos, f"go depth {self.args.reference_depth}", "depth", position_text=text)
        self.await_answer(s)
        self.sync()
        record = self.sample("reference")
        if record is not None:
            record["regions_kb"] = self.regions()
            self.references.append(record)
            print(f"[{self.label}] {record['t']:7.1f} s  go {self.go_number:6d}  "
                  f"bestmove {self.counts['bestmove']:6d}  failures {sum(self.failures.values()):3d}  RSS {record['rss_kb'] / 1024:7.1f} MB  "
                  f"threads {record['os_threads']}", flush=True)

    # ------------------------------------------------------------------
    # The whole session.

    def time_up(self):
        return time.monotonic() - self.t0 >= self.args.duration

    def write_modified_parameters(self, rng):
        """A copy of parameters.txt with the first value of six entries moved by a few centipawns."""
        with open(PARAMETERS) as source:
            lines = source.read().split("\n")
        entries = [i for i, line in enumerate(lines) if "#" not in line and re.search(r"=\s*-?\d", line)]
        for index in rng.sample(entries, min(6, len(entries))):
            step = rng.choice([-3, -2, -1, 1, 2, 3])
            lines[index] = re.sub(r"(=\s*)(-?\d+)", lambda m: m.group(1) + str(int(m.group(2)) + step),
                                  lines[index], count=1)
        self.modified_parameters = os.path.join(self.workdir, f"parameters-modified-t{self.threads}.txt")
        with open(self.modified_parameters, "w") as out:
            out.write("\n".join(lines))

    def handshake(self):
        self.send("uci")
        self.wait_for(lambda: self.uciok, 10)
        self.send(f"setoption name Threads value {self.threads}")
        self.send(f"setoption name Hash value {self.args.reference_hash}")
        self.hash_mb = self.args.reference_hash
        self.sync("after setoption")

    def finish(self, rng):
        """Quit, half the time during a running search; the answer is then optional."""
        during = rng.random() < 0.5
        self.idle()
        if during:
            pos = Position.from_fen(START_FEN)
            self.set_position("position startpos")
            s = self.go(pos, "go infinite", "infinite", held=True, position_text="position startpos")
            self.pump(0.2)
            s.stop_sent = time.monotonic()   # quit stops it
        self.send("quit")
        try:
            self.channel.process.stdin.close()
        except OSError:
            pass
        end = time.monotonic() + 30
        try:
            while time.monotonic() < end:
                got = self.channel.read(end)
                if got is None:
                    break
                self.dispatch(*got)
        except Forfeit:
            pass   # the output closed
        if during and self.pending:
            self.pending.clear()
        try:
            self.exit_status = self.channel.process.wait(timeout=max(1, end - time.monotonic()))
        except Exception:
            self.exit_status = None
        if self.exit_status != 0:
            self.fail("exit status", f"{self.exit_status} after quit")
        for s in self.pending:
            self.fail("missing bestmove", f"none at exit for #{s.number} {s.command}")
        if self.ready:
            self.fail("missing readyok", f"{len(self.ready)} at exit")
        err = "\n".join(self.channel.stderr_lines())
        if err and not self.stderr_text:
            self.stderr_text = err[:2000]
            self.fail("stderr output", repr(err[:300]))
        if self.loads_sent != self.counts["parameters loaded"]:
            self.fail("refused input", f"{self.loads_sent} parameters files sent, "
                                       f"{self.counts['parameters loaded']} loaded")

    def run(self):
        self.t0 = time.monotonic()
        main = random.Random(self.seed)
        self.write_modified_parameters(random.Random(self.seed + "-parameters"))
        self.channel = Channel([self.engine_path], self.workdir)
        try:
            self.handshake()
            self.reference()
            next_reference = self.args.reference_s
            number = 0
            while not self.time_up():
                if time.monotonic() - self.t0 >= next_reference:
                    self.reference()
                    next_reference = time.monotonic() - self.t0 + self.args.reference_s
                    continue
                kind = weighted(main, self.EPISODES)
                number += 1
                rng = random.Random(f"{self.seed}-{number}")
                self.counts["episodes"] += 1
                getattr(self, "episode_" + kind)(rng)
            self.reference()
            self.finish(random.Random(self.seed + "-finish"))
        except Abort as error:
            self.fail("engine hung or gone", str(error) + "; " + self.channel.exit_text())
        except KeyboardInterrupt:
            self.interrupted = True
        finally:
            self.channel.close(False)
        return self.result()

    # ------------------------------------------------------------------
    # Results.

    def result(self):
        after = [r for r in self.references if r["t"] >= self.args.warmup_s] or self.references[-1:]
        rss = [r["rss_kb"] for r in after]
        growth = (max(rss[1:]) - rss[0]) / 1024 if len(rss) > 1 else 0.0
        by_region = {}
        if len(after) > 1:
            first, last = after[0].get("regions_kb", {}), after[-1].get("regions_kb", {})
            by_region = {k: (last.get(k, 0) - first.get(k, 0)) / 1024 for k in sorted(set(first) | set(last))}
        if growth > self.args.rss_tolerance_mb:
            self.fail("memory growth", f"reference RSS grew by {growth:.1f} MB after warm-up: "
                                       + ", ".join(f"{r['t']:.0f}s {r['rss_kb'] / 1024:.1f}" for r in after)
                                       + "; by region " + ", ".join(f"{k} {v:+.1f}" for k, v in by_region.items()))
        os_threads = sorted({r["os_threads"] for r in after})
        if len(os_threads) > 1:
            self.fail("thread count", f"the process had {os_threads} threads at the reference points")
        latencies = sorted(self.ready_latency)

        def percentile(p):
            return latencies[min(len(latencies) - 1, int(p / 100 * len(latencies)))] if latencies else None

        failed = sum(self.failures.values())
        if failed or self.args.keep:
            self.replay = self.write_replay()
        return {
            "threads": self.threads,
            "seed": self.args.seed,
            "duration_s": round(time.monotonic() - self.t0, 1),
            "interrupted": self.interrupted,
            "sent": dict(self.sent),
            "go": dict(self.go_kinds),
            "go_total": self.go_number,
            "counts": dict(self.counts),
            "failures": dict(self.failures),
            "failure_examples": self.examples,
            "isready": {"count": len(latencies), "p50_ms": percentile(50), "p99_ms": percentile(99),
                        "max_ms": latencies[-1] if latencies else None,
                        "worst_by_context_ms": self.ready_worst,
                        "violations": self.failures.get("slow readyok", 0),
                        "setoption_violations": self.failures.get("slow setoption", 0)},
            "worst_overrun_ms": self.overrun,
            "stop_latency_ms": {"count": len(self.stop_latency),
                                "max": max(self.stop_latency) if self.stop_latency else None},
            "rss_references": self.references,
            "rss_after_warmup": {"first_mb": rss[0] / 1024 if rss else None,
                                 "min_mb": min(rss) / 1024 if rss else None,
                                 "max_mb": max(rss) / 1024 if rss else None,
                                 "last_mb": rss[-1] / 1024 if rss else None, "growth_mb": growth,
                                 "first_to_last_by_region_mb": by_region},
            "rss_max_mb": max((s["rss_kb"] for s in self.samples), default=0) / 1024,
            "rss_samples": self.samples,
            "exit_status": self.exit_status,
            "stderr": self.stderr_text,
            "replay": getattr(self, "replay", None),
            "passed": failed == 0 and not self.interrupted,
        }


# ----------------------------------------------------------------------
# Summary.

def number(value, digits=1):
    if value is None:
        return "-"
    return f"{value:.{digits}f}" if isinstance(value, float) else str(value)


def print_summary(results):
    labels = [f"{r['threads']} thread{'s' if r['threads'] > 1 else ''}" for r in results]
    rows = [("duration (s)", [number(r["duration_s"], 0) for r in results])]
    for word in ["position", "go", "stop", "ponderhit", "isready", "setoption", "ucinewgame", "uci", "quit"]:
        rows.append((f"sent {word}", [number(r["sent"].get(word, 0)) for r in results]))
    for kind in ["depth", "nodes", "movetime", "clock", "infinite", "ponder", "with searchmoves"]:
        rows.append((f"go {kind}", [number(r["go"].get(kind, 0)) for r in results]))
    rows += [
        ("bestmoves", [number(r["counts"].get("bestmove", 0)) for r in results]),
        ("games / plies", [f"{r['counts'].get('games', 0)} / {r['counts'].get('game plies', 0)}" for r in results]),
        ("games lost on time", [number(r["counts"].get("games lost on time", 0)) for r in results]),
    ]
    for kind in ["illegal bestmove", "illegal ponder move", "missing bestmove", "extra bestmove", "early bestmove",
                 "time overrun", "slow stop", "refused input", "unexpected output"]:
        rows.append((kind, [number(r["failures"].get(kind, 0)) for r in results]))
    rows += [
        ("worst movetime overrun (ms)", [number(r["worst_overrun_ms"]["movetime"]) for r in results]),
        ("worst clock overrun (ms)", [number(r["worst_overrun_ms"]["clock"]) for r in results]),
        ("worst after-ponderhit overrun (ms)", [number(r["worst_overrun_ms"]["ponderhit"]) for r in results]),
        ("stop to bestmove max (ms)", [number(r["stop_latency_ms"]["max"]) for r in results]),
        ("isready count", [number(r["isready"]["count"]) for r in results]),
        ("isready p50 / p99 (ms)", [f"{number(r['isready']['p50_ms'])} / {number(r['isready']['p99_ms'])}"
                                    for r in results]),
        ("isready max (ms)", [number(r["isready"]["max_ms"]) for r in results]),
    ]
    contexts = sorted({c for r in results for c in r["isready"]["worst_by_context_ms"]})
    for context in contexts:
        rows.append((f"  max {context} (ms)", [number(r["isready"]["worst_by_context_ms"].get(context))
                                               for r in results]))
    rows += [
        ("isready violations", [number(r["isready"]["violations"]) for r in results]),
        ("  behind setoption/ucinewgame", [number(r["isready"]["setoption_violations"]) for r in results]),
        ("RSS references", [number(len(r["rss_references"])) for r in results]),
        ("RSS first/min/max/last (MB)", ["/".join(number(r["rss_after_warmup"][k], 0)
                                                  for k in ("first_mb", "min_mb", "max_mb", "last_mb"))
                                         for r in results]),
        ("RSS growth after warm-up (MB)", [number(r["rss_after_warmup"]["growth_mb"]) for r in results]),
        ("  first to last, by region (MB)", [" ".join(f"{k[0]}{v:+.1f}" for k, v in
                                                      r["rss_after_warmup"]["first_to_last_by_region_mb"].items()
                                                      if abs(v) >= 0.1) or "0"
                                             for r in results]),
        ("RSS max of all samples (MB)", [number(r["rss_max_mb"], 0) for r in results]),
        ("process threads at references", [",".join(str(t) for t in sorted({x["os_threads"]
                                                                            for x in r["rss_references"]}))
                                           for r in results]),
        ("stderr", ["yes" if r["stderr"] else "none" for r in results]),
        ("exit status", [number(r["exit_status"]) for r in results]),
        ("failures", [number(sum(r["failures"].values())) for r in results]),
        ("verdict", ["pass" if r["passed"] else "FAIL" for r in results]),
    ]
    width = max(len(name) for name, _ in rows) + 2
    columns = [max(len(label), *(len(values[i]) for _, values in rows)) + 2 for i, label in enumerate(labels)]
    print("".ljust(width) + "".join(label.rjust(w) for label, w in zip(labels, columns)))
    for name, values in rows:
        print(name.ljust(width) + "".join(value.rjust(w) for value, w in zip(values, columns)))
    for r in results:
        for kind, examples in r["failure_examples"].items():
            print(f"\n{r['threads']} threads, {kind} ({r['failures'][kind]}):")
            for example in examples:
                print("  " + example[:400])
        if r["replay"]:
            print(f"\n{r['threads']} threads: input in {r['replay']}.in, timed {r['replay']}.timed, "
                  f"transcript tail {r['replay']}.log")


# ----------------------------------------------------------------------
# Replay of a timed input file.

def replay(engine, path):
    """Sends each line of a .timed file at its time; prints what the engine says."""
    with open(path) as source:
        script = [(float(ms), line) for ms, _, line in (row.rstrip("\n").partition("\t") for row in source) if line]
    channel = Channel([engine], os.path.dirname(os.path.abspath(path)))
    t0 = time.monotonic()
    try:
        for ms, line in script:
            while True:
                got = channel.read(t0 + ms / 1000)
                if got is None:
                    break
                print(f"{(got[1] - t0) * 1000:10.1f} > {got[0]}")
            channel.send(line)
            print(f"{(time.monotonic() - t0) * 1000:10.1f} < {line}", flush=True)
        channel.process.stdin.close()
        while (got := channel.read(time.monotonic() + 30)) is not None:
            print(f"{(got[1] - t0) * 1000:10.1f} > {got[0]}")
    except Forfeit:
        pass
    status = channel.process.wait(timeout=30)
    print(channel.exit_text())
    channel.close(False)
    return 0 if status == 0 else 1


# ----------------------------------------------------------------------
# Command line.

def soak_worker(engine, threads, args, workdir, connection):
    label = f"t{threads}"
    try:
        result = Soak(engine, threads, args, workdir, label).run()
    except Exception as error:  # a fault of this script: reported as a failed run
        import traceback
        traceback.print_exc()
        result = {"threads": threads, "error": repr(error)}
    connection.send(result)
    connection.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"))
    parser.add_argument("--threads", default="1,4,16", help="thread counts, one engine process each")
    parser.add_argument("--duration", type=float, default=1800, help="seconds per process")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--sequential", action="store_true", help="one process after the other")
    parser.add_argument("--switch-threads", action="store_true", help="also change Threads during the run")
    parser.add_argument("--ready-limit-ms", type=float, default=100, help="from isready to readyok")
    parser.add_argument("--setoption-limit-ms", type=float, default=1000,
                        help="from isready to readyok right behind setoption or ucinewgame")
    parser.add_argument("--tolerance-ms", type=float, default=50, help="over a movetime or the clock")
    parser.add_argument("--stop-limit-ms", type=float, default=100, help="from stop to bestmove")
    parser.add_argument("--reference-s", type=float, default=None, help="seconds between memory references "
                        "(default: a tenth of the duration, at most 120)")
    parser.add_argument("--warmup-s", type=float, default=None,
                        help="references before this are not compared (default: a fifth of the duration, at most 300)")
    parser.add_argument("--reference-hash", type=int, default=16, help="Hash in MB at the references")
    parser.add_argument("--reference-depth", type=int, default=9, help="depth of the reference search")
    parser.add_argument("--rss-tolerance-mb", type=float, default=8)
    parser.add_argument("--json", help="write the results here")
    parser.add_argument("--workdir", help="the directory for parameters and replays (default: a new temporary one)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory and the input also after a pass")
    parser.add_argument("--replay", metavar="FILE", help="send a .timed input file again, at its times, and exit")
    args = parser.parse_args()

    engine = os.path.abspath(args.engine)
    if not os.access(engine, os.X_OK):
        sys.exit(f"{engine}: not an executable (run make first)")
    if args.replay:
        return replay(engine, args.replay)
    if args.reference_s is None:
        args.reference_s = min(120.0, max(10.0, args.duration / 10))
    if args.warmup_s is None:
        args.warmup_s = min(300.0, args.duration / 5)
    counts = [int(text) for text in args.threads.split(",") if text.strip()]
    workdir = args.workdir or tempfile.mkdtemp(prefix="varlento-soak-")
    os.makedirs(workdir, exist_ok=True)
    print(f"soak of {engine}: threads {counts}, {args.duration:g} s each, seed {args.seed}, "
          f"{'sequential' if args.sequential else 'concurrent'}, work directory {workdir}", flush=True)

    context = multiprocessing.get_context("fork")
    results = []

    def launch(threads):
        receiver, sender = context.Pipe(duplex=False)
        process = context.Process(target=soak_worker, args=(engine, threads, args, workdir, sender))
        process.start()
        sender.close()
        return process, receiver

    def collect(process, receiver, threads):
        try:
            results.append(receiver.recv())
        except (EOFError, KeyboardInterrupt):
            results.append({"threads": threads, "error": "the soak process ended without a result"})
        process.join()

    try:
        if args.sequential:
            for threads in counts:
                collect(*launch(threads), threads)
        else:
            running = [(launch(threads), threads) for threads in counts]
            for (process, receiver), threads in running:
                collect(process, receiver, threads)
    except KeyboardInterrupt:
        print("interrupted", flush=True)

    broken = [r for r in results if "error" in r]
    complete = [r for r in results if "error" not in r]
    print()
    if complete:
        print_summary(complete)
    for r in broken:
        print(f"{r['threads']} threads: no result: {r['error']}")
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"engine": engine, "seed": args.seed, "duration_s": args.duration,
                       "switch_threads": args.switch_threads, "results": results}, out, indent=1)
    passed = complete and not broken and all(r["passed"] for r in complete)
    if passed and not args.workdir and not args.keep:
        shutil.rmtree(workdir, ignore_errors=True)
    elif not passed:
        print(f"\nwork directory kept: {workdir}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())

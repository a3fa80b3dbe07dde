#!/usr/bin/env python3
"""Many search threads on few processors: speed, and answers within the clock.

The engine runs pinned to the given processors (taskset) with several thread
counts, typically 1 and 16 on 2 processors, so that most threads have no
processor of their own. For each count it measures

  - nodes per second over `go movetime` searches of benchmark positions;
  - how long `go wtime W btime W` takes to answer, over the same positions;
  - a game against itself in which each side starts with W ms and no
    increment: the elapsed time of every answer is taken off the mover's
    clock, which must never run out;
  - how long the answer takes after `ponderhit`, for searches that pondered
    for a while on the same clock.

    bench/smp_clock.py [--engine build/varlento] [--cpus 0,1] [--threads 1,16]
                       [--clock 2000] [--movetime 3000] [--plies 40]

Without --cpus the engine may use every processor. Times are wall clock
measured here, from sending the command to reading `bestmove`.
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

from varlento.uci import UciEngine  # noqa: E402

# Middlegame and endgame positions of the benchmark.
POSITIONS = [
    "1q2r1k1/5pb1/2bppnp1/p1p5/Nr2PPP1/1BBP4/1PP4Q/2KR3R w - - 0 1",
    "1k1r3q/1ppn3p/p4b2/4p3/8/P2N2P1/1PP1R1BP/2K1Q3 w - - 0 1",
    "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 6 11",
    "r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1",
    "8/1B3k2/4Rbp1/3Pp1p1/5p2/5P1P/3r2PK/8 b - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
]

NODES = re.compile(r"\bnodes (\d+)\b")
TIME = re.compile(r"\btime (\d+)\b")


class Engine:
    def __init__(self, path, cpus):
        if cpus:
            if not shutil.which("taskset"):
                sys.exit("taskset is needed for --cpus")
            self.uci = UciEngine("taskset", ["-c", cpus, path])
        else:
            self.uci = UciEngine(path)
        self.uci.send("uci")
        self.uci.expect("uciok")

    def threads(self, count):
        self.uci.command(f"setoption name Threads value {count}")

    def go(self, position, go, new_game=True, timeout=600):
        """Sends the position and go; returns (seconds to bestmove, lines)."""
        if new_game:
            self.uci.send("ucinewgame")
        self.uci.send(position)
        self.uci.sync()
        start = time.monotonic()
        self.uci.send(go)
        lines = self.uci.expect_prefix("bestmove", timeout)
        return time.monotonic() - start, lines

    def close(self):
        self.uci.quit()
        self.uci.kill()


def last_report(lines):
    """(nodes, ms) of the last report that has both."""
    for line in reversed(lines):
        n, t = NODES.search(line), TIME.search(line)
        if n and t:
            return int(n.group(1)), int(t.group(1))
    return 0, 0


def speed(engine, movetime):
    rates = []
    for fen in POSITIONS:
        _, lines = engine.go(f"position fen {fen}", f"go movetime {movetime}")
        nodes, ms = last_report(lines)
        rates.append(nodes * 1000 / max(ms, 1))
    return statistics.median(rates)


def clock_answers(engine, clock):
    return [engine.go(f"position fen {fen}", f"go wtime {clock} btime {clock}")[0] * 1000 for fen in POSITIONS]


def self_play(engine, clock, plies):
    """Plays a game against itself; returns (answer times ms, lowest clock left ms, plies played)."""
    moves, left, answers = [], [clock, clock], []
    engine.uci.send("ucinewgame")
    for ply in range(plies):
        side = ply % 2
        setup = "position startpos" + (" moves " + " ".join(moves) if moves else "")
        seconds, lines = engine.go(setup, f"go wtime {left[0]} btime {left[1]}", new_game=False)
        ms = seconds * 1000
        answers.append(ms)
        left[side] -= int(round(ms))
        best = lines[-1].split()
        if len(best) < 2 or best[1] in ("(none)", "0000") or left[side] <= 0:
            break
        moves.append(best[1])
    return answers, min(left), len(answers)


def ponder_answers(engine, clock, ponder_ms):
    after = []
    for fen in POSITIONS:
        engine.uci.send("ucinewgame")
        engine.uci.send(f"position fen {fen}")
        engine.uci.sync()
        engine.uci.send(f"go ponder wtime {clock} btime {clock}")
        time.sleep(ponder_ms / 1000)
        start = time.monotonic()
        engine.uci.send("ponderhit")
        engine.uci.expect_prefix("bestmove", 600)
        after.append((time.monotonic() - start) * 1000)
    return after


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"))
    parser.add_argument("--cpus", default="", help="processors for taskset, e.g. 0,1")
    parser.add_argument("--threads", default="1,16")
    parser.add_argument("--clock", type=int, default=2000, help="ms on each side's clock")
    parser.add_argument("--movetime", type=int, default=3000)
    parser.add_argument("--plies", type=int, default=40)
    parser.add_argument("--ponder-ms", default="2000,10000", help="how long to ponder before ponderhit")
    args = parser.parse_args()
    counts = [int(k) for k in args.threads.split(",")]
    ponder_times = [int(p) for p in args.ponder_ms.split(",") if p]

    print(f"processors (nproc): {os.cpu_count()}, engine pinned to: {args.cpus or 'all'}, "
          f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    engine = Engine(args.engine, args.cpus)
    base_nps = None
    for k in counts:
        engine.threads(k)
        nps = speed(engine, args.movetime)
        base_nps = base_nps or nps
        answers = clock_answers(engine, args.clock)
        played, lowest, count = self_play(engine, args.clock, args.plies)
        print(f"\nThreads {k}:")
        print(f"  median nps over {args.movetime} ms searches: {nps:,.0f} ({nps / base_nps:.2f} x the first count)")
        print(f"  go wtime {args.clock} btime {args.clock}: answers in {' '.join(f'{a:.0f}' for a in answers)} ms "
              f"(slowest {max(answers):.0f} ms)")
        print(f"  self-play, {args.clock} ms each, no increment: {count} plies, slowest answer {max(played):.0f} ms, "
              f"lowest clock left {lowest} ms{'  LOST ON TIME' if lowest <= 0 else ''}")
        for p in ponder_times:
            after = ponder_answers(engine, args.clock, p)
            print(f"  ponder {p} ms, then ponderhit: answers {' '.join(f'{a:.0f}' for a in after)} ms after the hit "
                  f"(slowest {max(after):.0f} ms){'  LATER THAN THE CLOCK' if max(after) >= args.clock else ''}")
    engine.close()
    print(f"\nload average at end: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()

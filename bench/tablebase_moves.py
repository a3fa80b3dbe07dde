#!/usr/bin/env python3
"""What the tablebases change in play and in speed, beside the same engine
without them, in one run.

--moves: random legal positions of --min-men to --max-men men (no castling,
no en passant), each searched with and without SyzygyPath for --movetime
milliseconds; Debian's fathom (the oracle) judges whether the move played
keeps the position's result: a win stays a win, a draw does not become a
loss. Prints the share of moves that keep it, with tables and without.

--speed: the positions of an openings file (--book), each searched with and
without tables for --movetime, on --threads threads, taking turns; prints the
median nodes per second of each and their ratio.

    bench/tablebase_moves.py --tables ../shared/syzygy --moves --positions 300
    bench/tablebase_moves.py --tables ../shared/syzygy --speed --threads 8 \\
        --book tools/referee/endgames-6to8.epd

--counts: the searches of --speed to a fixed --nodes each, every engine run
under perf stat (Debian: linux-perf), which counts its page faults (those
that read the disk too) and context switches: per million nodes, with
tables and without, less the counts of a process that only starts and
reads the path. A busy machine leaves the faults alone, unlike the clock
(--cpus pins both engines to those processors, so that eight threads can be
counted on two; their context switches then count the sharing too):

    bench/tablebase_moves.py --tables /tb/syzygy5 --counts --threads 8 --cpus 13,14 \\
        --positions 20 --nodes 1000000

--won-positions FILE: random won positions of --materials with a DTZ of at
least --min-dtz, as openings for games against an engine without tables:

    bench/tablebase_moves.py --tables ../shared/syzygy --won-positions won.epd
    tools/referee/match.py --engine-option SyzygyPath=../shared/syzygy --opponent stockfish \\
        --tc 1/0.2 --openings won.epd --games 60
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

from varlento.rules import Position, after_command, placement_fen  # noqa: E402
from varlento.uci import UciEngine  # noqa: E402

FATHOM = "/usr/games/fathom"
EVENTS = ("page-faults", "major-faults", "context-switches")
NODES = re.compile(r"\bnodes (\d+)\b")
NPS = re.compile(r"\bnps (\d+)\b")
RANK = {"1-0": 1, "1/2-1/2": 0, "0-1": -1}


def oracle(tables, fen):
    """The result for the side to move: 1 won, 0 drawn, -1 lost (with the FEN's fifty-move counter).
    The referee's rules judge a position without moves: fathom reads a mated side as the winner."""
    pos = Position.from_fen(fen)
    if not pos.legal_moves():
        return -1 if pos.in_check() else 0
    done = subprocess.run([FATHOM, "--test", f"--path={tables}", fen], capture_output=True, text=True, timeout=60)
    lines = done.stdout.strip().splitlines()
    if not lines or lines[-1] not in RANK:
        return None  # a material the tables do not hold
    white = RANK[lines[-1]]
    return white if fen.split()[1] == "w" else -white


def random_position(rng, men):
    """A legal position of `men` men drawn at random, the side to move not mated nor stalemated."""
    letters = "QRRBBNNPPP"
    while True:
        squares = rng.sample(range(64), men)
        placement = {squares[0]: "K", squares[1]: "k"}
        for square in squares[2:]:
            letter = rng.choice(letters)
            if letter == "P" and square // 8 in (0, 7):
                break
            placement[square] = letter if rng.random() < 0.5 else letter.lower()
        if len(placement) != men:
            continue
        fen = placement_fen(placement) + (" w" if rng.random() < 0.5 else " b") + " - - 0 1"
        try:
            pos = Position.from_fen(fen)
        except ValueError:
            continue
        if pos.attacked(pos.kings[-pos.turn], pos.turn) or not pos.legal_moves():
            continue
        return fen


def won_positions(args):
    """Writes --won-positions: random positions of the --materials (NAME:COUNT,
    the first side to move) that the oracle calls won with a DTZ of at least
    --min-dtz, the side to move not in check; a start book for games against
    an engine without tables."""
    rng = random.Random(args.seed)
    found = []
    for item in args.materials.split(","):
        name, count = item.split(":")
        strong, weak = name.split("v")
        men = list(strong) + [c.lower() for c in weak]
        wanted, tries = len(found) + int(count), 0
        while len(found) < wanted and tries < 100000:
            tries += 1
            squares = rng.sample(range(64), len(men))
            if any(man in "Pp" and square // 8 in (0, 7) for man, square in zip(men, squares)):
                continue
            fen = placement_fen(dict(zip(squares, men))) + " w - - 0 1"
            try:
                pos = Position.from_fen(fen)
            except ValueError:
                continue
            if pos.in_check() or pos.attacked(pos.kings[-pos.turn], pos.turn) or not pos.legal_moves():
                continue
            done = subprocess.run([FATHOM, f"--path={args.tables}", fen], capture_output=True, text=True, timeout=60)
            dtz = re.search(r'\[DTZ "(\d+)"\]', done.stdout)
            if '[WDL "Win"]' in done.stdout and dtz and int(dtz.group(1)) >= args.min_dtz:
                found.append(fen)
    with open(args.won_positions, "w") as out:
        out.writelines(fen + "\n" for fen in found)
    print(f"{len(found)} won positions written to {args.won_positions}")


def best_move(engine, fen, movetime):
    engine.send(f"position fen {fen}")
    engine.send(f"go movetime {movetime}")
    lines = engine.expect(lambda line: line.startswith("bestmove"), timeout=60 + movetime / 1000)
    return lines[-1].split()[1], lines


def start(path, tables, threads, wrapper=()):
    engine = UciEngine(wrapper[0], [*wrapper[1:], path]) if wrapper else UciEngine(path)
    engine.command("uci")
    engine.command(f"setoption name Threads value {threads}")
    if tables:
        engine.command(f"setoption name SyzygyPath value {tables}")
    return engine


def moves(args):
    rng = random.Random(args.seed)
    engines = {"with tables": start(args.engine, args.tables, 1), "without": start(args.engine, None, 1)}
    kept = {name: 0 for name in engines}
    done = 0
    while done < args.positions:
        fen = random_position(rng, rng.randint(args.min_men, args.max_men))
        root = oracle(args.tables, fen)
        if root is None:
            continue
        for name, engine in engines.items():
            move, _ = best_move(engine, fen, args.movetime)
            after = oracle(args.tables, after_command(f"position fen {fen} moves {move}").fen())
            if after is not None and -after >= root:
                kept[name] += 1
            elif args.verbose:
                print(f"{name}: {move} in {fen} turns {root} into {after if after is None else -after}")
        done += 1
    for name, engine in engines.items():
        engine.quit()
        print(f"{name}: {kept[name]} of {done} moves keep the result ({100.0 * kept[name] / done:.1f} %)")


def book_positions(args):
    with open(args.book) as book:
        return [line.strip() for line in book if line.strip()][:args.positions]


def speed(args):
    fens = book_positions(args)
    engines = [("with tables", start(args.engine, args.tables, args.threads)),
               ("without", start(args.engine, None, args.threads))]
    rates = {name: [] for name, _ in engines}
    for i, fen in enumerate(fens):
        order = engines if i % 2 == 0 else engines[::-1]
        for name, engine in order:
            _, lines = best_move(engine, fen, args.movetime)
            last = [line for line in lines if NPS.search(line)][-1]
            rates[name].append(int(NPS.search(last).group(1)))
    for _, engine in engines:
        engine.quit()
    medians = {name: statistics.median(r) for name, r in rates.items()}
    for name, median in medians.items():
        print(f"{name}: median {median:.0f} nodes/s over {len(rates[name])} positions, {args.threads} threads")
    print(f"ratio with / without: {medians['with tables'] / medians['without']:.3f}")


def counted_run(args, tables, fens):
    """The nodes of searching `fens` and perf stat's counts of the whole process."""
    wrapper = ["perf", "stat", "-x,", "-e", ",".join(EVENTS), "--"] + (["taskset", "-c", args.cpus] if args.cpus else [])
    engine = start(args.engine, tables, args.threads, wrapper)
    nodes = 0
    for fen in fens:
        engine.send(f"position fen {fen}")
        engine.send(f"go nodes {args.nodes}")
        lines = engine.expect(lambda line: line.startswith("bestmove"), timeout=600)
        nodes += int(NODES.search([line for line in lines if NODES.search(line)][-1]).group(1))
    engine.quit()
    counted = {}
    for row in engine.stderr_lines():
        fields = row.split(",")
        if len(fields) > 2 and fields[2] in EVENTS and fields[0].replace(".", "").isdigit():
            counted[fields[2]] = float(fields[0])
    return nodes, counted


def counts(args):
    """perf stat's counts (EVENTS) per million nodes of the book's searches, with tables and without."""
    for name, tables in (("with tables", args.tables), ("without", None)):
        _, idle = counted_run(args, tables, [])
        nodes, counted = counted_run(args, tables, book_positions(args))
        shown = ", ".join(f"{event} {(counted[event] - idle.get(event, 0)) * 1e6 / nodes:.1f}"
                          for event in EVENTS if event in counted)
        print(f"{name}: {nodes} nodes on {args.threads} threads; per million nodes: {shown}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"))
    parser.add_argument("--tables", required=True)
    parser.add_argument("--moves", action="store_true")
    parser.add_argument("--speed", action="store_true")
    parser.add_argument("--positions", type=int, default=300)
    parser.add_argument("--min-men", type=int, default=3)
    parser.add_argument("--max-men", type=int, default=4)
    parser.add_argument("--movetime", type=int, default=100)
    parser.add_argument("--counts", action="store_true")
    parser.add_argument("--nodes", type=int, default=1000000)
    parser.add_argument("--cpus", help="processors to pin the engines to in --counts (taskset -c)")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--book", default=os.path.join(ROOT, "tools", "referee", "endgames-6to8.epd"))
    parser.add_argument("--seed", type=int, default=27)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--won-positions", metavar="FILE")
    parser.add_argument("--materials", default="KQvKR:8,KBNvK:10,KRvK:4,KQvKN:3,KQvKB:3,KQvKP:2")
    parser.add_argument("--min-dtz", type=int, default=20)
    args = parser.parse_args()
    if args.won_positions:
        won_positions(args)
    if args.moves:
        moves(args)
    if args.speed:
        speed(args)
    if args.counts:
        counts(args)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A strict referee for matches of Varlento against other engines.

The rules are the referee's own (python/varlento/rules.py: a legal move
generator of its own, castling, en passant, promotions, check, mate,
stalemate, threefold repetition, the fifty-move rule and dead material). The
clock is wall time from the moment a `go` is written to the moment its
`bestmove` line is read; a side whose clock falls below zero loses at once
(no tolerance unless --margin-ms). An illegal
or unreadable move, `bestmove (none)` with legal moves on the board, an engine
that exits, and one that stays silent past its clock and --stall-s seconds
lose too. Games longer than --max-plies engine plies are drawn.

Each opening of the book is played twice with the colours exchanged; the
games are spread over the opponents and run --concurrency at a time, every
game with fresh engine processes. UCI and (for phalanx and fairymax) xboard
engines are driven.

    tools/referee/match.py --selftest
    tools/referee/match.py --opponent glaurung --games 40 --tc 8+0.08
    tools/referee/match.py --opponent toga2 --opponent stockfish --tc 40/10 --pgn out.pgn
    tools/referee/match.py --opponent build-old/varlento --games 100 --tc 2+0.02 --json out.json
    tools/referee/match.py --make-openings tools/referee/openings.epd
    tools/referee/match.py --merge a.json b.json --sprt 0,5     (matches run apart, reported as one)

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

    tools/referee/match.py --opponent build/varlento --engine-option \
        Custom_Settings_File_Path=/data/parameters-tuned.txt \
        --tc 8+0.08 --games 20000 --sprt 0,5 --openings tools/referee/openings-1000.epd
"""

import argparse
import json
import multiprocessing
import multiprocessing.connection
import os
import random
import shlex
import signal
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "python"))

from games import TimeControl, make_openings, worker  # noqa: E402
from output import finite, game_line, merge, pgn_text, report  # noqa: E402
from players import probe_protocol  # noqa: E402
from stats import Sprt, pair_scores, selftest  # noqa: E402
from varlento.rules import load_openings  # noqa: E402

DEFAULT_OPENINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openings.epd")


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
    parser.add_argument("--selftest", action="store_true", help="check the arithmetic of the sequential test, then exit")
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

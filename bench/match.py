#!/usr/bin/env python3
"""A referee for fast games of Varlento against a Debian engine.

Plays a number of games at a time control, from a small set of openings,
each opening twice with the colours exchanged. The rules are kept by
/usr/games/stockfish used as an oracle only: its `go perft 1` lists the legal
moves of the position, and its `d` shows whether the side to move is in check
and the FEN, from which repetitions and the fifty-move count are read. Games
end by mate, stalemate, threefold repetition, the fifty-move rule, bare
material, a move cap, an illegal or missing move, or a flag fall (the clock
is kept here, by wall time from go to bestmove).

    bench/match.py --games 20 --tc 10+0.1
    bench/match.py --opponent stockfish --skill 3 --games 10 --tc 5+0.05
    bench/match.py --opponent stockfish --opponent-nodes 20000

Prints one line per game and the score from Varlento's side: wins, draws,
losses, time losses and illegal moves.
"""

import argparse
import os
import re
import sys
import time
from collections import Counter

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

from uci_engine import EngineError, UciEngine  # noqa: E402

ORACLE = "/usr/games/stockfish"
OPPONENTS = {"glaurung": "/usr/games/glaurung", "stockfish": "/usr/games/stockfish",
             "ethereal": "/usr/games/ethereal-chess"}
MAX_PLIES = 300

# Opening lines, a few moves into common systems; each is played with both colours.
OPENINGS = [
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3",
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6",
    "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6",
    "e2e4 e7e6 d2d4 d7d5 b1c3 f8b4",
    "c2c4 e7e5 b1c3 g8f6 g2g3",
    "e2e4 c7c6 d2d4 d7d5 e4e5 c8f5",
    "g1f3 d7d5 g2g3 g8f6 f1g2 c7c6",
    "e2e4 e7e5 g1f3 g8f6 f3e5 d7d6 e5f3 f6e4",
    "d2d4 g8f6 c2c4 e7e6 g1f3 b7b6",
]

PERFT_LINE = re.compile(r"^([a-h][1-8][a-h][1-8][qrbn]?): \d+$")


class Rules:
    """Legal moves, check and FEN of a position, from the oracle engine."""

    def __init__(self):
        self.engine = UciEngine(ORACLE)
        self.engine.sync()

    def examine(self, moves):
        """(legal moves, side to move in check, FEN) after the moves from the start."""
        self.engine.send("position startpos moves " + " ".join(moves))
        self.engine.send("go perft 1")
        listing = self.engine.expect_prefix("Nodes searched")
        legal = {m.group(1) for m in map(PERFT_LINE.match, listing) if m}
        self.engine.send("d")
        shown = self.engine.expect_prefix("Checkers:")
        fen = next(line[len("Fen: "):] for line in shown if line.startswith("Fen: "))
        in_check = shown[-1].strip() != "Checkers:"
        return legal, in_check, fen

    def close(self):
        self.engine.kill()


def bare_material(fen):
    """Neither side can mate: bare kings, or a single knight or bishop."""
    men = [c for c in fen.split()[0] if c.isalpha() and c not in "Kk"]
    return not men or (len(men) == 1 and men[0] in "NnBb")


class Player:
    def __init__(self, name, path, options, nodes=0):
        self.name = name
        self.nodes = nodes
        self.engine = UciEngine(path)
        self.engine.send("uci")
        self.engine.expect("uciok")
        for option, value in options:
            self.engine.send(f"setoption name {option} value {value}")
        self.engine.sync()

    def new_game(self):
        self.engine.send("ucinewgame")
        self.engine.sync()

    def think(self, moves, clocks, increment):
        """The move played and the ms spent on it; None when no move came in time."""
        self.engine.send("position startpos moves " + " ".join(moves))
        if self.nodes:
            go = f"go nodes {self.nodes}"
        else:
            go = f"go wtime {clocks[0]} btime {clocks[1]} winc {increment} binc {increment}"
        started = time.monotonic()
        self.engine.send(go)
        own_clock = clocks[len(moves) % 2]
        try:
            line = self.engine.expect_prefix("bestmove", timeout=max(own_clock, 0) / 1000 + 5)[-1]
        except EngineError:
            self.engine.send("stop")
            return None, int((time.monotonic() - started) * 1000)
        return line.split()[1], int((time.monotonic() - started) * 1000)

    def close(self):
        self.engine.kill()


def play(white, black, opening, rules, base_ms, increment_ms):
    """One game; returns (result "1-0"/"0-1"/"1/2-1/2", reason, plies)."""
    moves = opening.split()
    players = (white, black)
    clocks = [base_ms, base_ms]
    seen = Counter()
    for player in players:
        player.new_game()
    while True:
        legal, in_check, fen = rules.examine(moves)
        us = len(moves) % 2
        loss = "0-1" if us == 0 else "1-0"
        if not legal:
            return (loss, "checkmate", len(moves)) if in_check else ("1/2-1/2", "stalemate", len(moves))
        position = " ".join(fen.split()[:4])
        seen[position] += 1
        if seen[position] >= 3:
            return "1/2-1/2", "threefold repetition", len(moves)
        if int(fen.split()[4]) >= 100:
            return "1/2-1/2", "fifty moves", len(moves)
        if bare_material(fen):
            return "1/2-1/2", "bare material", len(moves)
        if len(moves) >= MAX_PLIES:
            return "1/2-1/2", "move cap", len(moves)

        move, spent = players[us].think(moves, clocks, increment_ms)
        if not players[us].nodes:
            clocks[us] -= spent
            if clocks[us] < 0 or move is None:
                return loss, f"{players[us].name} lost on time", len(moves)
            clocks[us] += increment_ms
        if move is None or move not in legal:
            return loss, f"{players[us].name} played an illegal move {move}", len(moves)
        moves.append(move)


def parse_time_control(text):
    base, _, inc = text.partition("+")
    return int(float(base) * 1000), int(float(inc or 0) * 1000)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "varlento"))
    parser.add_argument("--opponent", default="glaurung", help="glaurung, stockfish, ethereal or a path")
    parser.add_argument("--games", type=int, default=20)
    parser.add_argument("--tc", default="10+0.1", help="seconds per game + seconds per move")
    parser.add_argument("--threads", type=int, default=1, help="threads of each engine")
    parser.add_argument("--hash", type=int, default=32, help="table MB of each engine")
    parser.add_argument("--skill", type=int, help="stockfish Skill Level 0..20")
    parser.add_argument("--opponent-nodes", type=int, default=0, help="opponent searches this many nodes a move")
    args = parser.parse_args()

    base_ms, increment_ms = parse_time_control(args.tc)
    common = [("Threads", args.threads), ("Hash", args.hash)]
    opponent_path = OPPONENTS.get(args.opponent, args.opponent)
    opponent_options = common + [("Ponder", "false")]
    if os.path.basename(opponent_path) == "glaurung":
        opponent_options.append(("OwnBook", "false"))
    if args.skill is not None:
        opponent_options.append(("Skill Level", args.skill))

    rules = Rules()
    varlento = Player("Varlento", args.engine, common)
    opponent = Player(os.path.basename(opponent_path), opponent_path, opponent_options, args.opponent_nodes)
    score = Counter()
    print(f"Varlento vs {opponent.name}, {args.games} games at {args.tc}"
          + (f", opponent at {args.opponent_nodes} nodes a move" if args.opponent_nodes else ""))
    try:
        for game in range(args.games):
            opening = OPENINGS[(game // 2) % len(OPENINGS)]
            varlento_white = game % 2 == 0
            white, black = (varlento, opponent) if varlento_white else (opponent, varlento)
            result, reason, plies = play(white, black, opening, rules, base_ms, increment_ms)
            if result == "1/2-1/2":
                outcome = "draw"
            else:
                outcome = "win" if (result == "1-0") == varlento_white else "loss"
            score[outcome] += 1
            if "on time" in reason:
                score[f"time losses of {reason.split()[0]}"] += 1
            if "illegal" in reason:
                score[f"illegal moves of {reason.split()[0]}"] += 1
            print(f"{game + 1:>3}. {white.name} - {black.name}  {result:<7}  {reason}, {plies} plies", flush=True)
    finally:
        varlento.close()
        opponent.close()
        rules.close()

    games = score["win"] + score["draw"] + score["loss"]
    points = score["win"] + score["draw"] / 2
    print(f"Varlento: +{score['win']} ={score['draw']} -{score['loss']}  "
          f"({points} / {games}, {100 * points / max(games, 1):.1f} %)")
    for key in sorted(k for k in score if k.startswith(("time", "illegal"))):
        print(f"{key}: {score[key]}")
    if not any(k.startswith(("time", "illegal")) for k in score):
        print("no time losses, no illegal moves")


if __name__ == "__main__":
    main()

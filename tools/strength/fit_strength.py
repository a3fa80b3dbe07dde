#!/usr/bin/env python3
"""Fits the rating of each strength level from its games against a yardstick.

Reads PGN files of games between the engine's levels (players named
V<label>, the UCI_Elo the level was played at) and the yardstick (players
named SF<k>, Debian's stockfish at Skill Level k, whose ratings on the CCRL
Blitz scale are fixed below). For each level it prints the games, the score
against each yardstick level, and the rating that makes those results most
likely, with its 95 % interval. A game the yardstick lost on time is left
out (and counted); one the engine lost on time counts as a loss.

The model: a game scores s (1, 1/2, 0) for the level, with expectation
p = 1 / (1 + 10^((R_opp - R) / 400)); a draw counts as half a point. R
maximises sum(s ln p + (1 - s) ln(1 - p)), found by Newton's method, with
one virtual draw against the mean opponent added to every level; the
error is the sandwich estimate, which takes the spread of the scores
observed (draws included) rather than that of won-or-lost games.

Usage: fit_strength.py [--help] [--results FILE] [PGN ...]
  PGN            game files to read
  --results FILE also write one line per game: level, opponent, score,
                 termination (the form --from-results reads back)
  --from-results FILE  read games from such a file instead of PGN
Exit code 0, or 2 on a usage error.
"""

import math
import re
import sys
from collections import defaultdict

# Debian's stockfish 15.1, Skill Level k, one thread: CCRL Blitz (about ±100).
YARDSTICK = {0: 1320, 2: 1608, 4: 1923, 5: 2204, 7: 2500, 10: 2788}
K = math.log(10) / 400


def expected(r, opp):
    return 1 / (1 + 10 ** ((opp - r) / 400))


def fit(games):
    """games: [(opponent rating, score)] -> (rating, 95 % half-width).

    One virtual draw against the mean opponent is added, so that a level
    that won or lost every game still has a finite rating; among a hundred
    games it moves the fit by a few Elo at most."""
    r = sum(o for o, _ in games) / len(games)
    games = games + [(r, 0.5)]
    for _ in range(100):
        grad = sum(K * (s - expected(r, o)) for o, s in games)
        info = sum(K * K * expected(r, o) * (1 - expected(r, o)) for o, s in games)
        step = max(-200.0, min(200.0, grad / info))
        r += step
        if abs(step) < 1e-6:
            break
    info = sum(K * K * expected(r, o) * (1 - expected(r, o)) for o, s in games)
    spread = sum((K * (s - expected(r, o))) ** 2 for o, s in games)
    return r, 1.96 * math.sqrt(spread) / info


def read_pgn(path):
    """Yields (level label, yardstick k, level's score, termination) per game."""
    tags = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.strip()
        m = re.match(r'\[(\w+) "(.*)"\]', line)
        if m:
            tags[m.group(1)] = m.group(2)
        elif "Result" in tags and re.search(r"(1-0|0-1|1/2-1/2|\*)$", line):
            yield from game_of(tags)
            tags = {}


def game_of(tags):
    white, black, result = tags["White"], tags["Black"], tags["Result"]
    if result == "*":
        return
    white_score = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}[result]
    term = tags.get("Termination", "normal").replace(" ", "_")
    if white.startswith("V") and black.startswith("SF"):
        yield white[1:], int(black[2:]), white_score, term
    elif black.startswith("V") and white.startswith("SF"):
        yield black[1:], int(white[2:]), 1 - white_score, term


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    results_out = None
    inputs = []
    from_results = None
    it = iter(argv)
    for a in it:
        if a == "--results":
            results_out = next(it, None)
        elif a == "--from-results":
            from_results = next(it, None)
        elif a.startswith("-"):
            print(f"unknown argument {a}; see --help", file=sys.stderr)
            return 2
        else:
            inputs.append(a)
    games = []
    if from_results:
        for line in open(from_results):
            if line.strip() and not line.startswith("#"):
                label, k, s, term = line.split()
                games.append((label, int(k), float(s), term))
    for path in inputs:
        games.extend(read_pgn(path))
    if not games:
        print("no games read; see --help", file=sys.stderr)
        return 2
    if results_out:
        with open(results_out, "w") as out:
            out.write("# level yardstick-skill score termination\n")
            for g in games:
                out.write(" ".join(str(x) for x in g) + "\n")

    # A game the yardstick lost on time says nothing of the level's play (the
    # yardstick was measured without such losses): it is left out and
    # counted. A game the engine lost on time counts as lost.
    by_level = defaultdict(list)
    left_out = defaultdict(int)
    for label, k, s, term in games:
        if "time" in term.lower() and s == 1.0:
            left_out[label] += 1
        else:
            by_level[label].append((k, s, term))
    print("| Level (UCI_Elo played) | Games | Score against each yardstick level | Fitted rating |")
    print("|---|---|---|---|")
    for label in sorted(by_level, key=int):
        rows = by_level[label]
        per = defaultdict(lambda: [0, 0.0, 0, 0])
        for k, s, term in rows:
            per[k][0] += 1
            per[k][1] += s
            per[k][2] += s == 0.5
            per[k][3] += "time" in term.lower()
        parts = []
        for k in sorted(per):
            n, pts, draws, forfeits = per[k]
            wins = int(pts - draws / 2 + 0.01)
            parts.append(f"skill {k}: {pts:g}/{n} (+{wins} ={draws} -{n - wins - draws})")
        rating, err = fit([(YARDSTICK[k], s) for k, s, _ in rows])
        forfeits = sum(v[3] for v in per.values())
        note = f"; the engine lost {forfeits} on time" if forfeits else ""
        if left_out[label]:
            note += f"; {left_out[label]} more that the yardstick lost on time left out"
        print(f"| {label} | {len(rows)} | {'; '.join(parts)}{note} | {rating:.0f} ± {err:.0f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

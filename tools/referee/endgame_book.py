#!/usr/bin/env python3
"""Writes a book of endgame starting positions from self-play training lines
(`FEN ; result ; score`, as varlento-datagen writes them): the positions of
--min-men to --max-men men, without castling rights, whose search score is
within --max-score centipawns, deduplicated by placement and side to move,
at most --per-material of each material balance, --count of them in all,
chosen by --seed.

    tools/referee/endgame_book.py --count 250 --out tools/referee/endgames-6to8.epd \
        /data/selfplay.txt /data/round2.txt
"""

import argparse
import random
import sys
from collections import defaultdict


def material(placement):
    """'KRPvKR' style: each side's men, strongest first."""
    order = "KQRBNP"
    white = "".join(sorted((c for c in placement if c.isupper()), key=order.index))
    black = "".join(sorted((c.upper() for c in placement if c.islower()), key=order.index))
    return f"{white}v{black}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--out", required=True)
    parser.add_argument("--min-men", type=int, default=6)
    parser.add_argument("--max-men", type=int, default=8)
    parser.add_argument("--max-score", type=int, default=300)
    parser.add_argument("--per-material", type=int, default=4)
    parser.add_argument("--count", type=int, default=250)
    parser.add_argument("--seed", type=int, default=27)
    args = parser.parse_args()

    by_material = defaultdict(dict)
    for path in args.inputs:
        with open(path, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                fields = [f.strip() for f in line.split(";")]
                if len(fields) < 3:
                    continue
                fen = fields[0].split()
                try:
                    score = int(fields[2])
                except ValueError:
                    continue
                if len(fen) < 4 or fen[2] != "-" or abs(score) > args.max_score:
                    continue
                men = sum(c.isalpha() for c in fen[0])
                if not args.min_men <= men <= args.max_men:
                    continue
                key = (fen[0], fen[1])
                by_material[material(fen[0])].setdefault(key, " ".join(fen[:4]) + " 0 1")

    rng = random.Random(args.seed)
    chosen = []
    for name in sorted(by_material):
        positions = sorted(by_material[name].values())
        rng.shuffle(positions)
        chosen.extend(positions[:args.per_material])
    rng.shuffle(chosen)
    chosen = chosen[:args.count]
    with open(args.out, "w", encoding="utf-8") as out:
        for fen in chosen:
            out.write(fen + "\n")
    print(f"{len(chosen)} positions of {len(by_material)} material balances written to {args.out}", file=sys.stderr)


if __name__ == "__main__":
    main()

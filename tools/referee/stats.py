"""The statistics of a match: Elo with its error from the games and from the
game pairs, the sequential test, and the per-opponent summary."""

import math
import statistics
from collections import Counter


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


def selftest():
    """Checks the sequential test's arithmetic; the exit status."""
    failures = 0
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

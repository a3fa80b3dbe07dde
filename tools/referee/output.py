"""What the referee writes: a line per game, the summary per opponent, the
--json files merged, and the games in PGN."""

import json
import math
import os
import time

from stats import pair_scores, summarise
from varlento.rules import START_FEN, Record


def game_line(game):
    clocks = f"clocks {game['clocks'][0] / 1000:7.3f} s / {game['clocks'][1] / 1000:7.3f} s"
    return (f"{game['number']:4d}. opening {game['opening']:3d}  {game['white']} - {game['black']}  "
            f"{game['result']:<7}  {game['reason']}, {game['plies']} plies, {clocks}")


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
        move = replay.find(text)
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

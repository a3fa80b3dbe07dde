"""A game under the referee: the clock, the moves judged by the rules, the
PVs checked, and the workers that play the games of a match each in a
process of its own; the openings they start from."""

import ctypes
import random
import re
import signal
import tempfile
import traceback
from collections import Counter

from players import UciPlayer, start_player
from varlento.channel import Forfeit
from varlento.rules import START_FEN, UCI_MOVE, Record

try:
    _LIBC = ctypes.CDLL("libc.so.6")
except OSError:
    _LIBC = None
PR_SET_PDEATHSIG = 1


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
        raw = (tuple(pos.board), pos.turn, pos.castling, pos.ep)
        if raw not in cache:
            legal = pos.legal_moves()
            cache[raw] = ({pos.uci(m): m for m in legal}, pos.key(legal), pos.in_check() if not legal else False)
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
        move = record.find(text)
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
            move = record.find(text)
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
# Openings.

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
                record.push(record.find(choice))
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

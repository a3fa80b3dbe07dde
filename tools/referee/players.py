"""The referee's players: a UCI or an xboard engine on a Channel, with the
timeouts of the match and the oddities noticed in its conduct."""

import re
import time

from varlento.channel import Channel, Forfeit
from varlento.rules import LETTERS, SQUARES, START_FEN, Position, square_name


class Reply:
    """An engine's answer to go: the move as written, its time and search report."""

    def __init__(self, token, elapsed, infos):
        self.token, self.elapsed, self.infos = token, elapsed, infos


class Player:
    """An engine process with its label, timeouts and the oddities seen in its conduct."""

    def __init__(self, setup, cwd, settings):
        self.label, self.settings = setup["label"], settings
        self.channel = Channel(setup["argv"], cwd)
        self.warnings = []

    def close(self, polite=True):
        self.channel.close(polite)


class UciPlayer(Player):
    protocol = "uci"

    def __init__(self, setup, cwd, settings):
        super().__init__(setup, cwd, settings)
        self.channel.send("uci")
        lines = self.expect(lambda line: line == "uciok", settings["start_s"], "uciok")
        advertised = {}
        for line in lines:
            found = re.match(r"^option\s+name\s+(.*?)\s+type\s", line)
            if found:
                advertised[found.group(1).lower()] = found.group(1)
        for name, value, explicit in setup["options"]:
            if name.lower() in advertised:
                self.channel.send(f"setoption name {advertised[name.lower()]} value {value}")
            elif explicit:
                self.warnings.append(f"{self.label} has no option {name}")
        self.sync()

    def expect(self, done, seconds, what):
        deadline = time.monotonic() + seconds
        lines = []
        while True:
            got = self.channel.read(deadline)
            if got is None:
                raise Forfeit("stall", f"no {what} within {seconds:g} s")
            lines.append(got[0])
            if done(got[0]):
                return lines

    def sync(self):
        self.channel.send("isready")
        self.expect(lambda line: line == "readyok", self.settings["ready_s"], "readyok")

    def new_game(self, fen, tc):
        self.channel.send("ucinewgame")
        self.sync()

    def think(self, fen, moves, clocks, tc, own_moves, wait_s):
        base = "position startpos" if fen == START_FEN else f"position fen {fen}"
        self.channel.send(base + (" moves " + " ".join(moves) if moves else ""))
        self.sync()
        go = f"go wtime {max(0, int(clocks[0]))} btime {max(0, int(clocks[1]))} winc {tc.inc} binc {tc.inc}"
        if tc.moves:
            go += f" movestogo {tc.moves_to_go(own_moves)}"
        self.channel.send(go)
        started = time.monotonic()
        infos = []
        while True:
            got = self.channel.read(started + wait_s)
            if got is None:
                self.stop()
                raise Forfeit("stall", f"no bestmove within {wait_s:.1f} s", wait_s * 1000)
            line, when = got
            words = line.split()
            if not words:
                continue
            if words[0] == "info":
                if "string" in words:  # free text to the end of the line
                    words = words[:words.index("string")]
                if "pv" in words or "score" in words:
                    infos.append(words)
            elif words[0] == "bestmove":
                return Reply(words[1] if len(words) > 1 else "", (when - started) * 1000, infos)

    def stop(self):
        try:
            self.channel.send("stop")
            deadline = time.monotonic() + 1
            while (got := self.channel.read(deadline)) and not got[0].startswith("bestmove"):
                pass
        except Forfeit:
            pass


XBOARD_MOVE = re.compile(r"^(?:move|my\s+move\s+is\s*:?)\s+(\S+)", re.IGNORECASE)
XBOARD_THINKING = re.compile(r"^\s*(\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)")


class XboardPlayer(Player):
    protocol = "xboard"

    def __init__(self, setup, cwd, settings):
        super().__init__(setup, cwd, settings)
        self.channel.send("xboard", "protover 2")
        features, deadline = {}, time.monotonic() + 2
        while (got := self.channel.read(deadline)) is not None:
            if not got[0].startswith("feature "):
                continue
            for name, value in re.findall(r'(\w+)=("[^"]*"|\S+)', got[0]):
                value = value.strip('"')
                if name == "option":
                    features.setdefault("options", []).append(value.split(" -")[0].strip())
                else:
                    features[name] = value
                wanted = name not in ("san", "sigint", "sigterm", "reuse")
                self.channel.send(("accepted " if wanted else "rejected ") + name)
                if name == "done":
                    deadline = time.monotonic() + (settings["start_s"] if value == "0" else 0)
        self.ping = features.get("ping") == "1"
        self.usermove = features.get("usermove") == "1"
        self.setboard = features.get("setboard") == "1"
        self.pings = 0
        for name, value, explicit in setup["options"]:
            if name.lower() == "hash" and features.get("memory") == "1":
                self.channel.send(f"memory {value}")
            elif name.lower() == "threads" and features.get("smp") == "1":
                self.channel.send(f"cores {value}")
            elif name in features.get("options", []):
                self.channel.send(f"option {name}={value}")
            elif explicit:
                self.warnings.append(f"{self.label} has no option {name}")
        self.sync()

    def sync(self):
        if not self.ping:
            return
        self.pings += 1
        self.channel.send(f"ping {self.pings}")
        deadline = time.monotonic() + self.settings["ready_s"]
        while True:
            got = self.channel.read(deadline)
            if got is None:
                raise Forfeit("stall", f"no pong within {self.settings['ready_s']:g} s")
            if got[0].split() == ["pong", str(self.pings)]:
                return

    def new_game(self, fen, tc):
        seconds = tc.base / 1000
        base = f"{int(seconds // 60)}:{int(seconds % 60):02d}"
        self.channel.send("new", "easy", "post", f"level {tc.moves} {base} {tc.inc / 1000:g}", "force")
        if fen != START_FEN:
            self.channel.send(*([f"setboard {fen}"] if self.setboard else self.edit_commands(fen)))
        self.given = 0
        self.sync()

    @staticmethod
    def edit_commands(fen):
        """The position in the old edit mode, for engines without setboard: a
        dummy white move first when Black is to move; castling rights follow
        from kings and rooks on their squares, and no en passant square."""
        pos = Position.from_fen(fen)
        commands = ["a2a3"] if pos.turn < 0 else []
        commands += ["edit", "#"]
        for colour in (1, -1):
            if colour < 0:
                commands.append("c")
            commands += [LETTERS[man * colour].upper() + square_name(square)
                         for square in SQUARES if (man := pos.board[square]) * colour > 0]
        return commands + ["."]

    def think(self, fen, moves, clocks, tc, own_moves, wait_s):
        us = self.turn_of(fen, moves)
        prefix = "usermove " if self.usermove else ""
        self.channel.send("force", *(prefix + move for move in moves[self.given:]),
                          f"time {max(0, int(clocks[us] // 10))}", f"otim {max(0, int(clocks[1 - us] // 10))}")
        self.sync()
        self.channel.send("go")
        started = time.monotonic()
        infos = []
        while True:
            got = self.channel.read(started + wait_s)
            if got is None:
                self.channel.send("?")
                raise Forfeit("stall", f"no move within {wait_s:.1f} s", wait_s * 1000)
            line, when = got
            found = XBOARD_MOVE.match(line)
            if found:
                self.given = len(moves) + 1
                token = found.group(1)
                if token.upper().replace("0", "O") in ("O-O", "O-O-O"):
                    # xboard takes castling written so; turned into the king's move here
                    rank = "1" if us == 0 else "8"
                    token = f"e{rank}{'g' if len(token) == 3 else 'c'}{rank}"
                    note = f"{self.label} writes castling as {found.group(1)}"
                    if note not in self.warnings:
                        self.warnings.append(note)
                return Reply(token, (when - started) * 1000, infos)
            if line.strip().lower() == "resign":
                raise Forfeit("resign", "resigns", (when - started) * 1000)
            if line.startswith("Illegal move"):
                raise Forfeit("crash", f"refused a legal move: {line}")
            thinking = XBOARD_THINKING.match(line)
            if thinking:
                depth, score = int(thinking.group(1)), int(thinking.group(2))
                infos.append(["info", "depth", str(depth), "score", "cp", str(score)])

    @staticmethod
    def turn_of(fen, moves):
        white_first = fen.split()[1] == "w"
        return (len(moves) % 2) if white_first else 1 - len(moves) % 2


def start_player(setup, cwd, settings):
    player_class = XboardPlayer if setup["protocol"] == "xboard" else UciPlayer
    return player_class(setup, cwd, settings)


def probe_protocol(argv, cwd):
    """uci when the engine answers uci with uciok within a few seconds, else xboard."""
    channel = Channel(argv, cwd)
    try:
        channel.send("uci")
        deadline = time.monotonic() + 5
        while (got := channel.read(deadline)) is not None:
            if got[0].strip() == "uciok":
                return "uci"
        return "xboard"
    except Forfeit:
        return "xboard"
    finally:
        channel.close(True)

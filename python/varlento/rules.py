"""The rules of chess, kept apart from the engine: a legal move generator of
its own (castling, Chess960 castling included, en passant, promotions, check,
mate, stalemate, threefold repetition, the fifty-move rule and dead material).

The referee judges games with it, and the integration tests check the
engine's moves against it, so that no check depends on another program.

A 0x88 board: square = 16 * rank + file, a1 = 0, h8 = 119; white men are
positive, black negative. A move is (from, to, promotion); castling is the
king taking its own rook, (king square, rook square, 0), in either mode, and
only its written form depends on the mode (`e1g1`, or `e1h1` in Chess960).
"""

import re
from collections import Counter

PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING = range(1, 7)
LETTERS = ".pnbrqk"
FILES = "abcdefgh"
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
SQUARES = [16 * rank + file for rank in range(8) for file in range(8)]
KNIGHT_STEPS = (33, 31, 18, 14, -14, -18, -31, -33)
KING_STEPS = (17, 16, 15, 1, -1, -15, -16, -17)
DIAGONAL = (17, 15, -15, -17)
STRAIGHT = (16, 1, -1, -16)
# Where king and rook end, by file: (king, rook) on the side of the rook.
CASTLED_FILES = {"king": (6, 5), "queen": (2, 3)}
UCI_MOVE = re.compile(r"^([a-h][1-8])([a-h][1-8])([qrbnQRBN]?)$")


def square_name(square):
    return FILES[square & 7] + str((square >> 4) + 1)


def parse_square(text):
    return (int(text[1]) - 1) * 16 + FILES.index(text[0])


def placement_fen(men):
    """The placement field of a FEN from {square 0..63 (a1 = 0): piece letter}."""
    rows = []
    for rank in range(7, -1, -1):
        row, empty = "", 0
        for file in range(8):
            man = men.get(rank * 8 + file)
            if man is None:
                empty += 1
                continue
            row += (str(empty) if empty else "") + man
            empty = 0
        rows.append(row + (str(empty) if empty else ""))
    return "/".join(rows)


def home_rank(colour):
    return 0 if colour > 0 else 112


class Position:
    """A position with its move generator; play() returns a new position.

    `castling` holds the squares of the rooks that may still castle, sorted.
    """

    __slots__ = ("board", "turn", "castling", "ep", "halfmove", "fullmove", "kings", "chess960")

    @classmethod
    def from_fen(cls, fen, chess960=False):
        """The position of a FEN. With chess960 the castling field is read as
        X-FEN (KQkq: the outermost rook on that side of the king) or
        Shredder-FEN (the rooks' files); without, a right stands only for a
        king on e1 (e8) and a rook in its corner, written KQkq or HAha."""
        fields = fen.split()
        if len(fields) < 4:
            raise ValueError(f"not a FEN: {fen!r}")
        pos = cls()
        pos.chess960 = chess960
        pos.board = [0] * 128
        pos.kings = [0, -1, -1]
        rows = fields[0].split("/")
        if len(rows) != 8:
            raise ValueError(f"not a FEN: {fen!r}")
        for rank, row in zip(range(7, -1, -1), rows):
            file = 0
            for char in row:
                if char.isdigit():
                    file += int(char)
                    continue
                kind = LETTERS.find(char.lower())
                if kind < 1 or file > 7:
                    raise ValueError(f"not a FEN: {fen!r}")
                colour = 1 if char.isupper() else -1
                pos.board[16 * rank + file] = kind * colour
                if kind == KING:
                    pos.kings[colour] = 16 * rank + file
                file += 1
            if file != 8:
                raise ValueError(f"not a FEN: {fen!r}")
        if -1 in pos.kings[1:] or fields[1] not in "wb":
            raise ValueError(f"not a FEN: {fen!r}")
        pos.turn = 1 if fields[1] == "w" else -1
        pos.castling = tuple(sorted({rook for char in fields[2] if (rook := pos.castling_rook(char)) is not None}))
        pos.ep = parse_square(fields[3]) if fields[3] != "-" else -1
        pos.halfmove = int(fields[4]) if len(fields) > 4 else 0
        pos.fullmove = int(fields[5]) if len(fields) > 5 else 1
        return pos

    def castling_rook(self, char):
        """The square of the rook a castling letter names, or None when the
        board cannot hold that right."""
        colour = 1 if char.isupper() else -1
        home, king = home_rank(colour), self.kings[colour]
        letter = char.lower()
        if king & 0x70 != home or letter not in "kq" + FILES:
            return None
        rook = ROOK * colour
        if letter in "kq":
            files = range(7, (king & 7), -1) if letter == "k" else range(0, king & 7)
            rooks = [home + f for f in files if self.board[home + f] == rook]
            square = rooks[0] if rooks else None
        else:
            square = home + FILES.index(letter)
            if self.board[square] != rook or square == king:
                square = None
        if square is not None and not self.chess960 and (king != home + 4 or square & 7 not in (0, 7)):
            return None
        return square

    def fen(self):
        rows = []
        for rank in range(7, -1, -1):
            row, empty = "", 0
            for file in range(8):
                man = self.board[16 * rank + file]
                if not man:
                    empty += 1
                    continue
                row += (str(empty) if empty else "") + (LETTERS[man].upper() if man > 0 else LETTERS[-man])
                empty = 0
            rows.append(row + (str(empty) if empty else ""))
        rights = "".join(self.castling_letter(rook) for rook in sorted(self.castling, key=lambda r: (r >> 4, -r)))
        ep = square_name(self.ep) if self.ep >= 0 and self.ep_capturable() else "-"
        return f"{'/'.join(rows)} {'w' if self.turn > 0 else 'b'} {rights or '-'} {ep} {self.halfmove} {self.fullmove}"

    def castling_letter(self, rook):
        """KQkq in standard chess, the rook's file (Shredder-FEN) in Chess960."""
        white = rook < 8
        if self.chess960:
            letter = FILES[rook & 7]
        else:
            letter = "k" if rook & 7 == 7 else "q"
        return letter.upper() if white else letter

    def ep_capturable(self):
        """A pawn of the side to move stands beside the pawn that just went two squares."""
        pawn = self.turn
        behind = self.ep - 16 * self.turn
        return any(not (square & 0x88) and self.board[square] == pawn for square in (behind - 1, behind + 1))

    def attacked(self, square, by, board=None):
        board = self.board if board is None else board
        if by > 0:
            for origin in (square - 15, square - 17):
                if not origin & 0x88 and board[origin] == PAWN:
                    return True
        else:
            for origin in (square + 15, square + 17):
                if not origin & 0x88 and board[origin] == -PAWN:
                    return True
        for step in KNIGHT_STEPS:
            origin = square + step
            if not origin & 0x88 and board[origin] == KNIGHT * by:
                return True
        for step in KING_STEPS:
            origin = square + step
            if not origin & 0x88 and board[origin] == KING * by:
                return True
        for steps, piece in ((DIAGONAL, BISHOP * by), (STRAIGHT, ROOK * by)):
            queen = QUEEN * by
            for step in steps:
                origin = square + step
                while not origin & 0x88:
                    man = board[origin]
                    if man:
                        if man == piece or man == queen:
                            return True
                        break
                    origin += step
        return False

    def in_check(self):
        return self.attacked(self.kings[self.turn], -self.turn)

    def is_castling(self, move):
        frm, to, _ = move
        return self.board[frm] == KING * self.turn and self.board[to] == ROOK * self.turn

    def castled_squares(self, king, rook):
        """(king's target, rook's target) of castling with that rook."""
        home = king & 0x70
        king_file, rook_file = CASTLED_FILES["king" if rook > king else "queen"]
        return home + king_file, home + rook_file

    def castling_moves(self):
        """Every square either piece crosses or lands on is empty but for the
        two themselves, and no square the king stands on, passes or lands on
        is attacked, judged without the two on the board."""
        us = self.turn
        king = self.kings[us]
        moves = []
        for rook in self.castling:
            if (rook & 0x70) != home_rank(us):
                continue
            king_to, rook_to = self.castled_squares(king, rook)
            span = range(min(king, rook, king_to, rook_to), max(king, rook, king_to, rook_to) + 1)
            if any(self.board[square] for square in span if square not in (king, rook)):
                continue
            board = self.board[:]
            board[king] = board[rook] = 0
            step = 1 if king_to >= king else -1
            if any(self.attacked(square, -us, board) for square in range(king, king_to + step, step)):
                continue
            moves.append((king, rook, 0))
        return moves

    def pseudo_moves(self):
        board, us = self.board, self.turn
        moves = []
        add = moves.append
        for square in SQUARES:
            man = board[square] * us
            if man <= 0:
                continue
            if man == PAWN:
                ahead = square + 16 * us
                last = (ahead >> 4) == (7 if us > 0 else 0)
                targets = []
                if not board[ahead]:
                    targets.append(ahead)
                    if (square >> 4) == (1 if us > 0 else 6) and not board[ahead + 16 * us]:
                        add((square, ahead + 16 * us, 0))
                for target in (ahead - 1, ahead + 1):
                    if not target & 0x88 and (board[target] * us < 0 or target == self.ep):
                        targets.append(target)
                for target in targets:
                    if last:
                        moves.extend((square, target, piece) for piece in (QUEEN, ROOK, BISHOP, KNIGHT))
                    else:
                        add((square, target, 0))
            elif man == KNIGHT or man == KING:
                for step in KNIGHT_STEPS if man == KNIGHT else KING_STEPS:
                    target = square + step
                    if not target & 0x88 and board[target] * us <= 0:
                        add((square, target, 0))
            else:
                steps = DIAGONAL if man == BISHOP else STRAIGHT if man == ROOK else DIAGONAL + STRAIGHT
                for step in steps:
                    target = square + step
                    while not target & 0x88:
                        victim = board[target] * us
                        if victim > 0:
                            break
                        add((square, target, 0))
                        if victim:
                            break
                        target += step
        return moves + self.castling_moves()

    def play(self, move):
        frm, to, promotion = move
        us = self.turn
        board = self.board[:]
        man, victim = board[frm], board[to]
        after = Position()
        after.chess960 = self.chess960
        after.kings = self.kings[:]
        after.ep = -1
        after.halfmove = self.halfmove + 1
        castling = self.castling
        if man == KING * us and victim == ROOK * us:
            king_to, rook_to = self.castled_squares(frm, to)
            board[frm] = board[to] = 0
            board[king_to], board[rook_to] = man, victim
            after.kings[us] = king_to
            victim = 0
        else:
            board[to] = promotion * us if promotion else man
            board[frm] = 0
            if man == PAWN * us:
                after.halfmove = 0
                if to == self.ep and not victim:
                    board[to - 16 * us] = 0
                elif abs(to - frm) == 32:
                    after.ep = (frm + to) // 2
            elif man == KING * us:
                after.kings[us] = to
        if man == KING * us:
            castling = tuple(rook for rook in castling if (rook & 0x70) != home_rank(us))
        after.castling = tuple(rook for rook in castling if rook not in (frm, to))
        if victim:
            after.halfmove = 0
        after.board = board
        after.turn = -us
        after.fullmove = self.fullmove + (us < 0)
        return after

    def legal_moves(self):
        us = self.turn
        legal = []
        for move in self.pseudo_moves():
            after = self.play(move)
            if not after.attacked(after.kings[us], -us):
                legal.append(move)
        return legal

    def uci(self, move):
        """The move as UCI writes it: castling as the king's move to its
        target, or in Chess960 as the king taking its own rook."""
        frm, to, promotion = move
        if not self.chess960 and self.is_castling(move):
            to = self.castled_squares(frm, to)[0]
        return square_name(frm) + square_name(to) + (LETTERS[promotion] if promotion else "")

    def key(self, legal):
        """What makes two positions the same for a repetition: the en passant
        square only counts when the capture is legal."""
        ep = self.ep if any(m[1] == self.ep and abs(self.board[m[0]]) == PAWN for m in legal) else -1
        return (tuple(self.board), self.turn, self.castling, ep)

    def dead(self):
        """Neither side can mate: no pawn, rook or queen, and at most one minor
        piece, or only bishops all on squares of one colour."""
        minors = []
        for square in SQUARES:
            kind = abs(self.board[square])
            if kind in (PAWN, ROOK, QUEEN):
                return False
            if kind in (KNIGHT, BISHOP):
                minors.append((kind, ((square >> 4) + square) & 1))
        return len(minors) <= 1 or (all(kind == BISHOP for kind, _ in minors) and len({c for _, c in minors}) == 1)

    def san(self, move, legal):
        frm, to, promotion = move
        kind = abs(self.board[frm])
        if self.is_castling(move):
            text = "O-O" if to > frm else "O-O-O"
        else:
            capture = bool(self.board[to]) or (kind == PAWN and (to & 7) != (frm & 7))
            if kind == PAWN:
                text = (FILES[frm & 7] + "x" if capture else "") + square_name(to)
                if promotion:
                    text += "=" + LETTERS[promotion].upper()
            else:
                rivals = [m[0] for m in legal if m[1] == to and m[0] != frm and abs(self.board[m[0]]) == kind
                          and not self.is_castling(m)]
                origin = ""
                if rivals:
                    if all((r & 7) != (frm & 7) for r in rivals):
                        origin = square_name(frm)[0]
                    elif all((r >> 4) != (frm >> 4) for r in rivals):
                        origin = square_name(frm)[1]
                    else:
                        origin = square_name(frm)
                text = LETTERS[kind].upper() + origin + ("x" if capture else "") + square_name(to)
        after = self.play(move)
        if after.in_check():
            text += "#" if not after.legal_moves() else "+"
        return text

    def legal_names(self):
        """{UCI text: move} of the legal moves."""
        return {self.uci(move): move for move in self.legal_moves()}


def find_move(pos, legal, text):
    """The legal move of pos written as `text` in UCI, or None."""
    for move in legal:
        if pos.uci(move) == text:
            return move
    return None


def perft(pos, depth):
    legal = pos.legal_moves()
    if depth == 1:
        return len(legal)
    return sum(perft(pos.play(move), depth - 1) for move in legal)


def after_command(command, chess960=False):
    """The Position a UCI `position` command sets up (`position startpos
    moves ...`, `position fen ... moves ...`, or the same without the word
    `position`); ValueError at a move that is not legal."""
    words = command.split()
    if words and words[0] == "position":
        words = words[1:]
    moves = words.index("moves") if "moves" in words else len(words)
    if words[:1] == ["startpos"]:
        fen = START_FEN
    elif words[:1] == ["fen"]:
        fen = " ".join(words[1:moves])
    else:
        raise ValueError(f"not a position command: {command!r}")
    pos = Position.from_fen(fen, chess960)
    for text in words[moves + 1:]:
        move = pos.legal_names().get(text)
        if move is None:
            raise ValueError(f"{text} is not legal in {pos.fen()}")
        pos = pos.play(move)
    return pos


def legal_after(command, chess960=False):
    """The legal moves, as UCI writes them, of the position a `position`
    command sets up."""
    return set(after_command(command, chess960).legal_names())


class Record:
    """The positions of a game so far, for repetitions and the end of the game."""

    def __init__(self, fen, chess960=False):
        self.pos = Position.from_fen(fen, chess960)
        self.seen = Counter()
        self.look()

    def look(self):
        self.legal = self.pos.legal_moves()
        self.seen[self.pos.key(self.legal)] += 1

    def find(self, text):
        """The legal move written as `text`, or None."""
        return find_move(self.pos, self.legal, text)

    def push(self, move):
        self.pos = self.pos.play(move)
        self.look()

    def outcome(self):
        """(result, kind, text) when the game is over by the rules, else None."""
        pos = self.pos
        if not self.legal:
            if pos.in_check():
                return ("0-1" if pos.turn > 0 else "1-0"), "checkmate", ("White" if pos.turn < 0 else "Black") + " mates"
            return "1/2-1/2", "stalemate", "stalemate"
        if pos.dead():
            return "1/2-1/2", "material", "insufficient material"
        if self.seen[pos.key(self.legal)] >= 3:
            return "1/2-1/2", "repetition", "threefold repetition"
        if pos.halfmove >= 100:
            return "1/2-1/2", "fifty", "fifty-move rule"
        return None


def load_openings(path):
    """(FEN, UCI moves) per line: a FEN or EPD line, or moves from the start."""
    openings = []
    with open(path) as lines:
        for number, line in enumerate(lines, 1):
            line = line.split("#")[0].strip()
            if not line:
                continue
            if "/" in line:
                fields = line.split(";")[0].split()
                fen = " ".join(fields[:4] + (fields[4:6] if len(fields) >= 6 and fields[4].isdigit() else ["0", "1"]))
                Position.from_fen(fen)
                openings.append((fen, []))
            else:
                record = Record(START_FEN)
                for text in line.split():
                    move = record.find(text)
                    if move is None:
                        raise ValueError(f"{path}:{number}: illegal move {text}")
                    record.push(move)
                openings.append((START_FEN, line.split()))
    return openings


# Positions whose game is over, or nearly, by each rule: (FEN, moves, kind or None).
OUTCOME_CASES = [
    ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", "stalemate"),
    ("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "", "checkmate"),
    ("8/8/4k3/8/8/2B5/4K3/8 w - - 0 1", "", "material"),
    ("8/8/4k3/8/3b4/2B5/4K3/8 w - - 0 1", "", "material"),
    ("8/8/4k3/8/2b5/2B5/4K3/8 w - - 0 1", "", None),
    ("8/8/4k3/8/3n4/2N5/4K3/8 w - - 0 1", "", None),
    ("8/8/4k3/8/8/2R5/4K3/8 w - - 100 80", "", "fifty"),
    (START_FEN, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1", None),
    (START_FEN, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", "repetition"),
]

// Questions asked of a Board without changing it: attacks, checks, castling,
// legality of a move, and draws.

#include <algorithm>

#include "board/Attacks.h"
#include "board/Board.h"
#include "board/MoveGen.h"

bool Board::isSquareAttacked(Colour c, Square s) const {
    if (s == NoSquare) return false;
    return isSquareAttackedThrough(c, s, occupied());
}

// Attacked by the colour opposite to c, with the men standing on `occ`.
bool Board::isSquareAttackedThrough(Colour c, Square s, Bitboard occ) const {
    const Colour o = c ^ 1;
    const Bitboard queens = pieces(o, Queen);
    if (bishopAttacks(s, occ) & (pieces(o, Bishop) | queens)) return true;
    if (rookAttacks(s, occ) & (pieces(o, Rook) | queens)) return true;
    if (knightAttacks(s) & pieces(o, Knight)) return true;
    if (pawnAttacks(c, s) & pieces(o, Pawn)) return true;
    return kingAttacks(s) & pieces(o, King);
}

bool Board::updateInCheck(Colour c) {
    inCheck = isSquareAttacked(c, kingSquare[c]);
    return inCheck;
}

bool Board::canCastle(Colour c, int side) const {
    if (hasCastled[c] || !(castleRights[c] & side) || inCheck) return false;
    const CastlingPath& path = castlingPath(c, side);
    const Bitboard occ = occupied();
    if (occ & path.mustBeEmpty) return false;
    // The king's squares are looked at with the rook lifted: a Chess960 rook
    // beside the king may be all that stands between its target and an
    // enemy on the rank.
    const Bitboard withoutRook = occ & ~squareBit(path.rookFrom);
    for (Bitboard walk = path.kingPath; walk;)
        if (isSquareAttackedThrough(c, popLowest(walk), withoutRook)) return false;
    return true;
}

// Would the king of `own` on k be attacked with the occupancy occAfter? Men
// on the squares of `gone` have been captured and attack nothing.
bool Board::attackedAfter(Square k, Colour own, Bitboard occAfter, Bitboard gone) const {
    const Colour o = own ^ 1;
    const Bitboard alive = ~gone;
    const Bitboard queens = pieces(o, Queen);
    if (bishopAttacks(k, occAfter) & (pieces(o, Bishop) | queens) & alive) return true;
    if (rookAttacks(k, occAfter) & (pieces(o, Rook) | queens) & alive) return true;
    if (knightAttacks(k) & pieces(o, Knight) & alive) return true;
    if (pawnAttacks(own, k) & pieces(o, Pawn) & alive) return true;
    return kingAttacks(k) & pieces(o, King);
}

bool Board::givesCheck(const Move& m) const {
    const Colour us = sideToMove, them = us ^ 1;
    const Square k = kingSquare[them];
    if (k == NoSquare) return false;
    const Piece mover = mailbox[m.from];
    const Bitboard fromBit = squareBit(m.from), toBit = squareBit(m.to), kingBit = squareBit(k);
    Bitboard occ = (occupied() & ~fromBit) | toBit;

    // Castling and en passant move or remove a second man: count every
    // attacker on the board as it will stand.
    const int castlingSide = pieceTypeOf[mover] == King ? castlingSideOf(us, m.to) : 0;
    if (castlingSide || isEnPassantCapture(m)) {
        Bitboard men[6];
        for (int type = Pawn; type <= King; ++type) men[type] = pieces(us, type) & ~fromBit;
        if (castlingSide) {
            const CastlingPath& path = castlingPath(us, castlingSide);
            const Bitboard rookTo = squareBit(path.rookTo);
            occ = (occupied() & ~fromBit & ~squareBit(path.rookFrom)) | squareBit(path.kingTo) | rookTo;
            men[King] |= squareBit(path.kingTo);
            men[Rook] = (men[Rook] & ~squareBit(path.rookFrom)) | rookTo;
        } else {
            men[Pawn] |= toBit;
            occ &= ~squareBit(epSquare);
        }
        return (bishopAttacks(k, occ) & (men[Bishop] | men[Queen])) ||
               (rookAttacks(k, occ) & (men[Rook] | men[Queen])) || (knightAttacks(k) & men[Knight]) ||
               (pawnAttacks(them, k) & men[Pawn]);
    }

    // Direct check by the man on its new square.
    switch (pieceTypeOf[m.promotion != Empty ? m.promotion : mover]) {
        case Pawn: if (pawnAttacks(us, m.to) & kingBit) return true; break;
        case Knight: if (knightAttacks(m.to) & kingBit) return true; break;
        case Bishop: if (bishopAttacks(m.to, occ) & kingBit) return true; break;
        case Rook: if (rookAttacks(m.to, occ) & kingBit) return true; break;
        case Queen: if (queenAttacks(m.to, occ) & kingBit) return true; break;
        default: break;
    }

    // Discovered check: the man leaves a line to the king that an own slider stands behind.
    const Bitboard line = lineMask[k][m.from];
    if (!line || (line & toBit)) return false;
    const Bitboard queens = pieces(us, Queen) & ~fromBit;
    if (line & (diagonalLine[k] | antiDiagonalLine[k]))
        return bishopAttacks(k, occ) & (pieces(us, Bishop) | queens) & ~fromBit;
    return rookAttacks(k, occ) & (pieces(us, Rook) | queens) & ~fromBit;
}

// A man standing on a direct square, or leaving an uncovering square off its
// line to the king, checks. The enemy king's own rays are taken through the
// men as they stand: a man that leaves a square between the king and its
// target along that same line would be checking already, which the side to
// move never is.
CheckSquares Board::checkSquares() const {
    const Colour us = sideToMove, them = us ^ 1;
    CheckSquares cs{};
    const Square k = kingSquare[them];
    cs.king = k;
    if (k == NoSquare) return cs;
    const Bitboard occ = occupied();
    const Bitboard diagonals = bishopAttacks(k, occ), lines = rookAttacks(k, occ);
    cs.direct[Pawn] = pawnAttacks(them, k);
    cs.direct[Knight] = knightAttacks(k);
    cs.direct[Bishop] = diagonals;
    cs.direct[Rook] = lines;
    cs.direct[Queen] = diagonals | lines;
    cs.uncovering = loneBlockers(k, us, us);
    return cs;
}

bool Board::givesCheck(const Move& m, const CheckSquares& cs) const {
    if (cs.king == NoSquare) return false;
    const int type = pieceTypeOf[mailbox[m.from]];
    if (m.promotion != Empty || (type == King && castlingSideOf(sideToMove, m.to)) || isEnPassantCapture(m))
        return givesCheck(m);
    if (cs.direct[type] & squareBit(m.to)) return true;
    return (cs.uncovering & squareBit(m.from)) && !(lineMask[cs.king][m.from] & squareBit(m.to));
}

Bitboard Board::pinnedPieces(Colour c) const {
    const Square k = kingSquare[c];
    return k == NoSquare ? 0 : loneBlockers(k, c ^ 1, c);
}

// The men of colour `blocker` that stand alone between square k and a slider
// of colour `sniper` that would attack k along that line.
Bitboard Board::loneBlockers(Square k, Colour sniper, Colour blocker) const {
    const Bitboard queens = pieces(sniper, Queen);
    Bitboard snipers = (rookAttacks(k, 0) & (pieces(sniper, Rook) | queens)) |
                       (bishopAttacks(k, 0) & (pieces(sniper, Bishop) | queens));
    const Bitboard occ = occupied();
    Bitboard blockers = 0;
    while (snipers) {
        const Bitboard between = betweenMask[k][popLowest(snipers)] & occ;
        if (between && !(between & (between - 1))) blockers |= between & colourBitboards[blocker];
    }
    return blockers;
}

bool Board::isLegal(const Move& m) const { return isLegalWith(m, inCheck); }

bool Board::isLegalWith(const Move& m, bool checked) const {
    if (m.kind == KindCastling) return true;
    const Piece p = mailbox[m.from];
    const Colour c = pieceColourOf[p];
    Bitboard gone = squareBit(m.to);
    Bitboard occAfter = (occupied() & ~squareBit(m.from)) | squareBit(m.to);
    if (isEnPassantCapture(m)) {
        occAfter &= ~squareBit(epSquare);
        gone |= squareBit(epSquare);
    }
    const Square k = pieceTypeOf[p] == King ? m.to : kingSquare[c];
    if (k == NoSquare) return true;
    // Out of check, a man that shares no line with its king cannot expose it.
    if (!checked && k == kingSquare[c] && !(gone & squareBit(epSquare)) &&
        !((fileLine[k] | rankLine[k] | diagonalLine[k] | antiDiagonalLine[k]) & squareBit(m.from)))
        return true;
    return !attackedAfter(k, c, occAfter, gone);
}

int Board::generateLegal(Move* out) const {
    const Colour us = sideToMove;
    const bool checked = isSquareAttacked(us, kingSquare[us]);
    const int n = generateAll(*this, out, us);
    int legal = 0;
    for (int i = 0; i < n; ++i)
        if (isLegalWith(out[i], checked)) out[legal++] = out[i];
    return legal;
}

// Perft's last ply: the legal moves counted by their target squares, with
// the checkers and the pinned men found once and no move made or tested one
// by one, but for the king's steps and en passant.
int Board::countLegalMoves() const {
    const Colour us = sideToMove, them = us ^ 1;
    const Square k = kingSquare[us];
    if (k == NoSquare) {
        Move moves[MaxMoves];
        return generateLegal(moves);
    }
    const Bitboard occ = occupied(), own = colourBitboards[us], opp = colourBitboards[them];
    const Bitboard enemyQueens = pieces(them, Queen);
    const Bitboard checkers = (bishopAttacks(k, occ) & (pieces(them, Bishop) | enemyQueens)) |
                              (rookAttacks(k, occ) & (pieces(them, Rook) | enemyQueens)) |
                              (knightAttacks(k) & pieces(them, Knight)) | (pawnAttacks(us, k) & pieces(them, Pawn));

    // The king steps to squares that no enemy attacks once it has left its own.
    int count = 0;
    const Bitboard withoutKing = occ & ~squareBit(k);
    for (Bitboard steps = kingAttacks(k) & ~own; steps;) {
        const Square to = popLowest(steps);
        count += !attackedAfter(to, us, withoutKing | squareBit(to), squareBit(to));
    }
    if (checkers & (checkers - 1)) return count;  // a double check leaves the king alone to move

    // Out of check every square not the side's own is a target; in check,
    // only the checker and the squares between it and the king. A pinned man
    // keeps to the line through its king and itself.
    const Bitboard targets = ~own & (checkers ? checkers | betweenMask[k][lowestSquare(checkers)] : ~Bitboard(0));
    const Bitboard pinned = loneBlockers(k, them, us);
    auto lineOf = [&](Square from) { return pinned & squareBit(from) ? lineMask[k][from] : ~Bitboard(0); };
    for (Bitboard men = pieces(us, Knight) & ~pinned; men;) count += popCount(knightAttacks(popLowest(men)) & targets);
    const Bitboard diagonalMen = pieces(us, Bishop) | pieces(us, Queen);
    const Bitboard straightMen = pieces(us, Rook) | pieces(us, Queen);
    for (Bitboard men = diagonalMen; men;) {
        const Square from = popLowest(men);
        count += popCount(bishopAttacks(from, occ) & targets & lineOf(from));
    }
    for (Bitboard men = straightMen; men;) {
        const Square from = popLowest(men);
        count += popCount(rookAttacks(from, occ) & targets & lineOf(from));
    }

    // Pawns, the free ones all at once and each pinned one on its own line; a
    // move onto the last rank counts once for each of the four promotions.
    const Bitboard empty = ~occ;
    const Bitboard doubleStepRank = us == White ? rankMask[2] : rankMask[5];
    auto pawnMoves = [&](Bitboard pawns, Bitboard allowed) {
        const Bitboard single = (us == White ? pawns << 8 : pawns >> 8) & empty;
        const Bitboard twice = (us == White ? (single & doubleStepRank) << 8 : (single & doubleStepRank) >> 8) & empty;
        const Bitboard west = us == White ? (pawns & ~FileA) << 7 : (pawns & ~FileA) >> 9;
        const Bitboard east = us == White ? (pawns & ~FileH) << 9 : (pawns & ~FileH) >> 7;
        const Bitboard last = lastRank[us];
        int n = popCount(twice & allowed);
        for (Bitboard reached : {single & allowed, west & opp & allowed, east & opp & allowed})
            n += popCount(reached & ~last) + 4 * popCount(reached & last);
        return n;
    };
    const Bitboard pawns = pieces(us, Pawn);
    count += pawnMoves(pawns & ~pinned, targets);
    for (Bitboard men = pawns & pinned; men;) {
        const Square from = popLowest(men);
        count += pawnMoves(squareBit(from), targets & lineMask[k][from]);
    }
    // En passant removes a second man: each capture takes the full test.
    if (epSquare != NoSquare)
        for (Bitboard takers = pawns & pawnAttacks(them, epTargetSquare()); takers;)
            count += isLegalWith(Move{popLowest(takers), epTargetSquare(), Empty, 0, KindUnscored}, checkers != 0);

    if (!checkers)
        for (int side : {KingSide, QueenSide}) count += canCastle(us, side);
    return count;
}

bool Board::isValidMove(const Move& m) const {
    if (m.from >= 64 || m.to >= 64 || m.from == m.to) return false;
    const Piece p = mailbox[m.from];
    if (p == Empty || pieceColourOf[p] != sideToMove) return false;
    const Colour c = sideToMove;
    const int type = pieceTypeOf[p];
    // Castling first: in Chess960 its move lands on the own rook.
    if (type == King)
        if (const int side = castlingSideOf(c, m.to)) return m.promotion == Empty && canCastle(c, side);
    if (mailbox[m.to] != Empty && pieceColourOf[mailbox[m.to]] == c) return false;

    const bool fromSeventh = type == Pawn && (squareBit(m.from) & seventhRank[c]);
    if (fromSeventh) {
        if (m.promotion >= Empty || pieceColourOf[m.promotion] != c) return false;
        const int promotedType = pieceTypeOf[m.promotion];
        if (promotedType == Pawn || promotedType == King) return false;
    } else if (m.promotion != Empty) {
        return false;
    }

    const Bitboard target = squareBit(m.to);
    const Bitboard occ = occupied();
    switch (type) {
        case Pawn: {
            if (fileOf(m.from) == fileOf(m.to)) {
                if (mailbox[m.to] != Empty) return false;
                Square single = c == White ? m.from + 8 : m.from - 8;
                bool onStartRank = rankOf(m.from) == (c == White ? 1 : 6);
                bool reachable = m.to == single ||
                                 (onStartRank && m.to == (c == White ? m.from + 16 : m.from - 16) &&
                                  mailbox[single] == Empty);
                if (!reachable) return false;
            } else {
                if (!(pawnAttacks(c, m.from) & target)) return false;
                if (mailbox[m.to] == Empty && m.to != epTargetSquare()) return false;
            }
            break;
        }
        case Knight:
            if (!(knightAttacks(m.from) & target)) return false;
            break;
        case Bishop:
            if (!(bishopAttacks(m.from, occ) & target)) return false;
            break;
        case Rook:
            if (!(rookAttacks(m.from, occ) & target)) return false;
            break;
        case Queen:
            if (!(queenAttacks(m.from, occ) & target)) return false;
            break;
        case King:
            if (!(kingAttacks(m.from) & target)) return false;
            break;
        default:
            return false;
    }
    Move asGenerated = m;
    asGenerated.kind = KindUnscored;
    return isLegal(asGenerated);
}

bool Board::isRepetition() const {
    const int reach = std::min(fiftyCounter, std::min(historyPly, KeyHistorySize - 1));
    for (int i = 4; i <= reach; i += 2)
        if (keyAt(i) == key) return true;
    return false;
}

// The fifty-move rule draws only a game that the hundredth half-move did
// not end: a checkmate given on it stands.
bool Board::isDraw() const {
    if (isRepetition()) return true;
    if (hasInsufficientMaterial()) return true;
    return fiftyCounter >= 100 && !isCheckmate();
}

// Found afresh, not from inCheck: the draw test runs before a node knows it.
bool Board::isCheckmate() const {
    const Colour us = sideToMove;
    if (kingSquare[us] == NoSquare || !isSquareAttacked(us, kingSquare[us])) return false;
    Move evasions[MaxMoves];
    const int n = generateEvasions(*this, evasions, us);
    for (int i = 0; i < n; ++i)
        if (isLegalWith(evasions[i], true)) return false;
    return true;
}

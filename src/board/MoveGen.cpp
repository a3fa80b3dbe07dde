#include "board/MoveGen.h"

#include "board/Attacks.h"
#include "board/Board.h"

namespace {

inline Move* add(Move* out, Square from, Square to, int kind = KindUnscored) {
    *out++ = Move{from, to, Empty, 0, kind};
    return out;
}

// A promoting pawn becomes queen, knight, rook, bishop, in that order.
inline Move* addPromotions(Move* out, Colour c, Square from, Square to, int kind) {
    for (int type : {Queen, Knight, Rook, Bishop}) *out++ = Move{from, to, pieceOf(c, type), 0, kind};
    return out;
}

// The squares from which a pawn of colour c attacks one of `targets`.
inline Bitboard pawnAttackersOf(Colour c, Bitboard targets) {
    return c == White ? ((targets & ~FileA) >> 9) | ((targets & ~FileH) >> 7)
                      : ((targets & ~FileH) << 9) | ((targets & ~FileA) << 7);
}

Move* pawnCaptures(const Board& b, Move* out, Colour c, Bitboard targets) {
    if (b.epSquare != NoSquare) targets |= squareBit(c == White ? b.epSquare + 8 : b.epSquare - 8);
    for (Bitboard pawns = b.pieces(c, Pawn) & pawnAttackersOf(c, targets); pawns;) {
        Square from = popLowest(pawns);
        bool promotes = squareBit(from) & seventhRank[c];
        for (Bitboard hits = pawnAttacks(c, from) & targets; hits;) {
            Square to = popLowest(hits);
            out = promotes ? addPromotions(out, c, from, to, KindCapturePromotion) : add(out, from, to);
        }
    }
    return out;
}

// The push targets of a pawn on `from`: the single step when it is empty and
// the double step from the starting rank when both squares are empty.
inline Bitboard pushTargets(Colour c, Square from, Bitboard empty) {
    Bitboard single = pawnPush(c, from) & empty;
    if (!single) return 0;
    Bitboard startRank = c == White ? rankMask[1] : rankMask[6];
    if (!(squareBit(from) & startRank)) return single;
    return single | (pawnPush(c, lowestSquare(single)) & empty);
}

Move* pawnPushes(const Board& b, Move* out, Colour c, Bitboard targets) {
    const Bitboard empty = ~b.occupied();
    for (Bitboard pawns = b.pieces(c, Pawn); pawns;) {
        Square from = popLowest(pawns);
        bool promotes = squareBit(from) & seventhRank[c];
        for (Bitboard pushes = pushTargets(c, from, empty) & targets; pushes;) {
            Square to = popLowest(pushes);
            out = promotes ? addPromotions(out, c, from, to, KindPromotion) : add(out, from, to);
        }
    }
    return out;
}

template <int Type>
Bitboard pieceTargets(Square from, Bitboard occ) {
    if constexpr (Type == Knight) return knightAttacks(from);
    if constexpr (Type == Bishop) return bishopAttacks(from, occ);
    if constexpr (Type == Rook) return rookAttacks(from, occ);
    if constexpr (Type == Queen) return queenAttacks(from, occ);
    if constexpr (Type == King) return kingAttacks(from);
}

inline Bitboard pieceTargets(int type, Square from, Bitboard occ) {
    switch (type) {
        case Knight: return pieceTargets<Knight>(from, occ);
        case Bishop: return pieceTargets<Bishop>(from, occ);
        case Rook: return pieceTargets<Rook>(from, occ);
        case Queen: return pieceTargets<Queen>(from, occ);
        default: return pieceTargets<King>(from, occ);
    }
}

template <int Type>
Move* pieceMoves(const Board& b, Move* out, Colour c, Bitboard targets, Bitboard movers) {
    const Bitboard occ = b.occupied();
    for (Bitboard men = b.pieces(c, Type) & movers; men;) {
        Square from = popLowest(men);
        for (Bitboard to = pieceTargets<Type>(from, occ) & targets; to;) out = add(out, from, popLowest(to));
    }
    return out;
}

Move* knightToQueenMoves(const Board& b, Move* out, Colour c, Bitboard targets) {
    out = pieceMoves<Knight>(b, out, c, targets, ~Bitboard(0));
    out = pieceMoves<Bishop>(b, out, c, targets, ~Bitboard(0));
    out = pieceMoves<Rook>(b, out, c, targets, ~Bitboard(0));
    return pieceMoves<Queen>(b, out, c, targets, ~Bitboard(0));
}

// Out of line: castling is rare, and the generators it would swell run at every node.
[[gnu::noinline]] Move* castlings(const Board& b, Move* out, Colour c) {
    for (int side : {KingSide, QueenSide})
        if (b.canCastle(c, side)) {
            const CastlingPath& path = b.castlingPath(c, side);
            out = add(out, path.kingFrom, path.moveTo, KindCastling);
        }
    return out;
}

}  // namespace

int generateCaptures(const Board& b, Move* out, Colour c) {
    Move* const start = out;
    const Bitboard opp = b.colourBitboards[c ^ 1];
    out = pawnCaptures(b, out, c, opp);
    out = knightToQueenMoves(b, out, c, opp);
    out = pieceMoves<King>(b, out, c, opp, ~Bitboard(0));
    return int(out - start);
}

int generateQuiets(const Board& b, Move* out, Colour c) {
    Move* const start = out;
    const Bitboard empty = ~b.occupied();
    out = pawnPushes(b, out, c, empty);
    out = knightToQueenMoves(b, out, c, empty);
    out = pieceMoves<King>(b, out, c, empty, ~Bitboard(0));
    out = castlings(b, out, c);
    return int(out - start);
}

int generateEvasions(const Board& b, Move* out, Colour c) {
    Move* const start = out;
    const Square k = b.kingSquare[c];
    if (k == NoSquare) return 0;
    const Colour o = c ^ 1;
    const Bitboard occ = b.occupied();
    const Bitboard empty = ~occ;
    const Bitboard opp = b.colourBitboards[o];
    const Bitboard enemyQueens = b.pieces(o, Queen);
    const Bitboard diagonalSliders = b.pieces(o, Bishop) | enemyQueens;
    const Bitboard straightSliders = b.pieces(o, Rook) | enemyQueens;

    // Block-or-capture squares: each checking line in full (checker, the
    // squares between, and beyond the king up to the first man), the checking
    // knights and pawns.
    Bitboard d = 0;
    const Bitboard diagonals = bishopAttacks(k, occ), straights = rookAttacks(k, occ);
    for (Bitboard line : {diagonals & diagonalLine[k], diagonals & antiDiagonalLine[k]})
        if (line & diagonalSliders) d |= line;
    for (Bitboard line : {straights & fileLine[k], straights & rankLine[k]})
        if (line & straightSliders) d |= line;
    d |= knightAttacks(k) & b.pieces(o, Knight);
    d |= pawnAttacks(c, k) & b.pieces(o, Pawn);

    out = pawnCaptures(b, out, c, opp & d);
    out = pawnPushes(b, out, c, empty & d);
    out = knightToQueenMoves(b, out, c, (empty | opp) & d);
    out = pieceMoves<King>(b, out, c, empty | opp, ~Bitboard(0));
    return int(out - start);
}

int generateAll(const Board& b, Move* out, Colour c) {
    Move* const start = out;
    const Bitboard empty = ~b.occupied();
    const Bitboard opp = b.colourBitboards[c ^ 1];
    out = pawnCaptures(b, out, c, opp);
    out = pawnPushes(b, out, c, empty);
    out = knightToQueenMoves(b, out, c, empty | opp);
    out = pieceMoves<King>(b, out, c, empty | opp, ~Bitboard(0));
    out = castlings(b, out, c);
    return int(out - start);
}

int generateQuietPromotions(const Board& b, Move* out, Colour c) {
    Move* const start = out;
    const Bitboard empty = ~b.occupied();
    for (Bitboard pawns = b.pieces(c, Pawn) & seventhRank[c]; pawns;) {
        Square from = popLowest(pawns);
        if (Bitboard to = pawnPush(c, from) & empty) out = addPromotions(out, c, from, lowestSquare(to), KindPromotion);
    }
    return int(out - start);
}

// Quiet moves that give check: direct checks, and discovered checks by an own
// man that stands alone between the enemy king and an own slider and steps
// off that line. A discovering man makes all its checking moves in one go, so
// no move is produced twice. Promotions are left to the promotion generator,
// and king moves that uncover a check are not produced.
int generateQuietChecks(const Board& b, Move* out, Colour c) {
    Move* const start = out;
    const Colour o = c ^ 1;
    const Square k = b.kingSquare[o];
    if (k == NoSquare) return 0;
    const Bitboard occ = b.occupied();
    const Bitboard empty = ~occ;
    const Bitboard own = b.colourBitboards[c];
    const Bitboard notLastRank = ~lastRank[c];
    const Bitboard ownQueens = b.pieces(c, Queen);
    const Bitboard ownDiagonalSliders = b.pieces(c, Bishop) | ownQueens;
    const Bitboard ownStraightSliders = b.pieces(c, Rook) | ownQueens;

    const Bitboard B = bishopAttacks(k, occ), R = rookAttacks(k, occ), N = knightAttacks(k);
    const Bitboard P = pawnAttacks(o, k);

    // Each candidate blocker is the first man seen from the king; it
    // discovers when, with it lifted, the king sees an own slider of that kind.
    Bitboard discoverers = 0;
    for (Bitboard candidates = (B | R) & own & ~b.pieces(c, King); candidates;) {
        Square s = popLowest(candidates);
        Bitboard lifted = occ & ~squareBit(s);
        bool diagonal = squareBit(s) & B;
        Bitboard revealed = diagonal ? bishopAttacks(k, lifted) & ownDiagonalSliders & ~B
                                     : rookAttacks(k, lifted) & ownStraightSliders & ~R;
        if (!revealed) continue;
        discoverers |= squareBit(s);
        Bitboard line = (diagonal ? (squareBit(s) & diagonalLine[k] ? diagonalLine[k] : antiDiagonalLine[k])
                                  : (squareBit(s) & fileLine[k] ? fileLine[k] : rankLine[k]));
        int type = pieceTypeOf[b.mailbox[s]];
        Bitboard targets = type == Pawn ? pushTargets(c, s, empty) & (~line | P) & notLastRank
                                        : pieceTargets(type, s, occ) & empty;
        for (; targets;) out = add(out, s, popLowest(targets));
    }

    // Direct checks by the men that do not discover.
    for (Bitboard pawns = b.pieces(c, Pawn) & ~discoverers; pawns;) {
        Square from = popLowest(pawns);
        for (Bitboard to = pushTargets(c, from, empty) & P & notLastRank; to;) out = add(out, from, popLowest(to));
    }
    const Bitboard others = ~discoverers;
    out = pieceMoves<Knight>(b, out, c, empty & N, others);
    out = pieceMoves<Bishop>(b, out, c, empty & B, others);
    out = pieceMoves<Rook>(b, out, c, empty & R, others);
    out = pieceMoves<Queen>(b, out, c, empty & (B | R), others);

    // Castling that checks with the rook on its new square.
    for (int side : {KingSide, QueenSide}) {
        if (!b.canCastle(c, side)) continue;
        const CastlingPath& path = b.castlingPath(c, side);
        const Bitboard after = (occ & ~squareBit(path.kingFrom) & ~squareBit(path.rookFrom)) | squareBit(path.kingTo) |
                               squareBit(path.rookTo);
        if (rookAttacks(path.rookTo, after) & squareBit(k)) out = add(out, path.kingFrom, path.moveTo, KindCastling);
    }
    return int(out - start);
}

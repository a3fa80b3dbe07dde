// Making and unmaking moves: every incremental member of the Board is kept
// up to date here, and unmaking restores the keys, rights and counters by
// copying them back from the undo record.

#include <algorithm>

#include "board/Board.h"
#include "board/Keys.h"

namespace {

struct CastlingRookMove {
    Square kingFrom, kingTo, rookFrom, rookTo;
};
// Indexed [colour][side - 1].
constexpr CastlingRookMove castlingMoves[2][2] = {
    {{4, 6, 7, 5}, {4, 2, 0, 3}},
    {{60, 62, 63, 61}, {60, 58, 56, 59}},
};

inline int clampPhase(int phase) { return std::clamp(phase, 0, 32); }

}  // namespace

void Board::makeMove(const Move& m, UndoRecord& u) {
    using namespace zobrist;
    const Colour us = sideToMove, them = us ^ 1;
    const Piece p = mailbox[m.from];
    const Piece x = mailbox[m.to];
    const int oldEp = epSquare;

    u.from = m.from;
    u.to = m.to;
    u.key = key;
    u.pawnKey = pawnKey;
    u.epSquare = oldEp;
    u.castleRights[White] = castleRights[White];
    u.castleRights[Black] = castleRights[Black];
    u.movingPiece = p;
    u.inCheck = inCheck;
    u.phase = phase;
    u.fiftyCounter = fiftyCounter;
    u.whiteCastledShort = u.whiteCastledLong = u.blackCastledShort = u.blackCastledLong = 0;

    if (x != Empty) {
        removePiece(x, m.to);
        key ^= pieceSquare[x][m.to];
        u.didCapture = 1;
        u.capturedPiece = x;
        u.capturedSquare = m.to;
    } else {
        u.didCapture = 0;
        u.capturedPiece = Empty;
        u.capturedSquare = NoSquare;
    }

    // The mover lifts off and lands, as the promoted piece when it promotes.
    if (m.promotion == Empty) {
        shiftPiece(p, m.from, m.to);
        key ^= pieceSquare[p][m.from] ^ pieceSquare[p][m.to];
        u.didPromote = 0;
    } else {
        removePiece(p, m.from);
        putPiece(m.promotion, m.to);
        key ^= pieceSquare[p][m.from] ^ pieceSquare[m.promotion][m.to];
        u.didPromote = 1;
    }

    // Castling rights, and the rook's half of a castling move. Once both
    // sides have lost their rights there is nothing left to update.
    bool castled = false;
    if (const int oldRights = castlingKeyIndex()) {
        if (!hasCastled[us] && castleRights[us]) {
            if (p == pieceOf(us, King)) {
                for (int s = 0; s < 2; ++s) {
                    const CastlingRookMove& cm = castlingMoves[us][s];
                    if (m.from == cm.kingFrom && m.to == cm.kingTo) {
                        Piece rook = pieceOf(us, Rook);
                        shiftPiece(rook, cm.rookFrom, cm.rookTo);
                        key ^= pieceSquare[rook][cm.rookFrom] ^ pieceSquare[rook][cm.rookTo];
                        (us == White ? (s == 0 ? u.whiteCastledShort : u.whiteCastledLong)
                                     : (s == 0 ? u.blackCastledShort : u.blackCastledLong)) = 1;
                        hasCastled[us] = 1;
                        castled = true;
                    }
                }
                castleRights[us] = 0;
            } else if (p == pieceOf(us, Rook)) {
                // A rook leaving its corner clears that side's castling right.
                Square home = us == White ? 0 : 56;
                if (m.from == home) castleRights[us] &= ~QueenSide;
                if (m.from == home + 7) castleRights[us] &= ~KingSide;
            }
        }
        if (!hasCastled[them] && castleRights[them] && x == pieceOf(them, Rook)) {
            Square home = them == White ? 0 : 56;
            if (m.to == home) castleRights[them] &= ~QueenSide;
            if (m.to == home + 7) castleRights[them] &= ~KingSide;
        }
        const int newRights = castlingKeyIndex();
        if (newRights != oldRights) key ^= castling[oldRights] ^ castling[newRights];
    }

    if (oldEp != NoSquare) key ^= enPassant[fileOf(oldEp)];

    if (p == pieceOf(us, Pawn)) {
        pawnKey ^= pieceSquare[p][m.from];
        if (oldEp != NoSquare && x == Empty && fileOf(m.to) != fileOf(m.from)) {
            Piece taken = pieceOf(them, Pawn);
            removePiece(taken, oldEp);
            key ^= pieceSquare[taken][oldEp];
            u.didCapture = 1;
            u.capturedPiece = taken;
            u.capturedSquare = oldEp;
        }
        if ((m.to ^ m.from) == 16) {
            epSquare = m.to;
            key ^= enPassant[fileOf(m.to)];
        } else {
            epSquare = NoSquare;
        }
    } else {
        epSquare = NoSquare;
    }

    if (u.didCapture || pieceTypeOf[p] == Pawn || castled)
        fiftyCounter = 0;
    else
        fiftyCounter += 1;

    if (u.capturedPiece != Empty) {
        if (pieceTypeOf[u.capturedPiece] == Pawn) pawnKey ^= pieceSquare[u.capturedPiece][u.capturedSquare];
        phase = clampPhase(phase + phaseWeight[pieceTypeOf[u.capturedPiece]]);
    }
    if (u.didPromote)
        phase = clampPhase(phase - phaseWeight[pieceTypeOf[m.promotion]]);
    else if (pieceTypeOf[p] == Pawn)
        pawnKey ^= pieceSquare[p][m.to];

    key ^= zobrist::side[us] ^ zobrist::side[them];
    sideToMove = them;
    moveCounter += 1;
    historyPly += 1;
    keyHistory[historyPly & (KeyHistorySize - 1)] = key;
}

void Board::unmakeMove(const UndoRecord& u) {
    if (u.didPromote) {
        removePiece(mailbox[u.to], u.to);
        putPiece(u.movingPiece, u.from);
    } else {
        shiftPiece(u.movingPiece, u.to, u.from);
    }
    fiftyCounter = u.fiftyCounter;
    phase = u.phase;
    inCheck = u.inCheck;
    if (u.didCapture) putPiece(u.capturedPiece, u.capturedSquare);

    const Colour mover = sideToMove ^ 1;
    int castledSide = u.whiteCastledShort || u.blackCastledShort ? 0 : u.whiteCastledLong || u.blackCastledLong ? 1 : -1;
    if (castledSide >= 0) {
        const CastlingRookMove& cm = castlingMoves[mover][castledSide];
        shiftPiece(pieceOf(mover, Rook), cm.rookTo, cm.rookFrom);
        hasCastled[mover] = 0;
    }

    moveCounter -= 1;
    historyPly -= 1;
    sideToMove = mover;
    castleRights[White] = u.castleRights[White];
    castleRights[Black] = u.castleRights[Black];
    epSquare = u.epSquare;
    key = u.key;
    pawnKey = u.pawnKey;
}

void Board::makeNullMove(UndoRecord& u) {
    u.key = key;
    u.pawnKey = pawnKey;
    u.castleRights[White] = castleRights[White];
    u.castleRights[Black] = castleRights[Black];
    u.epSquare = epSquare;
    u.fiftyCounter = fiftyCounter;
    u.phase = phase;
    u.whiteCastledShort = u.whiteCastledLong = u.blackCastledShort = u.blackCastledLong = 0;

    fiftyCounter += 1;
    if (epSquare != NoSquare) {
        key ^= zobrist::enPassant[fileOf(epSquare)];
        epSquare = NoSquare;
    }
    key ^= zobrist::side[sideToMove] ^ zobrist::side[sideToMove ^ 1];
    sideToMove ^= 1;
    moveCounter += 1;
    historyPly += 1;
    keyHistory[historyPly & (KeyHistorySize - 1)] = key;
}

void Board::unmakeNullMove(const UndoRecord& u) {
    castleRights[White] = u.castleRights[White];
    castleRights[Black] = u.castleRights[Black];
    epSquare = u.epSquare;
    fiftyCounter = u.fiftyCounter;
    phase = u.phase;
    key = u.key;
    pawnKey = u.pawnKey;
    moveCounter -= 1;
    historyPly -= 1;
    sideToMove ^= 1;
}

// Making and unmaking moves: every incremental member of the Board is kept
// up to date here, and unmaking restores the keys, rights and counters by
// copying them back from the undo record.

#include <algorithm>

#include "board/Board.h"
#include "board/Keys.h"

namespace {

inline int clampPhase(int phase) { return std::clamp(phase, 0, 32); }

}  // namespace

void Board::makeMove(Move m, UndoRecord& u) {
    using namespace zobrist;
    const Colour us = sideToMove, them = us ^ 1;
    const Square from = m.from, to = m.to;
    const Piece p = mailbox[from];
    const int type = pieceTypeOf[p];
    // A king that still has a right and moves onto its castling move's
    // target castles; in Chess960 that target holds its own rook.
    const int castlingSide = type == King && castleRights[us] ? castlingSideOf(us, to) : 0;
    const Piece captured = castlingSide ? Empty : mailbox[to];
    const uint64_t oldKey = key;
    const int oldEp = epSquare;
    const int oldFifty = fiftyCounter;

    // The record is written from these copies: the compiler cannot tell
    // that its stores leave the Board alone, and would read the Board again.
    u.key = oldKey;
    u.pawnKey = pawnKey;
    u.castleRights[White] = castleRights[White];
    u.castleRights[Black] = castleRights[Black];
    u.epSquare = oldEp;
    u.fiftyCounter = oldFifty;
    u.phase = phase;
    u.movingPiece = p;
    u.capturedPiece = captured;
    u.capturedSquare = captured == Empty ? NoSquare : to;

    uint64_t k = oldKey ^ side[us] ^ side[them];
    fiftyCounter = oldFifty + 1;
    if (captured != Empty) {
        removePiece(captured, to);
        k ^= pieceSquare[captured][to];
        if (pieceTypeOf[captured] == Pawn) pawnKey ^= pieceSquare[captured][to];
        phase = clampPhase(phase + phaseWeight[pieceTypeOf[captured]]);
        fiftyCounter = 0;
    }

    // The mover lifts off and lands, as the promoted piece when it promotes;
    // castling moves king and rook to their squares.
    const bool promotes = m.promotion != Empty;
    if (castlingSide) {
        const CastlingPath& path = castlingPath(us, castlingSide);
        const Piece r = pieceOf(us, Rook);
        castleMen(us, from, path.kingTo, path.rookFrom, path.rookTo);
        k ^= pieceSquare[p][from] ^ pieceSquare[p][path.kingTo] ^ pieceSquare[r][path.rookFrom] ^
             pieceSquare[r][path.rookTo];
        hasCastled[us] = 1;
        fiftyCounter = 0;
    } else if (!promotes) {
        shiftPiece(p, from, to);
        k ^= pieceSquare[p][from] ^ pieceSquare[p][to];
    } else {
        removePiece(p, from);
        putPiece(m.promotion, to);
        k ^= pieceSquare[p][from] ^ pieceSquare[m.promotion][to];
        phase = clampPhase(phase - phaseWeight[pieceTypeOf[m.promotion]]);
    }

    // Castling rights: a man leaving or entering the king's or a castling
    // rook's square gives up what depends on it. Once both sides have lost
    // their rights there is nothing left to update.
    if (const int oldRights = castlingKeyIndex()) {
        const int newRights = oldRights & ~(castlingRightsLost[from] | castlingRightsLost[to]);
        castleRights[White] = newRights >> 2;
        castleRights[Black] = newRights & 3;
        k ^= castling[oldRights] ^ castling[newRights];
    }

    // En passant: the old target goes; a capture onto it takes the pawn
    // beside; a double step makes a new one.
    if (oldEp != NoSquare) k ^= enPassant[fileOf(oldEp)];
    epSquare = NoSquare;
    if (type == Pawn) {
        fiftyCounter = 0;
        pawnKey ^= pieceSquare[p][from] ^ (promotes ? 0 : pieceSquare[p][to]);
        if (oldEp != NoSquare && captured == Empty && fileOf(to) != fileOf(from)) {
            const Piece taken = pieceOf(them, Pawn);
            removePiece(taken, oldEp);
            k ^= pieceSquare[taken][oldEp];
            pawnKey ^= pieceSquare[taken][oldEp];
            phase = clampPhase(phase + phaseWeight[Pawn]);
            u.capturedPiece = taken;
            u.capturedSquare = oldEp;
        } else if ((to ^ from) == 16) {
            epSquare = to;
            k ^= enPassant[fileOf(to)];
        }
    }

    key = k;
    sideToMove = them;
    moveCounter += 1;
    historyPly += 1;
    keyHistory[historyPly & (KeyHistorySize - 1)] = k;

    // The byte-sized fields of the record last: stores through them may
    // alias anything and would make the compiler reload the Board above.
    u.from = from;
    u.to = to;
    u.castledSide = int8_t(castlingSide);
    u.promoted = promotes;
    u.inCheck = inCheck;
}

void Board::unmakeMove(const UndoRecord& u) {
    const Colour mover = sideToMove ^ 1;
    if (u.castledSide) {
        const CastlingPath& path = castlingPath(mover, u.castledSide);
        castleMen(mover, path.kingTo, u.from, path.rookTo, path.rookFrom);
        hasCastled[mover] = 0;
    } else if (u.promoted) {
        removePiece(mailbox[u.to], u.to);
        putPiece(u.movingPiece, u.from);
    } else {
        shiftPiece(u.movingPiece, u.to, u.from);
    }
    if (u.capturedPiece != Empty) putPiece(u.capturedPiece, u.capturedSquare);

    key = u.key;
    pawnKey = u.pawnKey;
    castleRights[White] = u.castleRights[White];
    castleRights[Black] = u.castleRights[Black];
    epSquare = u.epSquare;
    sideToMove = mover;
    fiftyCounter = u.fiftyCounter;
    phase = u.phase;
    moveCounter -= 1;
    historyPly -= 1;
    inCheck = u.inCheck;
}

void Board::makeNullMove(UndoRecord& u) {
    u.key = key;
    u.pawnKey = pawnKey;
    u.castleRights[White] = castleRights[White];
    u.castleRights[Black] = castleRights[Black];
    u.epSquare = epSquare;
    u.fiftyCounter = fiftyCounter;
    u.phase = phase;

    fiftyCounter += 1;
    key = keyAfterNullMove();
    epSquare = NoSquare;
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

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
    const Square from = m.from, to = m.to;
    const Piece p = mailbox[from];
    const int type = pieceTypeOf[p];
    const int oldEp = epSquare;
    Piece captured = mailbox[to];
    Square capturedSquare = captured == Empty ? NoSquare : to;
    uint64_t k = key ^ side[us] ^ side[them];
    uint64_t pk = pawnKey;

    u.key = key;
    u.pawnKey = pawnKey;
    u.from = from;
    u.to = to;
    u.epSquare = oldEp;
    u.castleRights[White] = castleRights[White];
    u.castleRights[Black] = castleRights[Black];
    u.movingPiece = p;
    u.phase = phase;
    u.fiftyCounter = fiftyCounter;

    if (captured != Empty) {
        removePiece(captured, to);
        k ^= pieceSquare[captured][to];
    }

    // The mover lifts off and lands, as the promoted piece when it promotes.
    if (m.promotion == Empty) {
        shiftPiece(p, from, to);
        k ^= pieceSquare[p][from] ^ pieceSquare[p][to];
    } else {
        removePiece(p, from);
        putPiece(m.promotion, to);
        k ^= pieceSquare[p][from] ^ pieceSquare[m.promotion][to];
    }

    // Castling rights, and the rook's half of a castling move. Once both
    // sides have lost their rights there is nothing left to update.
    int castledSide = -1;  // 0 king side, 1 queen side
    if (const int oldRights = castlingKeyIndex()) {
        if (!hasCastled[us] && castleRights[us]) {
            if (type == King) {
                for (int s = 0; s < 2; ++s) {
                    const CastlingRookMove& cm = castlingMoves[us][s];
                    if (from == cm.kingFrom && to == cm.kingTo) {
                        const Piece rook = pieceOf(us, Rook);
                        shiftPiece(rook, cm.rookFrom, cm.rookTo);
                        k ^= pieceSquare[rook][cm.rookFrom] ^ pieceSquare[rook][cm.rookTo];
                        hasCastled[us] = 1;
                        castledSide = s;
                    }
                }
                castleRights[us] = 0;
            } else if (type == Rook) {
                // A rook leaving its corner clears that side's castling right.
                const Square home = us == White ? 0 : 56;
                if (from == home) castleRights[us] &= ~QueenSide;
                if (from == home + 7) castleRights[us] &= ~KingSide;
            }
        }
        if (!hasCastled[them] && castleRights[them] && captured == pieceOf(them, Rook)) {
            const Square home = them == White ? 0 : 56;
            if (to == home) castleRights[them] &= ~QueenSide;
            if (to == home + 7) castleRights[them] &= ~KingSide;
        }
        const int newRights = castlingKeyIndex();
        if (newRights != oldRights) k ^= castling[oldRights] ^ castling[newRights];
    }

    // En passant: the old target goes; a capture onto it takes the pawn
    // beside; a double step makes a new one.
    if (oldEp != NoSquare) k ^= enPassant[fileOf(oldEp)];
    epSquare = NoSquare;
    if (type == Pawn) {
        pk ^= pieceSquare[p][from];
        if (oldEp != NoSquare && captured == Empty && fileOf(to) != fileOf(from)) {
            captured = pieceOf(them, Pawn);
            capturedSquare = oldEp;
            removePiece(captured, oldEp);
            k ^= pieceSquare[captured][oldEp];
        }
        if ((to ^ from) == 16) {
            epSquare = to;
            k ^= enPassant[fileOf(to)];
        }
        if (m.promotion == Empty) pk ^= pieceSquare[p][to];
    }

    fiftyCounter = captured != Empty || type == Pawn || castledSide >= 0 ? 0 : fiftyCounter + 1;
    if (captured != Empty) {
        if (pieceTypeOf[captured] == Pawn) pk ^= pieceSquare[captured][capturedSquare];
        phase = clampPhase(phase + phaseWeight[pieceTypeOf[captured]]);
    }
    if (m.promotion != Empty) phase = clampPhase(phase - phaseWeight[pieceTypeOf[m.promotion]]);

    key = k;
    pawnKey = pk;
    sideToMove = them;
    moveCounter += 1;
    historyPly += 1;
    keyHistory[historyPly & (KeyHistorySize - 1)] = k;

    // The byte-sized fields of the record last: stores through them may
    // alias anything and would make the compiler reload the Board above.
    u.capturedPiece = captured;
    u.capturedSquare = capturedSquare;
    u.inCheck = inCheck;
    u.didCapture = captured != Empty;
    u.didPromote = m.promotion != Empty;
    u.whiteCastledShort = us == White && castledSide == 0;
    u.whiteCastledLong = us == White && castledSide == 1;
    u.blackCastledShort = us == Black && castledSide == 0;
    u.blackCastledLong = us == Black && castledSide == 1;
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

#include "search/StaticExchange.h"

#include <algorithm>

#include "board/Attacks.h"
#include "board/Board.h"

namespace {

constexpr int KingCaptureValue = 12800;

Bitboard attackersTo(const Board& b, Square s, Bitboard occ) {
    const Bitboard queens = b.pieceBitboards[WhiteQueen] | b.pieceBitboards[BlackQueen];
    return (kingAttacks(s) & (b.pieceBitboards[WhiteKing] | b.pieceBitboards[BlackKing])) |
           (knightAttacks(s) & (b.pieceBitboards[WhiteKnight] | b.pieceBitboards[BlackKnight])) |
           (bishopAttacks(s, occ) & (b.pieceBitboards[WhiteBishop] | b.pieceBitboards[BlackBishop] | queens)) |
           (rookAttacks(s, occ) & (b.pieceBitboards[WhiteRook] | b.pieceBitboards[BlackRook] | queens)) |
           (pawnAttacks(Black, s) & b.pieceBitboards[WhitePawn]) |
           (pawnAttacks(White, s) & b.pieceBitboards[BlackPawn]);
}

int exchange(const Board& b, const Move& m, bool shortcut) {
    const Piece mover = b.mailbox[m.from];
    Piece captured = b.mailbox[m.to];
    Bitboard occ = b.occupied();
    if (b.isEnPassantCapture(m)) {
        captured = pieceOf(pieceColourOf[mover] ^ 1, Pawn);
        occ &= ~squareBit(b.epSquare);
    }
    const int capturedValue = pieceValue[captured];
    if (shortcut && captured != Empty && capturedValue >= pieceValue[mover]) return capturedValue - pieceValue[mover];
    if (pieceTypeOf[captured] == King) return KingCaptureValue;

    // The mover leaves its square first, uncovering whatever stands behind
    // it on any line to the target. Unless the other side can then recapture,
    // the exchange is the man taken.
    Colour side = pieceColourOf[mover] ^ 1;
    occ &= ~squareBit(m.from);
    Bitboard attackers = attackersTo(b, m.to, occ) & occ;
    if (!(attackers & b.colourBitboards[side])) return capturedValue;

    const Bitboard diagonalSliders = b.pieceBitboards[WhiteBishop] | b.pieceBitboards[BlackBishop] |
                                     b.pieceBitboards[WhiteQueen] | b.pieceBitboards[BlackQueen];
    const Bitboard straightSliders = b.pieceBitboards[WhiteRook] | b.pieceBitboards[BlackRook] |
                                     b.pieceBitboards[WhiteQueen] | b.pieceBitboards[BlackQueen];
    // gain[d]: what the side making the d-th capture on the target has won
    // if the exchange ends there.
    int gain[40];
    int d = 0;
    gain[0] = capturedValue;
    Piece capturer = mover;
    while (true) {
        gain[d + 1] = pieceValue[capturer] - gain[d];
        ++d;
        // The least valuable attacker of the side to capture, lowest square among equals.
        const Bitboard own = attackers & b.colourBitboards[side];
        if (!own || d >= 38) break;
        Bitboard candidates = 0;
        for (int type = Pawn; !candidates; ++type) candidates = own & b.pieceBitboards[pieceOf(side, type)];
        const Square capturerSquare = lowestSquare(candidates);
        capturer = b.mailbox[capturerSquare];
        attackers &= ~squareBit(capturerSquare);
        occ &= ~squareBit(capturerSquare);
        // An attacker only uncovers sliders on its own line to the square: a
        // knight none, a pawn or bishop a diagonal, a rook a file or rank.
        const int capturerType = pieceTypeOf[capturer];
        if (capturerType == Pawn || capturerType == Bishop || capturerType == Queen || capturerType == King)
            attackers |= bishopAttacks(m.to, occ) & diagonalSliders & occ;
        if (capturerType == Rook || capturerType == Queen || capturerType == King)
            attackers |= rookAttacks(m.to, occ) & straightSliders & occ;
        side ^= 1;
    }
    for (int i = d - 1; i >= 1; --i) gain[i - 1] = -std::max(-gain[i - 1], gain[i]);
    return gain[0];
}

}  // namespace

int staticExchange(const Board& board, const Move& m) { return exchange(board, m, true); }
int fullExchange(const Board& board, const Move& m) { return exchange(board, m, false); }

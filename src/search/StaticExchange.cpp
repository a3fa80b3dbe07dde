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

    const Bitboard diagonalSliders = b.pieceBitboards[WhiteBishop] | b.pieceBitboards[BlackBishop] |
                                     b.pieceBitboards[WhiteQueen] | b.pieceBitboards[BlackQueen];
    const Bitboard straightSliders = b.pieceBitboards[WhiteRook] | b.pieceBitboards[BlackRook] |
                                     b.pieceBitboards[WhiteQueen] | b.pieceBitboards[BlackQueen];
    Bitboard attackers = attackersTo(b, m.to, occ);

    int gain[40];
    int d = 0;
    gain[0] = capturedValue;
    Square capturerSquare = m.from;
    Piece capturer = mover;
    Colour side = pieceColourOf[mover];
    while (true) {
        gain[d + 1] = pieceValue[capturer] - gain[d];
        attackers &= ~squareBit(capturerSquare);
        occ &= ~squareBit(capturerSquare);
        // An attacker only uncovers sliders on its own line to the square: a
        // knight none, a pawn or bishop a diagonal, a rook a file or rank.
        // The mover itself may come along any line (a pawn push, say).
        const int capturerType = d == 0 ? Queen : pieceTypeOf[capturer];
        if (capturerType == Pawn || capturerType == Bishop || capturerType == Queen || capturerType == King)
            attackers |= bishopAttacks(m.to, occ) & diagonalSliders & occ;
        if (capturerType == Rook || capturerType == Queen || capturerType == King)
            attackers |= rookAttacks(m.to, occ) & straightSliders & occ;
        side ^= 1;
        // The least valuable attacker of the side to capture, lowest square among equals.
        Bitboard candidates = 0;
        for (int type = Pawn; type <= King && !candidates; ++type)
            candidates = attackers & b.pieceBitboards[pieceOf(side, type)];
        ++d;
        if (!candidates || d >= 38) break;
        capturerSquare = lowestSquare(candidates);
        capturer = b.mailbox[capturerSquare];
    }
    for (int i = d - 1; i >= 1; --i) gain[i - 1] = -std::max(-gain[i - 1], gain[i]);
    return gain[0];
}

}  // namespace

int staticExchange(const Board& board, const Move& m) { return exchange(board, m, true); }
int fullExchange(const Board& board, const Move& m) { return exchange(board, m, false); }

#pragma once
// Pseudo-legal move generators. Each appends to `out` and returns how many
// moves it wrote; moves come with score 0 and KindUnscored except capture
// promotions (KindCapturePromotion), quiet promotions (KindPromotion) and
// castling (KindCastling). Pieces are visited in ascending square order and
// each piece's targets likewise. A promoting pawn yields queen, knight,
// rook, bishop in that order.

#include "board/Types.h"

class Board;

int generateCaptures(const Board& board, Move* out, Colour c);
int generateQuiets(const Board& board, Move* out, Colour c);
int generateEvasions(const Board& board, Move* out, Colour c);  // only for a side in check
int generateQuietChecks(const Board& board, Move* out, Colour c);
int generateAll(const Board& board, Move* out, Colour c);
// Pushes of pawns from the seventh rank, four KindPromotion moves each.
int generateQuietPromotions(const Board& board, Move* out, Colour c);

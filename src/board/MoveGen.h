#pragma once
// Pseudo-legal move generators. Each appends to `out` and returns how many
// moves it wrote; moves come with score 0 and kind 0 except capture
// promotions (3), quiet promotions (4) and castling (9). Pieces are visited
// in ascending square order and each piece's targets likewise. A promoting
// pawn yields queen, knight, rook, bishop in that order.

#include "board/Types.h"

class Board;

int generateCaptures(const Board& board, Move* out, Colour c);
int generateQuiets(const Board& board, Move* out, Colour c);
int generateEvasions(const Board& board, Move* out, Colour c);  // only for a side in check
int generateQuietChecks(const Board& board, Move* out, Colour c);
int generateAll(const Board& board, Move* out, Colour c);
// Pushes of pawns from the seventh rank, four kind-4 moves each.
int generateQuietPromotions(const Board& board, Move* out, Colour c);

#pragma once
// Zobrist keys and the random-number generator they are drawn from. The draw
// order fixes every key value, so keys and table contents are reproducible.

#include "board/Types.h"

void seedGenerator();
uint32_t nextRandom32();
uint64_t nextRandom64();
// Draws every key table; call once after seedGenerator().
void initKeys();

namespace zobrist {
extern uint64_t pieceSquare[PieceSlots][SquareSlots];
extern uint64_t side[3];  // entry 2 is 0
extern uint64_t enPassant[8];
extern uint64_t castling[16];  // index: White's rights * 4 + Black's rights
extern uint64_t exclusionKey;
}  // namespace zobrist

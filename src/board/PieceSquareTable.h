#pragma once
// The packed middlegame/endgame piece-square values that the Board sums per
// colour. The storage lives with the Board; the evaluation parameters fill it
// (buildPieceSquareTables) before any Board is set up and after every load of
// a parameters file.

#include "board/Types.h"

extern int32_t pieceSquareTable[PieceSlots][SquareSlots];

#pragma once
// The principal variation of a root search: the root move with its score,
// then the replies recovered from the transposition table. A move without
// squares ends the line.

#include <cstdint>

#include "board/Types.h"

constexpr int MaxPvMoves = 101;

struct PvLine {
    int32_t count;
    Move moves[MaxPvMoves];

    void clear() {
        count = 0;
        for (Move& m : moves) m = noneMove;
    }
};

#pragma once
// Late-move reductions, futility margins and move-count pruning limits,
// computed once at start-up and only read by the searches.

#include <algorithm>
#include <cstdint>

constexpr int SearchTableDepths = 81;  // rows 0..80
constexpr int SearchTableMoves = 64;   // columns 0..63

extern int32_t pvReduction[SearchTableDepths][SearchTableMoves];
extern int32_t nonPvReduction[SearchTableDepths][SearchTableMoves];
// Column 0 serves static null-move pruning. Only rows 1..5 are read; deeper
// rows outgrow 32 bits and are held saturated.
extern int32_t futilityMargin[SearchTableDepths][SearchTableMoves];
extern int32_t moveCountLimit[SearchTableDepths];

void initSearchTables();

// Deep nodes and late moves share the last row and column.
inline int pvReductionFor(int depth, int moveNumber) {
    return pvReduction[std::min(depth, SearchTableDepths - 1)][std::min(moveNumber, SearchTableMoves - 1)];
}
inline int nonPvReductionFor(int depth, int moveNumber) {
    return nonPvReduction[std::min(depth, SearchTableDepths - 1)][std::min(moveNumber, SearchTableMoves - 1)];
}
inline int futilityMarginFor(int depth, int moveNumber) {
    return futilityMargin[depth][std::min(moveNumber, SearchTableMoves - 1)];
}

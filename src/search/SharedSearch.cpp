/*
 * Sets the defaults of a go's limits and filters root moves by searchmoves; a list that was given
 * but is empty refuses every move.
 */
#include "search/SharedSearch.h"

#include <algorithm>

void SearchLimits::reset() {
    wtime = winc = btime = binc = 0;
    depth = 5;
    depthGiven = 0;
    movesToGo = 0;
    nodes = 0;
    searchMovesGiven = 0;
    // The searchMoves array is left as it was; only this zero count hides its entries.
    searchMoveCount = 0;
    moveTime = 0;
    ponder = 0;
    infinite = 0;
    mate = 0;
    limitStrength = false;
    strength = StrengthLevel{};
}

bool SearchLimits::allowsAtRoot(const Move& m) const {
    if (!searchMovesGiven) return true;
    return std::any_of(searchMoves, searchMoves + searchMoveCount, [&](const Move& listed) {
        return listed.sameSquares(m) && listed.promotion == m.promotion;
    });
}

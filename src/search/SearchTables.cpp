/*
 * Fills the reduction, margin and move-count tables in one pass; until initSearchTables has run
 * they hold only zeros.
 */
#include "search/SearchTables.h"

#include <cmath>
#include <limits>

int32_t pvReduction[SearchTableDepths][SearchTableMoves];
int32_t nonPvReduction[SearchTableDepths][SearchTableMoves];
int32_t futilityMargin[SearchTableDepths][SearchTableMoves];
int32_t moveCountLimit[SearchTableDepths];

namespace {

int32_t saturatedFloor(double x) {
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    // Clamping must precede the cast, which is undefined out of range: row 80, column 0 reaches
    // about 9.8 billion.
    return int32_t(std::clamp(std::floor(x), low, high));
}

}  // namespace

void initSearchTables() {
    for (int d = 0; d < SearchTableDepths; ++d) {
        for (int m = 0; m < SearchTableMoves; ++m) {
            // Zero is kept from the logarithm, whose infinity has no int value. Depth 20, move 20
            // gives 8, hence reductions 2 and 4.
            int x = (d == 0 || m == 0) ? 0 : int(std::floor(std::log(double(d)) * std::log(double(m))));
            pvReduction[d][m] = x / 3;
            nonPvReduction[d][m] = x / 2;

            // The margin shrinks as more moves have been tried at the node.
            double e = std::exp(0.23 * d - 0.01 * double(m * d));
            double a = std::floor(100.03 * e);
            double b = d > 1 ? 90.0 * std::exp(0.03 * d) : 0.0;
            futilityMargin[d][m] = saturatedFloor(b + a);
        }
        // Integer division rounds down: depth 3 gives 4 + 5 = 9.
        moveCountLimit[d] = d * d / 2 + 5;
    }
}

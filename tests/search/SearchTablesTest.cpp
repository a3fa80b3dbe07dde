/*
 * Pins the precomputed reduction, futility and move-count tables to exact numbers, so a change to
 * how they are built shows up as a failed cell. The tables are shared globals, filled once for the
 * suite and only read by the tests, which can therefore run in any order.
 */
#include "search/SearchTables.h"

#include <gtest/gtest.h>

namespace {

class SearchTablesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { initSearchTables(); }
};

TEST_F(SearchTablesTest, ReductionsGrowWithDepthAndMoveNumber) {
    const int moves[] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 63};
    struct Row {
        int depth;
        int pv[11];
        int nonPv[11];
    };
    // Columns pair with moves[] by position, so editing that list means editing every row: at
    // depth 8, index 4 is move 8, giving 1 for pv and 2 for nonPv.
    const Row rows[] = {
        {3, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2}},
        {4, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}},
        {6, {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}, {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {8, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4}},
        {12, {0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3}, {0, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5}},
        {16, {0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3}, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        {24, {0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4}, {1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6}},
        {32, {0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4}, {1, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7}},
        {48, {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5}, {1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8}},
        {80, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6}, {1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9}},
    };
    for (const Row& r : rows) {
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(pvReduction[r.depth][moves[i]], r.pv[i]) << "d " << r.depth << " m " << moves[i];
            EXPECT_EQ(nonPvReduction[r.depth][moves[i]], r.nonPv[i]) << "d " << r.depth << " m " << moves[i];
        }
    }
}

TEST_F(SearchTablesTest, ReductionThresholdsAndClampedLookups) {
    // The grid above samples moves 12 and 16 but not 15, so these pairs fix the exact move where
    // the reduction at depth 3 turns from 0 to 1.
    EXPECT_EQ(pvReduction[3][16], 1);
    EXPECT_EQ(pvReduction[3][15], 0);
    EXPECT_EQ(nonPvReduction[3][7], 1);
    EXPECT_EQ(nonPvReduction[3][6], 0);
    for (int m = 0; m < SearchTableMoves; ++m) EXPECT_EQ(nonPvReduction[0][m], 0);
    for (int d = 0; d < SearchTableDepths; ++d) EXPECT_EQ(pvReduction[d][0], 0);

    // The accessors clamp oversized arguments to the last cell: move 200 reads column 63, depth
    // 500 reads row 80. The literal 9 keeps the next check from passing on two equally wrong
    // values.
    EXPECT_EQ(nonPvReductionFor(80, 200), 9);
    EXPECT_EQ(nonPvReductionFor(80, 200), nonPvReduction[80][63]);
    EXPECT_EQ(pvReductionFor(500, 40), pvReduction[80][40]);
    EXPECT_EQ(futilityMarginFor(2, 90), futilityMargin[2][63]);
}

TEST_F(SearchTablesTest, FutilityMarginsShrinkWithMoveNumber) {
    const int moves[] = {0, 1, 2, 4, 8, 16, 32, 63};
    // Row 0 holds depth 1. Margins grow with depth for early moves, but from depth 2 on they fall
    // with depth at moves 32 and 63.
    const int rows[5][8] = {
        {125, 124, 123, 120, 116, 107, 91, 67},  {253, 250, 247, 241, 230, 210, 178, 139},
        {297, 291, 285, 274, 254, 221, 174, 128}, {352, 342, 332, 314, 283, 233, 170, 121},
        {419, 404, 389, 362, 315, 245, 167, 117},
    };
    for (int d = 1; d <= 5; ++d)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(futilityMargin[d][moves[i]], rows[d - 1][i]) << "d " << d << " m " << moves[i];
}

TEST_F(SearchTablesTest, MoveCountLimits) {
    const int expected[] = {5, 7, 9, 13, 17};
    for (int d = 1; d <= 5; ++d) EXPECT_EQ(moveCountLimit[d], expected[d - 1]) << "d " << d;
}

}  // namespace

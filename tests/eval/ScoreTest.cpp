/*
 * Checks the packed score, which keeps a middlegame and an endgame value in one 32-bit integer as
 * middlegame * 65536 + endgame. Plain addition and scaling then act on both halves at once, and
 * interpolate blends them by a phase from 0 to 32.
 */
#include <gtest/gtest.h>

#include "eval/Score.h"

namespace {

struct PackCase {
    int mg, eg;
};

TEST(Score, PackingRoundTripsBothHalvesIncludingBorrowAndExtremes) {
    const PackCase cases[] = {{-21, -5}, {3, -1}, {-1, 1}, {0, 0}, {0, -1}, {-1, 0},
                              {32767, 32767}, {-32767, -32768}, {32767, -32768}, {-32768, 32767}, {-32768, 0}};
    for (const PackCase& c : cases) {
        const Score s = makeScore(c.mg, c.eg);
        // Unpacking has to undo the borrow: {0, -1} packs to -1, whose upper 16 bits alone would
        // read as -1 instead of 0.
        EXPECT_EQ(middlegameOf(s), c.mg) << c.mg << "/" << c.eg;
        EXPECT_EQ(endgameOf(s), c.eg) << c.mg << "/" << c.eg;
    }
    // -21 * 65536 - 5 = -1376261.
    EXPECT_EQ(makeScore(-21, -5), -1376261);
    EXPECT_EQ(makeScore(1, 1), 65537);
    // A negative endgame half borrows from the middlegame half, so -32768
    // pairs only with an endgame half of 0 or more.
    EXPECT_NE(middlegameOf(makeScore(-32768, -1)), -32768);
}

TEST(Score, SumsOfPackedValuesAreSumsOfTheHalves) {
    const Score a = makeScore(-21, -5), b = makeScore(7, 12);
    EXPECT_EQ(a + b, makeScore(-14, 7));
    EXPECT_EQ(a - b, makeScore(-28, -17));
    EXPECT_EQ(3 * a, makeScore(-63, -15));
    EXPECT_EQ(Score(times(-2, a)), makeScore(42, 10));
}

TEST(Score, InterpolationDividesEachProductSeparately) {
    struct Case {
        // At phase 16, (-21, -5) gives -10.5 and -2.5, each truncated toward zero: -10 - 2 = -12.
        // Dividing the sum once would give -13.
        Score s;
        int phase, expected;
    } cases[] = {
        {makeScore(-21, -5), 0, -21},  {makeScore(-21, -5), 32, -5}, {makeScore(-21, -5), 16, -12},
        {makeScore(100, 0), 8, 75},    {makeScore(0, 100), 8, 25},   {makeScore(-1, -1), 1, 0},
        {makeScore(-1, -1), 31, 0},    {makeScore(33, -33), 16, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(interpolate(c.s, c.phase), c.expected) << c.phase;
}

TEST(Score, WrappingAccumulatorsKeepTheBitsOfTheSignedSum) {
    // Far past the 32-bit range the sum wraps instead of overflowing; what
    // cancels still cancels.
    ScoreSum sum = times(1000000000, makeScore(1, 1));
    sum += times(-1000000000, makeScore(1, 1));
    EXPECT_EQ(Score(sum), 0);
    ScoreSum small = times(-3, makeScore(5, -7));
    EXPECT_EQ(middlegameOf(Score(small)), -15);
    EXPECT_EQ(endgameOf(Score(small)), 21);
}

}  // namespace

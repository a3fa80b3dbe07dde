/*
 * Pins the arithmetic that turns a clock into search limits, with the expected values written out
 * as integer expressions. A ClockInputs goes to timeBudgetFor for the first budget, to
 * extendedTimeBudget for its growth when the best move changes, or to searchControlFor for the
 * limits of one go. The divisions truncate, so the order of operations counts: 57000 / 39 is 1461,
 * and multiplying after dividing instead of before can change a result. The last test takes
 * deadlines to both ends of int64_t.
 */
#include "search/TimeManager.h"

#include "search/Search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// A plain int64_t product such as Max64 * 95 would overflow, so the first table works out its
// expected values for these extremes in __int128 and narrows them after the division.
constexpr int64_t Max64 = std::numeric_limits<int64_t>::max();
constexpr int64_t Min64 = std::numeric_limits<int64_t>::min();

// The initializer follows the field order of ClockInputs: mode, move time, remaining, increment,
// moves to go, phase. Overhead and rules are not listed and keep their defaults; tests that need
// others set them on a copy.
ClockInputs clock(int64_t remaining, int64_t increment = 0, int movesToGo = 0, int phase = 0) {
    return {ModeClock, 0, remaining, increment, movesToGo, phase};
}

// In sudden death the budget is 95 % of what remains after elapsed time and reserve, divided, plus
// the increment. The phase term of the divisor falls from 16 at phase 0 to 8 at phase 16 and 0 at
// phase 32, which gives 39, 31 and 23 for a 60000 ms clock. The cap is 95 % of the clock without
// the reserve: with 1000 left and an increment of 5000 it is 950.
TEST(TimeBudget, FollowsTheClock) {
    struct Case {
        const char* what;
        ClockInputs in;
        int64_t elapsed;
        // May be negative: a clock at -500 gives -500 * 95 / 100 = -475, not a budget clamped to
        // zero.
        int64_t expected;
    };
    // With an increment of 1000, five increments stay in reserve: a
    // 60000 ms clock shares out 55000.
    const Case cases[] = {
        {"band 60000-180000, divisor 16 + 23", clock(60000), 0, 57000 / 39},
        {"increment on top of a share of the clock above the reserve", clock(60000, 1000), 0, 52250 / 39 + 1000},
        {"between bands: divisor 30", clock(40000), 0, 38000 / 30},
        {"elapsed time comes off the clock first", clock(60000), 20000, 38000 / 30},
        {"endgame phase drops the phase term", clock(60000, 0, 0, 32), 0, 57000 / 23},
        {"middle phase", clock(60000, 0, 0, 16), 0, 57000 / 31},
        {"band 10000-30000 from its lower edge", clock(10000), 0, 9500 / 37},
        {"band 30000 is out of band", clock(30000), 0, 28500 / 30},
        {"last band", clock(999), 0, 949 / 31},
        {"900000 and above: divisor 30", clock(900000), 0, 855000 / 30},
        {"inside the reserve the increment is the budget", clock(450, 100), 0, 100},
        {"increment never lifts the budget above the allowance", clock(1000, 5000), 0, 950},
        {"movestogo 1 spends 80 %", clock(10000, 0, 1), 0, 8000},
        {"movestogo 20 spends 90 % over 22, no reserve", clock(60000, 1000, 20), 0, 54000 / 22 + 1000},
        {"movestogo 2 spends 90 % over 4", clock(1000, 0, 2), 0, 900 / 4},
        {"the largest movestogo", clock(60000, 0, INT32_MAX), 0, int64_t(54000 / (int64_t(INT32_MAX) + 2))},
        {"clock used up", clock(-500, 100), 0, -475},
        {"movetime ignores the clock", {ModeMoveTime, 500, 60000, 1000, 5, 0}, 0, 500},
        {"huge clock does not overflow", clock(99999999999999999), 0, 94999999999999999 / 30},
        {"largest clock and increment", clock(Max64, Max64), 0, int64_t(__int128(Max64) * 95 / 100)},
        {"lowest clock minus elapsed", clock(Min64, Max64), 1000, int64_t((__int128(Min64) - 1000) * 95 / 100)},
    };
    for (const Case& c : cases) EXPECT_EQ(timeBudgetFor(c.in, c.elapsed), c.expected) << c.what;
}

// The overhead comes off the clock before anything else, the cap included.
TEST(TimeBudget, MoveOverheadComesOffTheClock) {
    // Takes the inputs by value, so each row gets its own overhead. With 100 off a 60000 ms clock,
    // 59900 remain and 95 % of that is 56905. A move time of 40 less 30 would leave 10, so its
    // half, 20, is expected instead.
    auto withOverhead = [](ClockInputs in, int64_t overhead) {
        in.overhead = overhead;
        return in;
    };
    struct Case {
        const char* what;
        ClockInputs in;
        int64_t expected;
    };
    const Case cases[] = {
        {"sudden death", withOverhead(clock(60000), 100), 56905 / 39},
        {"increment as large as the clock", withOverhead(clock(1000, 1000), 50), 950 * 95 / 100},
        {"movestogo 1", withOverhead(clock(10000, 0, 1), 1000), 9000 * 80 / 100},
        {"less left than the overhead", withOverhead(clock(20, 10), 30), -10 * 95 / 100},
        {"movetime", withOverhead({ModeMoveTime, 500, 0, 0, 0, 0}, 30), 470},
        {"movetime keeps at least half", withOverhead({ModeMoveTime, 40, 0, 0, 0, 0}, 30), 20},
    };
    for (const Case& c : cases) EXPECT_EQ(timeBudgetFor(c.in, 0), c.expected) << c.what;
}

// Growth is a percentage of the fresh share of the clock, set by the two change counts: one change
// now gives 15, one change in each count 20, two now 30, and five in each 90.
TEST(TimeBudget, GrowsWhileTheBestMoveChanges) {
    struct Case {
        const char* what;
        ClockInputs in;
        int64_t elapsed;
        // The budget in force, which need not be the first one. From 1461, growth of 1681 would
        // reach 3142 and is cut to 2922, twice the first budget; 3000 already exceeds that limit
        // and stays.
        int64_t budget;
        int changesNow, changesBefore;
        // Empty means that no extension is given, which differs from an unchanged budget. For a
        // 300 ms clock the bound is 300 / 30 * 100 = 1000: at 1001 elapsed the result is empty, at
        // 1000 it is the old budget of 100.
        std::optional<int64_t> expected;
    };
    // After 1000 ms of a 60000 ms clock without increment the fresh budget
    // is 59000 * 95 / 100 / 30 = 1868; the first budget was 57000 / 39 = 1461.
    const Case cases[] = {
        {"one change each: 20 %", clock(60000), 1000, 1461, 1, 1, 1461 + 1868 * 20 / 100},
        {"a spent budget still grows from where it stands", clock(60000), 1000, 500, 2, 0, 500 + 1868 * 30 / 100},
        {"never beyond twice the first budget", clock(60000), 1000, 1461, 5, 5, 2 * 1461},
        {"a budget above that limit is kept", clock(60000), 1000, 3000, 5, 5, 3000},
        {"the increment does not grow", clock(1000, 1000), 100, 930, 6, 0, 930},
        {"only the share above the reserve grows", clock(60000, 1000), 1000, 2339, 1, 0, 2339 + 51300 / 30 * 15 / 100},
        {"movestogo 1", clock(60000, 1000, 1), 1000, 2461, 3, 3, std::nullopt},
        {"movestogo 2", clock(60000, 1000, 2), 1000, 2461, 3, 3, std::nullopt},
        {"movestogo 3", clock(60000, 0, 3), 1000, 10000, 1, 0, 10000 + (53100 / 5) * 15 / 100},
        {"elapsed beyond remaining / 30 * 100", clock(300), 1001, 100, 1, 1, std::nullopt},
        {"a clock gone by now adds nothing", clock(300), 1000, 100, 1, 1, 100},
        {"huge clock and budget", clock(Max64), 0, Max64, 6, 0, Max64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extendedTimeBudget(c.in, c.elapsed, c.budget, c.changesNow, c.changesBefore), c.expected)
            << c.what;
}

// Each rule of ClockRules, away from its built-in value, moves the budget
// by exactly what it governs.
TEST(TimeBudget, FollowsTheClockRulesGiven) {
    auto under = [](ClockInputs in, ClockRules rules) {
        in.rules = rules;
        return in;
    };
    // 60000 - 4 * 1000 leaves 56000, 95 % of it is 53200, and 53200 / 39 + 1000 gives 2364.
    EXPECT_EQ(timeBudgetFor(under(clock(60000, 1000), {.reserveIncrements = 4}), 0), 56000 * 95 / 100 / 39 + 1000)
        << "four increments in reserve";
    EXPECT_EQ(timeBudgetFor(under(clock(60000, 1000), {.reserveIncrements = 0}), 0), 57000 / 39 + 1000)
        << "no reserve";
    // Only sudden death with an increment keeps a reserve, so at any other
    // control no reserve changes a budget or its growth.
    for (const ClockInputs& in : {clock(60000), clock(60000, 1000, 20), clock(60000, 0, 3)}) {
        // Forty increments of 1000 would hold back 40000 of the 60000 ms if the reserve applied
        // with moves to go; without an increment the reserve is zero anyway.
        const ClockInputs largest = under(in, {.reserveIncrements = 40});
        EXPECT_EQ(timeBudgetFor(largest, 0), timeBudgetFor(in, 0)) << in.movesToGo;
        EXPECT_EQ(extendedTimeBudget(largest, 1000, 1461, 2, 1), extendedTimeBudget(in, 1000, 1461, 2, 1))
            << in.movesToGo;
    }
    EXPECT_EQ(timeBudgetFor(under(clock(60000, 1000, 20), {.spareControlMoves = 0}), 0), 54000 / 20 + 1000)
        << "the control's moves alone";
    // The first budget is 57000 / 39 = 1461, the fresh one 1868 (see above).
    const ClockInputs wider = under(clock(60000), {.maxGrowthPercent = 300});
    // The result, 3142, lies above the built-in limit of 2922 and below the wider one of 4383, so
    // it shows that the rule is read.
    EXPECT_EQ(extendedTimeBudget(wider, 1000, 1461, 5, 5), 1461 + 1868 * 90 / 100) << "within three times the first";
    // 4000 starts below the limit and would grow to 5681, so this tests the cut to 4383, not the
    // keeping of a larger budget.
    EXPECT_EQ(extendedTimeBudget(wider, 1000, 4000, 5, 5), 3 * 1461) << "at most three times the first";
}

// The order of the calls matters: a go without limits follows both the depth search and the clock
// search, so anything kept from one call to the next would show.
TEST(SearchLimits, EachGoSetsItsOwnLimits) {
    SearchControl control = searchControlFor({ModeNone, 0, 0, 0, 0, 0}, std::nullopt, false);
    EXPECT_FALSE(control.fixedDepth);
    EXPECT_EQ(control.timeBudget, 0) << "a go without limits answers with its first iteration";

    control = searchControlFor({ModeDepth, 0, 0, 0, 0, 0}, 6, false);
    EXPECT_TRUE(control.fixedDepth);
    EXPECT_EQ(control.maxDepth, 6);

    control = searchControlFor({ModeNone, 0, 0, 0, 0, 0}, std::nullopt, false);
    EXPECT_FALSE(control.fixedDepth) << "nothing of the depth search carries over";
    EXPECT_EQ(control.maxDepth, 80);
    EXPECT_EQ(control.timeBudget, 0);

    control = searchControlFor(clock(60000), std::nullopt, false);
    EXPECT_FALSE(control.fixedDepth);
    EXPECT_EQ(control.maxDepth, 80) << "a clock search after a depth search is not depth-limited";
    EXPECT_EQ(control.timeBudget, 57000 / 39);

    control = searchControlFor({ModeNone, 0, 0, 0, 0, 0}, std::nullopt, false);
    EXPECT_EQ(control.timeBudget, 0) << "nor does the clock search's budget";

    // The budget is worked out even while pondering, when noTimeLimit keeps it from counting.
    control = searchControlFor(clock(60000), std::nullopt, true);
    EXPECT_TRUE(control.noTimeLimit) << "pondering on a clock waits for ponderhit";
    EXPECT_EQ(control.timeBudget, 57000 / 39);

    control = searchControlFor({ModeNoTimeLimit, 0, 0, 0, 0, 0}, std::nullopt, false);
    EXPECT_TRUE(control.noTimeLimit);
    EXPECT_FALSE(control.fixedDepth);

    control = searchControlFor(clock(60000), 9, false);
    EXPECT_FALSE(control.fixedDepth) << "a depth on a clock search bounds it, the clock still counts";
    EXPECT_EQ(control.maxDepth, 9);
    EXPECT_EQ(control.timeBudget, 57000 / 39);
}

// A deadline built from a budget as large as any clock value saturates
// instead of overflowing.
TEST(TimeManager, DeadlinesSaturate) {
    constexpr int64_t Max = std::numeric_limits<int64_t>::max(), Min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(timeAfter(1000, 2461), 3461);
    EXPECT_EQ(timeAfter(1797850269926, Max), Max);
    // The path a huge move time takes: it comes back as the budget, and only the addition of the
    // start time has to saturate.
    EXPECT_EQ(timeAfter(1797850269926, timeBudgetFor({ModeMoveTime, Max, 0, 0, 0, 0}, 0)), Max);
    EXPECT_EQ(timeAfter(-5, Min), Min);
}

}  // namespace

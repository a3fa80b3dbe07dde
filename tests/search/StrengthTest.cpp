// The strength limit's levels and its choice among the root lines: every
// setting moves one way as the Elo rises, the measured anchors come back
// exactly, the cap on a chosen move's loss holds for every draw, and a
// reseeded generator repeats its choices.

#include "search/Strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "search/SearchConstants.h"

namespace {

// Walks the range one Elo at a time and compares each level with its neighbour, so the order of
// any two settings follows from the chain of steps. Nodes may only rise; lines, weakness and cap
// may only fall.
TEST(StrengthLevel, EverySettingMovesOneWayAsTheEloRises) {
    StrengthLevel previous = strengthLevel(MinStrengthElo);
    for (int elo = MinStrengthElo + 1; elo <= MaxStrengthElo; ++elo) {
        const StrengthLevel level = strengthLevel(elo);
        EXPECT_EQ(level.elo, elo);
        EXPECT_GE(level.nodes, previous.nodes) << elo;
        EXPECT_LE(level.lines, previous.lines) << elo;
        EXPECT_LE(level.weakness, previous.weakness) << elo;
        EXPECT_LE(level.cap, previous.cap) << elo;
        // The loop starts one above the minimum, yet these floors cover the minimum too: its lines
        // and weakness are at least those of the next level.
        EXPECT_GE(level.lines, 1) << elo;
        EXPECT_GE(level.weakness, 0) << elo;
        previous = level;
    }
    // The steps above accept equal neighbours, so a flat node budget would pass them; this strict
    // comparison rules that out.
    EXPECT_LT(strengthLevel(MinStrengthElo).nodes, strengthLevel(MaxStrengthElo).nodes);
}

TEST(StrengthLevel, AnchorsComeBackExactlyAndEloIsClampedIntoTheRange) {
    for (const StrengthLevel& anchor : StrengthAnchors) {
        // An anchor below the minimum can't come back as itself, because its Elo is clamped up
        // before the lookup.
        if (anchor.elo < MinStrengthElo) continue;
        EXPECT_EQ(strengthLevel(anchor.elo), anchor) << anchor.elo;
    }
    const StrengthLevel weakest = strengthLevel(MinStrengthElo);
    const StrengthLevel strongest = StrengthAnchors[std::size(StrengthAnchors) - 1];
    struct Case {
        int elo;
        // A reference, so the level it is bound to must outlive the table; weakest and strongest
        // are locals declared before it.
        const StrengthLevel& expected;
    };
    const Case cases[] = {
        {-100000, weakest},
        {MinStrengthElo - 1, weakest},
        {MaxStrengthElo + 1, strongest},
        {99999, strongest},
    };
    for (const Case& c : cases) EXPECT_EQ(strengthLevel(c.elo), c.expected) << c.elo;
    // Between two anchors the budget lies between theirs, on a log scale.
    const StrengthLevel& lo = StrengthAnchors[1];
    const StrengthLevel& hi = StrengthAnchors[2];
    const StrengthLevel mid = strengthLevel((lo.elo + hi.elo) / 2);
    EXPECT_GT(mid.nodes, lo.nodes);
    EXPECT_LT(mid.nodes, hi.nodes);
    // The midpoint of a log scale is the geometric mean. With budgets of 1000 and 4000 it is 2000;
    // linear interpolation would give 2500, off by 500 where the tolerance is 125.
    EXPECT_NEAR(double(mid.nodes), std::sqrt(double(lo.nodes) * double(hi.nodes)), 0.05 * double(mid.nodes));
}

TEST(StrengthChoice, TheCapHoldsAndAWinningMateIsPlayed) {
    struct Case {
        const char* what;
        std::vector<int32_t> scores;
        StrengthLevel level;
        std::vector<int> allowed;  // the lines that may be chosen
    };
    // Levels read elo, nodes, lines, weakness, cap. Loss is measured from the best score, listed
    // first: with 20 at the top and a cap of 250, -200 loses 220 and may come, while -900 loses
    // 920 and may not.
    const Case cases[] = {
        {"a hung queen is beyond the cap", {300, -600, -610, -650}, {0, 0, 4, 400, 500}, {0}},
        {"lines within the cap all may come", {20, 10, -30, -200, -900}, {0, 0, 5, 300, 250}, {0, 1, 2, 3}},
        {"no weakness, the best line", {50, 49, 48}, {0, 0, 3, 0, 100}, {0}},
        {"a winning mate, whatever the weakness", {MATE - 5, MATE - 9, 200}, {0, 0, 3, 1000, 100000}, {0}},
        {"a lost game: any line within the cap", {-MATE + 10, -MATE + 8, -MATE + 6}, {0, 0, 3, 400, 3}, {0, 1}},
        {"equal scores", {0, 0, 0}, {0, 0, 3, 10, 0}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        StrengthRandom random;
        std::vector<int> seen(c.scores.size(), 0);
        for (int i = 0; i < 2000; ++i) {
            const int chosen = chooseLine(c.scores.data(), int(c.scores.size()), c.level, random);
            // Fatal checks, since the result indexes seen on the next step.
            ASSERT_GE(chosen, 0) << c.what;
            ASSERT_LT(chosen, int(c.scores.size())) << c.what;
            ++seen[size_t(chosen)];
        }
        // Checks both directions: an allowed line must turn up at least once in the 2000 draws, so
        // its chance can't be tiny, and any other line must never appear.
        for (size_t line = 0; line < seen.size(); ++line) {
            const bool allowed = std::count(c.allowed.begin(), c.allowed.end(), int(line)) > 0;
            if (allowed)
                EXPECT_GT(seen[line], 0) << c.what << ": line " << line << " never chosen";
            else
                EXPECT_EQ(seen[line], 0) << c.what << ": line " << line << " chosen";
        }
    }
}

TEST(StrengthChoice, AReseededGeneratorRepeatsItsChoices) {
    const int32_t scores[] = {40, 30, 10, -20, -60, -100};
    const StrengthLevel level = StrengthAnchors[0];
    StrengthRandom random;
    std::vector<int> first, again;
    for (int i = 0; i < 200; ++i) first.push_back(chooseLine(scores, 6, level, random));
    // Same object, scores and level as before, so only the generator's state could make the second
    // run differ.
    random.reseed();
    for (int i = 0; i < 200; ++i) again.push_back(chooseLine(scores, 6, level, random));
    EXPECT_EQ(first, again);
    // ... and the choices do vary, or the repetition would prove nothing.
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](int line) { return line != 0; }), 20);
}

}  // namespace

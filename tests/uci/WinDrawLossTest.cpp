#include "uci/WinDrawLoss.h"

#include <gtest/gtest.h>

#include "uci/Report.h"

namespace {

// Over the whole range of scores and phases: three shares of a thousand,
// wins rising and losses falling with the score, a score and its negation
// mirror images, and a mate certain.
TEST(WinDrawLoss, SharesOfAThousandThatFollowTheScore) {
    for (int phase = 0; phase <= 32; phase += 4) {
        WinDrawLoss before = winDrawLossOf(-3000, phase);
        for (int score = -3000; score <= 3000; score += 25) {
            SCOPED_TRACE("score " + std::to_string(score) + ", phase " + std::to_string(phase));
            const WinDrawLoss wdl = winDrawLossOf(score, phase);
            EXPECT_EQ(wdl.win + wdl.draw + wdl.loss, 1000);
            EXPECT_GE(wdl.win, 0);
            EXPECT_GE(wdl.draw, 0);
            EXPECT_GE(wdl.loss, 0);
            EXPECT_GE(wdl.win, before.win);
            EXPECT_LE(wdl.loss, before.loss);
            const WinDrawLoss mirrored = winDrawLossOf(-score, phase);
            EXPECT_EQ(mirrored.win, wdl.loss);
            EXPECT_EQ(mirrored.loss, wdl.win);
            before = wdl;
        }
        EXPECT_GT(winDrawLossOf(400, phase).win, 500) << "four pawns up wins more often than not";
        EXPECT_EQ(winDrawLossOf(0, phase).win, winDrawLossOf(0, phase).loss);
    }
    for (int mate : {14999, 14950, ReportedMateThreshold + 1}) {
        EXPECT_EQ(winDrawLossOf(mate, 10).win, 1000);
        EXPECT_EQ(winDrawLossOf(-mate, 10).loss, 1000);
    }
}

}  // namespace

/*
 * Compares what the engine tells a chess interface during and after a search, character for
 * character, with the expected text: scores and their bounds, speed, hash filling, lines of play
 * and the best move. The small figures are tested on their own first, and the tests of whole lines
 * then combine them, so a wrong score or rate shows in more than one test. The functions take
 * their figures as arguments; only the win-draw-loss switch lasts from call to call, and the test
 * that turns it on turns it off again.
 */
#include "uci/Report.h"

#include <gtest/gtest.h>

#include "board/Types.h"
#include "uci/WinDrawLoss.h"

namespace {

// Only the squares and the promotion piece differ between the moves here; Empty as the promotion
// leaves the letter off the printed move.
Move move(Square from, Square to, Piece promotion = Empty) { return {from, to, promotion, 0, KindTableMove}; }

// Squares count from a1 = 0, eight to a rank: e4 is 3 * 8 + 4 = 28.
constexpr Square e2 = 12, e4 = 28, e7 = 52, e5 = 36, e8 = 60, e1 = 4, g1 = 6, f3 = 21;

TEST(Report, ScoreText) {
    struct Case {
        int score, alpha, beta;
        const char* expected;
    };
    // A mate score is 15000 less the plies to the mate, printed in moves: 14997 is 3 plies, (3 +
    // 1) / 2 = 2, and -14996 is 4 plies, 4 / 2 = 2 for the losing side. Up to 14700 either way a
    // score is still centipawns. A score equal to beta is already a lower bound, even where alpha
    // equals it too.
    const Case cases[] = {
        {35, -15000, 15000, "cp 35"},
        {35, -15000, 30, "cp 35 lowerbound"},
        {35, 40, 15000, "cp 35 upperbound"},
        {35, 35, 35, "cp 35 lowerbound"},
        {14700, -15000, 15001, "cp 14700"},
        {-14700, -15001, 15000, "cp -14700"},
        {14701, -15000, 15001, "mate 150"},
        {-14701, -15001, 15000, "mate -149"},
        {14999, -15000, 15001, "mate 1"},
        {14997, -15000, 15001, "mate 2"},
        {-14998, -15001, 15000, "mate -1"},
        {-14996, -15001, 15000, "mate -2"},
        {14999, -15000, 14990, "mate 1 lowerbound"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scoreText(c.score, c.alpha, c.beta), c.expected)
            << c.score << " in (" << c.alpha << ", " << c.beta << ")";
}

// Not whole seconds: 500000 nodes in 1999 ms are 250125 a second, not 500000.
TEST(Report, NodesPerSecondIsTheRateOverTheElapsedTime) {
    struct Case {
        int64_t nodes, timeMs, expected;
    };
    // The rate is nodes * 1000 / ms, cut to a whole number: 500000000 / 999 gives 500500. A time
    // of 0 counts as 1 ms, so nothing is divided by zero. In the last case both the nodes and the
    // rate need more than 32 bits.
    const Case cases[] = {{500000, 999, 500500},   {500000, 1000, 500000},     {500000, 1999, 250125},
                          {500000, 2500, 200000},  {900, 40, 22500},           {900, 0, 900000},
                          {3000000000000, 60000, 50000000000}};
    for (const Case& c : cases) EXPECT_EQ(nodesPerSecond(c.nodes, c.timeMs), c.expected) << c.timeMs << " ms";
}

TEST(Report, HashfullEstimate) {
    struct Case {
        uint64_t buckets, stores;
        int expected;
    };
    // The figures fit 1 - (1 - 1/buckets)^stores in thousandths, cut: the share of buckets hit at
    // least once by stores landing at random. As many stores as buckets give 1 - 1/e, so 632.
    // Without buckets the answer is 0 until something is stored, then 1000.
    const Case cases[] = {
        {2097152, 0, 0}, {2097152, 2097152, 632}, {2097152, 4194304, 864}, {16384, 1, 0},
        {1, 0, 0},       {1, 7, 1000},            {0, 0, 0},               {0, 3, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashfullPermille(c.buckets, c.stores), c.expected) << c.stores << " stores in " << c.buckets;
}

TEST(Report, IterationLines) {
    PvLine pv;
    pv.clear();
    // Without a move there is no text at all, not even the depth line.
    EXPECT_EQ(iterationLines(pv, 35, 2500, 12, 7, 11, -15000, 15000, 500000), "");

    pv.count = 3;
    pv.moves[0] = move(e2, e4);
    pv.moves[1] = move(e7, e5);
    pv.moves[2] = move(g1, f3);
    EXPECT_EQ(iterationLines(pv, 35, 2500, 12, 7, 11, -15000, 15000, 500000),
              "info depth 7 seldepth 11\n"
              "info depth 7 score cp 35 time 2500 nodes 500000 nps 200000 pv e2e4 e7e5 g1f3\n"
              "info nodes 500000 time 2500 nps 200000 hashfull 12");

    // The second and third move are still in the array; count alone decides what is printed.
    pv.count = 1;
    pv.moves[0] = move(e7, e8, WhiteQueen);
    EXPECT_EQ(iterationLines(pv, 14999, 40, 0, 1, 1, -30, 20, 900),
              "info depth 1 seldepth 1\n"
              "info depth 1 score mate 1 lowerbound time 40 nodes 900 nps 22500 pv e7e8q\n"
              "info nodes 900 time 40 nps 22500 hashfull 0");

    // With the figures on, each score is followed by the model's shares
    // at the root's phase; the bound stays with the score.
    showWinDrawLoss(true, 12);
    // The shares come from the model itself, at the same phase 12 as the switch, so this checks
    // their place and order in the line, not their size.
    const WinDrawLoss wdl = winDrawLossOf(35, 12);
    const std::string shares = std::to_string(wdl.win) + ' ' + std::to_string(wdl.draw) + ' ' + std::to_string(wdl.loss);
    EXPECT_EQ(iterationLines(pv, 35, 40, 0, 1, 1, -30, 20, 900),
              "info depth 1 seldepth 1\n"
              "info depth 1 score cp 35 lowerbound wdl " + shares + " time 40 nodes 900 nps 22500 pv e7e8q\n"
              "info nodes 900 time 40 nps 22500 hashfull 0");
    EXPECT_NE(iterationLines(pv, 14999, 40, 0, 1, 1, -30, 20, 900).find("score mate 1 lowerbound wdl 1000 0 0 time"),
              std::string::npos);
    // The switch would otherwise stay on and add shares to the lines later tests expect without
    // them.
    showWinDrawLoss(false, 12);
    EXPECT_EQ(iterationLines(pv, 35, 40, 0, 1, 1, -30, 20, 900).find(" wdl "), std::string::npos);
}

// Lines numbered in the order given, each with its own depth and bound; a
// line without a move is left out of the numbering.
TEST(Report, MultiPvLines) {
    PvLine first, second, empty;
    first.clear();
    second.clear();
    empty.clear();
    first.count = 2;
    first.moves[0] = move(e2, e4);
    first.moves[1] = move(e7, e5);
    second.count = 1;
    second.moves[0] = move(g1, f3);

    const ReportedLine lines[] = {
        {&first, 35, 7, -15000, 15000},
        {&empty, 90, 7, -15000, 15000},
        {&second, -14998, 6, -15001, 15000},
    };
    // The empty line's 90 appears nowhere, and the third entry becomes multipv 2 with its own
    // depth 6.
    EXPECT_EQ(multiPvLines(lines, 3, 2500, 12, 11, 500000),
              "info depth 7 seldepth 11\n"
              "info depth 7 multipv 1 score cp 35 time 2500 nodes 500000 nps 200000 pv e2e4 e7e5\n"
              "info depth 6 multipv 2 score mate -1 time 2500 nodes 500000 nps 200000 pv g1f3\n"
              "info nodes 500000 time 2500 nps 200000 hashfull 12");

    // The opening depth is that of the first line with a move, 8, not the empty line's 9. The
    // score 35 lies below alpha 40, hence the upper bound.
    const ReportedLine bound[] = {{&empty, 0, 9, 0, 0}, {&first, 35, 8, 40, 60}};
    EXPECT_EQ(multiPvLines(bound, 2, 40, 0, 9, 900),
              "info depth 8 seldepth 9\n"
              "info depth 8 multipv 1 score cp 35 upperbound time 40 nodes 900 nps 22500 pv e2e4 e7e5\n"
              "info nodes 900 time 40 nps 22500 hashfull 0");
    EXPECT_EQ(multiPvLines(bound, 1, 40, 0, 9, 900), "");
}

TEST(Report, CurrentMoveAndBestMoveLines) {
    EXPECT_EQ(currentMoveLine(move(g1, f3), 3), "info currmove g1f3 currmovenumber 3");

    struct Case {
        Move best, ponder;
        const char* expected;
    };
    // The ponder move is dropped when there is no best move or when its target square is missing.
    // Promotion letters are lower case for both colours.
    const Case cases[] = {
        {noneMove, noneMove, "bestmove (none)"},
        {noneMove, move(e7, e5), "bestmove (none)"},
        {move(e2, e4), noneMove, "bestmove e2e4"},
        {move(e2, e4), move(e7, NoSquare), "bestmove e2e4"},
        {move(e2, e4), move(e7, e5), "bestmove e2e4 ponder e7e5"},
        {move(e7, e8, WhiteKnight), move(e2, e1, BlackQueen), "bestmove e7e8n ponder e2e1q"},
    };
    for (const Case& c : cases) EXPECT_EQ(bestMoveLine(c.best, c.ponder), c.expected);
}

}  // namespace

/*
 * Checks how much of a material lead is taken back in endings that are hard to win, and which
 * bonuses and penalties each side's material sum receives. The same endings are tested at three
 * depths: the percentage alone, the per-side sums that evaluateMaterial leaves in EvalInfo, and
 * the final score of an Evaluator. Most expected sums are built from the named parameters and
 * follow a change to them, while fixed amounts such as 394 and 344 depend on the piece values.
 */
#include <gtest/gtest.h>

#include <string>

#include "EvalTestSupport.h"
#include "eval/Material.h"
#include "eval/Parameters.h"

namespace {

// One ending and the share of the lead it should lose: 0 leaves the lead alone, 100 cancels it,
// and more than 100 turns it against the side that is ahead.
struct ScalingCase {
    const char* fen;  // the stronger side to move
    int percent;
    const char* what;
};

TEST(DrawScaling, PercentOfTheLeadTakenBySmallEndings) {
    // Neighbouring rows often differ in one detail that flips the answer. For a white a-pawn the
    // corner a8 is a light square, so the dark-squared c1 bishop is the wrong one and the d1
    // bishop the right one; for an h-pawn the corner h8 is dark and the roles swap.
    const ScalingCase cases[] = {
        {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", 100, "lone knight"},
        {"4k3/8/8/2n5/8/8/8/2B1K3 w - - 0 1", 100, "one minor each"},
        {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", 100, "two knights"},
        {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 0, "two bishops"},
        {"4k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", 0, "bishop and knight"},
        {"4k3/8/8/3n4/8/8/8/1NB1K3 w - - 0 1", 95, "two minors against one"},
        {"4k3/8/8/8/8/8/8/r2QK3 w - - 0 1", 90, "queen against rook"},
        {"4k3/8/8/8/8/8/8/rn1QK3 w - - 0 1", 90, "queen against rook and knight"},
        {"4k2r/8/8/8/8/8/8/RN2K3 w - - 0 1", 95, "rook and knight against rook"},
        {"4k2r/8/8/8/8/8/8/R1B1K3 w - - 0 1", 95, "rook and bishop against rook"},
        {"4k2r/8/8/8/8/8/8/2BQK3 w - - 0 1", 0, "queen and bishop against rook"},
        {"4k2r/8/8/8/8/8/8/1NB1K3 w - - 0 1", 90, "two minors against rook"},
        {"4k3/8/8/8/8/8/8/nn1QK3 w - - 0 1", 50, "queen against two knights"},
        {"4k3/8/8/8/8/8/p7/1N2K3 w - - 0 1", 90, "knight against pawn"},
        {"4k3/8/8/8/8/8/pp6/1N2K3 w - - 0 1", 160, "knight against two pawns"},
        {"8/8/4k3/8/4P3/8/4K3/8 w - - 0 1", 100, "pawn with the defending king in front"},
        {"k7/8/8/8/4P3/8/4K3/8 w - - 0 1", 0, "pawn with the defending king aside"},
        {"k7/8/8/8/P7/8/8/2B1K3 w - - 0 1", 100, "a-pawn, wrong bishop, king in the corner"},
        {"k7/8/8/8/P7/8/8/3BK3 w - - 0 1", 0, "a-pawn, right bishop"},
        {"7k/8/8/8/P7/8/8/2B1K3 w - - 0 1", 0, "a-pawn, wrong bishop, king away"},
        {"k7/8/p7/8/P7/8/8/2B1K3 w - - 0 1", 0, "a-pawn, wrong bishop, defender has a pawn"},
        {"6k1/8/8/7p/8/7P/8/3BK3 w - - 0 1", 100, "h-pawn, wrong bishop, defender has a pawn"},
        {"2k5/8/p7/P7/8/8/8/3BK3 w - - 0 1", 100, "blocked a-pawn on the fifth, king in the wide corner"},
        {"3k4/8/p7/P7/8/8/8/3BK3 w - - 0 1", 0, "blocked a-pawn on the fifth, king outside the wide corner"},
        {"8/8/8/8/p7/8/1K6/3bk3 b - - 0 1", 100, "black a-pawn, wrong bishop, king in the corner"},
        {"8/8/8/8/p7/8/8/3bk2K b - - 0 1", 0, "black a-pawn, wrong bishop, king away"},
        {"8/8/8/8/p7/8/8/K2bk3 b - - 0 1", 100, "black a-pawn, wrong bishop, king in the corner"},
        {"1b2k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", 40, "bishops of one colour"},
        {"b3k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", 80, "bishops of opposite colours"},
        {"4k2r/8/8/8/8/8/4P3/R3K3 w - - 0 1", 0, "rooks with a pawn"},
    };
    for (const ScalingCase& c : cases) {
        const Board board = boardFrom(c.fen);
        const EvalInfo info(board, 100, 100);
        // Taken from the mover's side, so the rows with Black ahead need no special handling. The
        // ^ 1 needs the two colours to be 0 and 1.
        const int lead = board.material[board.sideToMove] - board.material[board.sideToMove ^ 1];
        // The percentage applies to a side that is ahead. The "one minor each" row meets this only
        // because a bishop counts for more than a knight.
        ASSERT_GE(lead, 1) << c.what;
        EXPECT_EQ(drawScalingPercent(info, lead), c.percent) << c.what;
    }
}

TEST(DrawScaling, RookAndKnightAgainstRookTakes394FromTheLead) {
    const Board board = boardFrom("4k2r/8/8/8/8/8/8/RN2K3 w - - 0 1");
    EvalInfo info(board, 100, 100);
    evaluateMaterial(info);
    // The table above gives this ending 95 percent: a lead of 415 yields 394.25, cut to 394, and
    // both halves lose the same amount.
    const Score scaling = makeScore(-394, -394);
    // The stronger side pays for each of its own pawns missing from eight (8 - 0) and gains for
    // each piece of either colour still on the board (2 + 1), kings and pawns not counted.
    const Score trades = 8 * TRADE_PAWN_PENALTY + 3 * TRADE_PIECE_BONUS;
    const Score moveCount = makeScore(-1, -1);
    EXPECT_EQ(Score(info.materialScore[White]), scaling + trades + TEMPO_BONUS + moveCount);
    // The weaker side pays for each of its own pieces missing from seven, here 7 - 1 = 6. Its
    // bonus per pawn on the board is absent because there are none.
    EXPECT_EQ(Score(info.materialScore[Black]), 6 * TRADE_PIECE_PENALTY + moveCount);
    EXPECT_FALSE(info.deadDraw);
}

TEST(DrawScaling, KnightAgainstTwoPawnsTurnsTheLeadIntoADisadvantage) {
    const Board board = boardFrom("4k3/8/8/8/8/8/pp6/1N2K3 w - - 0 1");
    EvalInfo info(board, 100, 100);
    evaluateMaterial(info);
    EXPECT_EQ(board.material[White] - board.material[Black], 215);
    // The bonus goes to the side with more pawns, once per extra pawn, even when that side is
    // behind in material.
    const Score weakMajority = 2 * PAWN_END_GAME_BONUS;
    // 160 percent of 215 is 344, so the knight's side ends up at 215 - 344 = -129 before the other
    // terms.
    EXPECT_EQ(Score(info.materialScore[White]),
              makeScore(-344, -344) + 8 * TRADE_PAWN_PENALTY + TRADE_PIECE_BONUS + TEMPO_BONUS + makeScore(-1, -1));
    EXPECT_EQ(Score(info.materialScore[Black]),
              weakMajority + 7 * TRADE_PIECE_PENALTY + 2 * TRADE_PAWN_BONUS + makeScore(-1, -1));
}

// A percentage of 100 stops the evaluation at stage one with a score of 0, so neither tempo nor
// piece-square values show in the result.
TEST(DrawScaling, DeadDrawEndsTheEvaluationAtOnce) {
    Evaluator evaluator;
    const char* fens[] = {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1",
                          "8/8/4k3/8/4P3/8/4K3/8 w - - 0 1"};
    for (const char* fen : fens) {
        EXPECT_EQ(evaluator.evaluate(boardFrom(fen), -MATE, MATE), 0) << fen;
        EXPECT_EQ(evaluator.lastEvalLazy, 1) << fen;
    }
}

// The same lone knight as above, but the side that is behind moves: nothing is scaled and the
// evaluation runs through all its stages.
TEST(DrawScaling, OnlyTheStrongerSideToMoveIsScaled) {
    Evaluator evaluator;
    const int score = evaluator.evaluate(boardFrom("4k3/8/8/8/8/8/8/1N2K3 b - - 0 1"), -MATE, MATE);
    EXPECT_EQ(evaluator.lastEvalLazy, 0);
    EXPECT_LT(score, -350);
}

TEST(Material, MoveCountCancelsAndNeverOverflows) {
    // Two positions that differ only in the move counter score the same; a
    // counter near the limit is no problem for the packed sums.
    Evaluator evaluator;
    const std::string placement = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 0 ";
    const int reference = evaluator.evaluate(boardFrom(placement + "1"), -MATE, MATE);
    for (const char* counter : {"2", "999", "999999999"}) {
        const Board board = boardFrom(placement + counter);
        EXPECT_EQ(evaluator.evaluate(board, -MATE, MATE), reference) << counter;
        EvalInfo info(board, 100, 100);
        evaluateMaterial(info);
        // Both sides hold the same men, so only the tempo of Black, the side to move, is left in
        // the difference.
        EXPECT_EQ(Score(info.materialScore[White] - info.materialScore[Black]), -TEMPO_BONUS) << counter;
    }
}

TEST(Material, BishopPairAndPawnMajority) {
    // White: both bishops and a pawn more; Black to move, materially behind.
    const Board board = boardFrom("4k3/pp6/8/8/8/8/PPP5/2B1KB2 b - - 0 1");
    EvalInfo info(board, 100, 100);
    evaluateMaterial(info);
    // White is the strong side (diff < 0 from Black's view).
    const int pieces = 2, pawns = 5;
    const Score count = makeScore(-1, -1) + makeScore(1, 1);  // -moveCounter, +1 with Black to move
    // White has three pawns, hence 8 - 3 = 5 penalties, and its majority is a single pawn.
    EXPECT_EQ(Score(info.materialScore[White]),
              BISHOP_PAIR_BONUS + PAWN_END_GAME_BONUS + 5 * TRADE_PAWN_PENALTY + pieces * TRADE_PIECE_BONUS + count);
    EXPECT_EQ(Score(info.materialScore[Black]), 7 * TRADE_PIECE_PENALTY + pawns * TRADE_PAWN_BONUS + TEMPO_BONUS + count);
}

}  // namespace

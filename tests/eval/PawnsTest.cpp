/*
 * Checks the pawn terms on small positions, each with its own fresh fixture. evaluatePawns runs
 * for one colour at a time and fills two places: the pawn entry, with key, structure score,
 * passers and half-open files, and the evaluation info, with the running pawn score and the
 * unstoppable-passer count. awardUnstoppablePasser then works on that info, so it comes after both
 * colours. Passed-pawn details are tested by calling evaluatePassedPawn directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EvalTestSupport.h"
#include "eval/Parameters.h"

namespace {

Square at(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// An empty list gives an empty board, and a square named twice is set once.
Bitboard squares(std::initializer_list<const char*> names) {
    Bitboard b = 0;
    for (const char* n : names) b |= squareBit(at(n));
    return b;
}

// Expected structure scores for both colours. There is no field for Black's passers because the
// test expects none in any case.
struct StructureCase {
    const char* fen;
    const char* what;
    Score white, black;
    Bitboard whitePassers;
};

TEST(PawnStructure, FlagsAndCachedResults) {
    // The second index of CANDIDATE_PASSER_BONUS is the rank counted from 0: d3 gives 2 and b5
    // gives 4. With a black pawn on e5, d4 is attacked and d3 counts as backward; with that pawn
    // on e6, d4 is free and d3 becomes a candidate.
    const StructureCase cases[] = {
        {"7k/8/8/8/8/4P3/4P3/7K w - - 0 1", "doubled isolated pawns on an open file: only the front one is a passer",
         2 * (DOUBLED_PAWN_PENALTY + ISOLATED_OPEN_PAWN_PENALTY), 0, squares({"e3"})},
        {"7k/8/8/8/3PP3/8/8/7K w - - 0 1", "connected passers", 2 * CONNECTED_PAWN_BONUS, 0, squares({"d4", "e4"})},
        {"7k/8/8/4p3/4P3/3P4/8/7K w - - 0 1", "d3 backward on a file without enemy pawns",
         2 * CONNECTED_PAWN_BONUS + BACKWARD_OPEN_PAWN_PENALTY, ISOLATED_PAWN_PENALTY, 0},
        {"7k/8/4p3/8/4P3/3P4/8/7K w - - 0 1", "d3 can advance: a candidate, not backward",
         2 * CONNECTED_PAWN_BONUS + CANDIDATE_PASSER_BONUS[White][2], ISOLATED_PAWN_PENALTY, 0},
        {"7k/8/p7/1P6/P7/8/8/7K w - - 0 1", "b5 supported by a4 outnumbers its sentry",
         2 * CONNECTED_PAWN_BONUS + CANDIDATE_PASSER_BONUS[White][4], ISOLATED_PAWN_PENALTY, 0},
        {"7k/8/8/8/8/8/8/7K w - - 0 1", "no pawns", 0, 0, 0},
    };
    for (const StructureCase& c : cases) {
        TermFixture t(c.fen);
        evaluatePawns(t.info, t.entry, White);
        evaluatePawns(t.info, t.entry, Black);
        EXPECT_EQ(t.entry.key, t.board.pawnKey) << c.what;
        EXPECT_EQ(t.entry.structureScore[White], c.white) << c.what;
        EXPECT_EQ(t.entry.structureScore[Black], c.black) << c.what;
        EXPECT_EQ(t.entry.passedPawns[White], c.whitePassers) << c.what;
        EXPECT_EQ(t.entry.passedPawns[Black], 0u) << c.what;
        // Derived from the board rather than from the entry, as an independent check. popLowest
        // clears the bit it returns, which ends the loop; without white pawns the expected mask is
        // the full board.
        Bitboard whiteFiles = 0;
        for (Bitboard p = t.board.pieceBitboards[WhitePawn]; p;) whiteFiles |= fileMask[fileOf(popLowest(p))];
        EXPECT_EQ(t.entry.halfOpenFiles[White], ~whiteFiles) << c.what;
        EXPECT_EQ(t.info.halfOpenFiles[White], ~whiteFiles) << c.what;
    }
}

TEST(PawnStructure, ConnectedPassersAreScoredAsSupported) {
    TermFixture t("7k/8/8/8/3PP3/8/8/7K w - - 0 1");
    evaluatePawns(t.info, t.entry, White);
    // Stop squares d5 and e5: the black king is 4 and 3 away, the white king 4 and 4.
    const Score passers = 2 * (PAWN_WEIGHT[White][3] + CONNECTED_PASSER_BONUS[White][3]) - PASSER_AND_KING_BONUS;
    // On d5 the kings are level, and on e5 the black king is one step nearer, so exactly one king
    // bonus is subtracted over the two passers.
    EXPECT_EQ(Score(t.info.pawnScore[White]), 2 * CONNECTED_PAWN_BONUS + passers);
    EXPECT_EQ(t.info.unstoppable[White], EvalInfo::NoUnstoppablePasser);  // the black king catches both
}

// movesToPromote holds NoUnstoppablePasser when the defending king arrives in time or the position
// is no pawn ending.
struct SquareRuleCase {
    const char* fen;
    int movesToPromote;
};

TEST(PassedPawns, RuleOfTheSquareCountsTheDefendersTempo) {
    // From a5 the pawn needs 3 moves and the king on h8 is 7 from a8. With Black to move the
    // stored count grows by one to 4. From a2 the double step shortens only the comparison to 5;
    // the stored count stays 6, or 7 with Black to move.
    const SquareRuleCase cases[] = {
        {"7k/8/8/P7/8/8/8/K7 w - - 0 1", 3},
        {"7k/8/8/P7/8/8/8/K7 b - - 0 1", 4},
        {"1k6/8/8/P7/8/8/8/K7 w - - 0 1", EvalInfo::NoUnstoppablePasser},
        {"7k/8/8/8/8/8/P7/K7 w - - 0 1", 6},  // the double step: min(6, 5) < 7
        {"7k/8/8/8/8/8/P7/K7 b - - 0 1", 7},  // min(6, 5) < 7 - 1
        {"6k1/8/8/8/8/8/P7/K7 b - - 0 1", EvalInfo::NoUnstoppablePasser},  // min(6, 5) < 6 - 1 fails
        {"7k/8/8/P7/8/8/8/K6n w - - 0 1", EvalInfo::NoUnstoppablePasser},  // not a pawn ending
    };
    for (const SquareRuleCase& c : cases) {
        TermFixture t(c.fen);
        evaluatePawns(t.info, t.entry, White);
        evaluatePawns(t.info, t.entry, Black);
        EXPECT_EQ(t.info.unstoppable[White], c.movesToPromote) << c.fen;
        // The structure and passer points are already in pawnScore, so only the difference shows
        // what the award adds.
        const ScoreSum before = t.info.pawnScore[White];
        awardUnstoppablePasser(t.info);
        const bool awarded = c.movesToPromote < EvalInfo::NoUnstoppablePasser;
        EXPECT_EQ(Score(t.info.pawnScore[White] - before), awarded ? UNSTOPPABLE_PAWN_BONUS : 0) << c.fen;
    }
}

TEST(PassedPawns, FreePasserNeedsAnEmptyUnattackedStopAndNoEnemyAhead) {
    // b7 with the black king on h3 and the white king on a1: base value,
    // plus one step of king proximity in the endgame.
    const Score base = PAWN_WEIGHT[White][1] + PASSED_PAWN_BONUS[White][6] - PASSER_AND_KING_BONUS;
    // The stop square is b8. The black king is 6 steps from it and the white king 7, which is the
    // one step subtracted in base. The knight stays on the board in all rows, so moving it from b8
    // to h8 changes only whether the stop is occupied.
    struct Case {
        const char* fen;
        Score expected;
    } cases[] = {
        {"1n6/1P6/8/8/8/7k/8/K7 w - - 0 1", base},                           // stop occupied
        {"7n/1P6/8/8/8/7k/8/K7 w - - 0 1", base + FREE_PASSER_BONUS[White][6]},
        {"7n/bP6/8/8/8/7k/8/K7 w - - 0 1", base},                            // stop attacked
    };
    for (const Case& c : cases) {
        TermFixture t(c.fen);
        EXPECT_EQ(Score(evaluatePassedPawn(t.info, White, at("b7"), false, false)), c.expected) << c.fen;
    }
}

TEST(PassedPawns, RookOrQueenBehindThePasserOnAnOpenLine) {
    // Builds a new fixture for each position, so no score carries over from one call to the next.
    auto value = [](const char* fen) {
        TermFixture t(fen);
        return Score(evaluatePassedPawn(t.info, White, at("b5"), false, false));
    };
    // The baseline has the same kings, pawn and rook, with the rook off the b-file, so subtracting
    // it leaves only the bonus for standing behind the passer.
    const Score elsewhere = value("k7/8/8/1P6/8/8/8/K6R w - - 0 1");
    EXPECT_EQ(value("k7/8/8/1P6/8/8/8/KR6 w - - 0 1") - elsewhere, makeScore(0, 4));
    EXPECT_EQ(value("k7/8/8/1P6/8/1N6/8/KR6 w - - 0 1") - elsewhere, 0);  // a knight in between
    // The queen needs a baseline of its own with a queen on h2, or the change of piece could enter
    // the difference. Both bonuses count in the endgame half only.
    EXPECT_EQ(value("k7/8/8/1P6/8/8/8/KQ6 w - - 0 1") - value("k7/8/8/1P6/8/8/7Q/K7 w - - 0 1"), makeScore(0, 3));
    EXPECT_EQ(value("k7/8/8/1P6/8/8/8/Kr6 w - - 0 1") - elsewhere, 0);  // an enemy rook
    EXPECT_EQ(value("k7/1R6/8/1P6/8/8/8/K7 w - - 0 1") - elsewhere, 0);  // in front, not behind
}

}  // namespace

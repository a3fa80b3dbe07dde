/*
 * Checks how text lines become training positions, and whether the model traced from them agrees
 * with the engine. FEN lines pass through the parser into a set that keeps the order of the
 * accepted lines; the first test then moves the engine's parameters and compares the model's
 * prediction with a real evaluation. The other tests look at line notations, the held-out share
 * and rejected lines. The parameters are global, so the test that changes them resets them before
 * tracing and again at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "FitTestSupport.h"
#include "eval/Evaluator.h"
#include "eval/Parameters.h"

namespace {

// Middlegames from random play, and small endings where the draw scaling and
// the dead draws apply.
std::vector<std::string> samplePositions() {
    std::vector<std::string> fens = randomPlayFens(7, 2, 120);
    for (const std::string& fen : randomPlacementFens(11, 150, 3)) fens.push_back(fen);
    for (const char* fen : {"8/8/8/4k3/8/8/3NK3/8 w - - 0 1", "8/8/8/4k3/8/8/2NNK3/8 w - - 0 1",
                            "k7/P7/1K6/8/8/8/8/5B2 w - - 0 1", "8/8/8/4k3/8/2p5/3pK3/4N3 w - - 0 1"})
        fens.push_back(fen);
    return fens;
}

// One line per FEN in the same order, so position i of the traced set belongs to fens[i] as long
// as no line is rejected.
std::string asData(const std::vector<std::string>& fens) {
    std::string lines;
    for (const std::string& fen : fens) lines += fen + " ; 0.5\n";
    return lines;
}

// The model traced with the built-in values must predict the engine's
// evaluation under any other values: a term the trace missed, or one whose
// control flow depends on a value, shows as a gap of many centipawns once
// every entry has moved. The engine truncates both blended halves, so up to
// two centipawns are rounding.
TEST(TrainingSet, TracedModelPredictsTheEvaluationUnderOtherParameters) {
    resetParametersToDefaults();
    ScratchFolder folder;
    const std::vector<std::string> fens = samplePositions();
    const TracedData d = traced(folder, asData(fens));
    ASSERT_EQ(d.training.size(), fens.size());
    EXPECT_EQ(d.report.check.withinTwo, fens.size()) << "the model differs from the engine at the built-in values";

    // The king's attack terms add copies of entries by counts of squares and
    // checks; the check below covers them only if the sample uses them.
    const TunableSet set;
    const std::vector<size_t> seen = d.training.positionsPerEntry(set.size());
    for (const Score* entry : {&QUEEN_CHECK_BONUS, &ROOK_CHECK_BONUS, &INDIRECT_QUEEN_CHECK_BONUS,
                               &INDIRECT_ROOK_CHECK_BONUS, &INDIRECT_BISHOP_CHECK_BONUS, &INDIRECT_KNIGHT_CHECK_BONUS,
                               &SHELTER_BONUS, &SHELTER_OPEN_FILE_PENALTY, &ATTACK_WEIGHT[Knight][1],
                               &ATTACK_WEIGHT[Bishop][2], &ATTACK_WEIGHT[Rook][3], &ATTACK_WEIGHT[Queen][4]})
        EXPECT_GT(seen[set.find(entry)], 0u) << set[set.find(entry)].label() << " is not exercised";
    std::mt19937 random(5);
    std::vector<double> values = set.currentValues();
    // The remainder 0..40 becomes an int before 20 is taken off; in unsigned arithmetic a
    // remainder of 5 would wrap instead of giving -15. Shifts run from -20 to 20.
    for (double& v : values) v += double(int(random() % 41) - 20);
    set.store(values);
    // Entry i owns two values, 2 * i for the middlegame and 2 * i + 1 for the endgame, so entry 3
    // uses 6 and 7.
    for (int i = 0; i < set.size(); ++i)
        for (int half = 0; half < 2; ++half) values[2 * i + half] = set.rounded(values, i, half);

    Evaluator evaluator;
    size_t far = 0;
    for (size_t i = 0; i < fens.size(); ++i) {
        const Board board = boardFrom(fens[i]);  // piece-square sums of the new values
        const int score = evaluator.evaluate(board, -MATE, MATE);
        // The engine scores for the side to move, the model for White: with Black to move a score
        // of 30 becomes -30.
        const double white = board.sideToMove == White ? score : -score;
        const double model = d.training.evaluate(d.training.positions[i], values);
        if (std::abs(model - white) >= 2) {
            ADD_FAILURE() << fens[i] << ": engine " << white << ", model " << model;
            if (++far > 5) break;
        }
    }
    resetParametersToDefaults();
}

TEST(TrainingSet, ReadsEveryResultNotationAndAScoreAfterTheResult) {
    const std::string fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
    const std::optional<int> none;
    const struct {
        std::string line;
        float result;
        std::optional<int> score;
    } cases[] = {
        {fen + " ; 1.0", 1.0f, none},          {fen + "; 0.5", 0.5f, none},
        {fen + " ; 0.0\r", 0.0f, none},        {fen + " ; 1.0;", 1.0f, none},
        {fen + " [1.0]", 1.0f, none},          {fen + " [0.5]", 0.5f, none},
        {fen + " [0-1]", 0.0f, none},          {fen + " \"1-0\";", 1.0f, none},
        {fen + " c9 \"1/2-1/2\";", 0.5f, none}, {fen + " \"0-1\";", 0.0f, none},
        {fen + " ; 1.0 ; 35", 1.0f, 35},       {fen + ";0.5;-120\r", 0.5f, -120},
        {fen + " ; 0.0 ; 0 ;", 0.0f, 0},       {fen + " ; 1-0 ; 14000", 1.0f, 14000},
    };
    for (const auto& c : cases) {
        const std::optional<DataLine> d = parseDataLine(c.line);
        ASSERT_TRUE(d) << c.line;
        EXPECT_EQ(d->result, c.result) << c.line;
        EXPECT_EQ(d->score, c.score) << c.line;
        // The FEN ends before the separator or the quoted result. An opcode name in front of the
        // result stays: the c9 line gives the FEN followed by c9.
        EXPECT_EQ(d->fen, c.line.find(" c9 ") == std::string::npos ? fen : fen + " c9") << c.line;
    }
    // Refused are a missing FEN or result, an unknown result, and a score that is not one whole
    // number: 3.5, a unit, a space after the sign, a further field, or 99999999999, which exceeds
    // a 32-bit int.
    for (const std::string& bad :
         {std::string(""), fen, fen + " ; 2", fen + " ; draw", std::string(" ; 1.0"), fen + " ; 1.0 ; x",
          fen + " ; 1.0 ; 3.5", fen + " ; 1.0 ; 35cp", fen + " ; 1.0 ; 35 ; 7", fen + " ; 1.0 ; + 35",
          fen + " ; 1.0 ; 99999999999", fen + " ; ; 35"})
        EXPECT_FALSE(parseDataLine(bad)) << bad;
}

TEST(TrainingSet, HoldsOutAShareOfPositionsWhateverTheirMoveCounters) {
    const std::vector<std::string> fens = randomPlayFens(3, 4, 60);
    size_t heldOut = 0;
    for (const std::string& fen : fens) {
        heldOut += isHeldOut(fen, 5);
        // Only the first four fields may decide: the same position with counters 37 and 90 must
        // fall on the same side, or copies of it could be both trained on and held out.
        std::vector<std::string> f = splitFields(fen);
        EXPECT_EQ(isHeldOut(fen, 5), isHeldOut(f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " 37 90", 5)) << fen;
        EXPECT_FALSE(isHeldOut(fen, 0));
    }
    // About 5 % of some 1400 positions.
    EXPECT_GT(heldOut, fens.size() / 50);
    // For 1400 positions the bounds are 28 and 140, either side of the expected 70.
    EXPECT_LT(heldOut, fens.size() / 10);
}

TEST(TrainingSet, CountsUnreadableLinesAndKeepsTheRest) {
    ScratchFolder folder;
    const TracedData d = traced(folder,
                                "8/8/8/4k3/8/8/3QK3/8 w - - 0 1 ; 1.0\n"
                                "not a position ; 1.0\n"
                                "8/8/8/4k3/8/8/3QK3/8 w - - 0 1\n"
                                "\n"
                                "8/8/8/4k3/8/8/3qK3/8 w - - 0 1 [0.0]\n"
                                "8/8/8/4k3/8/8/3QK3/8 b - - 0 1 ; 1.0 ; 950\n"
                                "8/8/8/4k3/8/8/3QK3/8 b - - 0 1 ; 1.0 ; mate\n");
    // Seven lines go in. The empty one is not counted; the text without a position, the line
    // without a result and the score "mate" are rejected, leaving three.
    EXPECT_EQ(d.report.lines, 6u);
    EXPECT_EQ(d.report.rejected, 3u);
    ASSERT_EQ(d.training.size(), 3u);
    const TrainingPosition& scored = d.training.positions[2];
    EXPECT_TRUE(scored.hasScore);
    // Black is to move here, yet the score keeps its sign as written.
    EXPECT_EQ(scored.score, 950.0f);
    // Until blendTargets runs, the target is the plain result.
    EXPECT_EQ(scored.target, scored.result);
    EXPECT_FALSE(d.training.positions[0].hasScore);
}

}  // namespace

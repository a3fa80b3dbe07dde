/*
 * Fits the evaluation's parameters to results made by a known teacher and checks each stage: the
 * scaling k, the gradient, the blended targets, the Adam steps and the file that carries the
 * values back. The teacher starts from the evaluation in storage, so the parameters must be at
 * their defaults when its results are written. Model errors come from meanError over a vector of
 * values, engine errors from the global parameters, into which a tuned file must first be loaded.
 * Each test therefore starts with a reset, and those that load a file end with one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FitTestSupport.h"
#include "eval/Evaluator.h"
#include "eval/ParameterFile.h"
#include "eval/Parameters.h"
#include "fit/ParameterWriter.h"
#include "fit/Tuner.h"

namespace {

// Results a teacher would give: the built-in evaluation with a knight worth
// 150 more and a bishop 150 less, as wins, draws and losses.
std::string teacherData(const std::vector<std::string>& fens) {
    std::string lines;
    Evaluator evaluator;
    for (const std::string& fen : fens) {
        const Board b = boardFrom(fen);
        const int score = evaluator.evaluate(b, -MATE, MATE);
        const int white = (b.sideToMove == White ? score : -score) +
                          150 * (b.pieceCount[WhiteKnight] - b.pieceCount[BlackKnight]) -
                          150 * (b.pieceCount[WhiteBishop] - b.pieceCount[BlackBishop]);
        // Both limits are strict, so 60 and -60 are draws. With Black to move, a score of 40 is
        // -40 for White; one white knight more makes it 110, a win.
        lines += fen + (white > 60 ? " ; 1.0\n" : white < -60 ? " ; 0.0\n" : " ; 0.5\n");
    }
    return lines;
}

// The engine's own evaluation of the set with the parameters in storage.
double engineError(const std::vector<std::string>& fens, const TrainingSet& data, double k) {
    Evaluator evaluator;
    double error = 0;
    // Needs one position per FEN in the same order, as in a set with no rejected line. It measures
    // against the result, not the blended target, and builds each Board anew for the parameters
    // now in storage.
    for (size_t i = 0; i < fens.size(); ++i) {
        const Board b = boardFrom(fens[i]);
        const int score = evaluator.evaluate(b, -MATE, MATE);
        const double miss = expectedScore(b.sideToMove == White ? score : -score, k) - data.positions[i].result;
        error += miss * miss;
    }
    return error / double(fens.size());
}

TEST(Tuner, FitsKWhereTheErrorIsLeast) {
    resetParametersToDefaults();
    ScratchFolder folder;
    const std::vector<std::string> fens = randomPlacementFens(21, 300, 4);
    const TracedData d = traced(folder, teacherData(fens));
    const std::vector<double> values = TunableSet().currentValues();
    const double k = fitScaling(d.training, values, 2);
    const double best = meanError(d.training, values, k, 2);
    EXPECT_GT(k, 1e-4);
    EXPECT_LT(k, 0.1);
    // The factors are reciprocal, an equal ratio to each side of k. A larger error at both shows a
    // minimum between them.
    for (double factor : {0.8, 1.25}) EXPECT_GT(meanError(d.training, values, k * factor, 2), best);
}

TEST(Tuner, GradientMatchesTheChangeOfTheError) {
    resetParametersToDefaults();
    ScratchFolder folder;
    const std::vector<std::string> fens = randomPlayFens(13, 1, 80);
    const TracedData d = traced(folder, teacherData(fens));
    const TunableSet set;
    const std::vector<double> values = set.currentValues();
    std::vector<double> gradient;
    const double k = 0.005;
    meanError(d.training, values, k, 3, &gradient);
    // Knight mobility 4, middlegame and endgame; the bishop pair; a knight on e4.
    for (int i : {set.find(&KNIGHT_MOBILITY[4]), set.find(&BISHOP_PAIR_BONUS),
                  set.find(&pieceSquareSource[Knight][28])}) {
        ASSERT_GE(i, 0);
        for (int half = 0; half < 2; ++half) {
            std::vector<double> up = values, down = values;
            up[2 * i + half] += 0.5, down[2 * i + half] -= 0.5;
            // The two points lie 1.0 apart, so the difference is already the slope and needs no
            // division.
            const double change = meanError(d.training, up, k, 1) - meanError(d.training, down, k, 1);
            EXPECT_NEAR(gradient[2 * i + half], change, 1e-3 * std::abs(change) + 1e-12) << set[i].label();
        }
    }
}

// The target takes lambda of the result and the rest from the expected
// score of the search score; lambda 1 leaves the very results, and a
// position without a score keeps its result whatever lambda. The error is
// measured against the targets.
TEST(Tuner, BlendsResultAndScoreIntoTheTarget) {
    resetParametersToDefaults();
    ScratchFolder folder;
    TracedData d = traced(folder,
                          "8/8/8/4k3/8/8/3QK3/8 w - - 0 1 ; 1.0 ; 400\n"
                          "8/8/8/4k3/8/8/3qK3/8 w - - 0 1 ; 0.5 ; -250\n"
                          "8/8/8/4k3/8/8/3NK3/8 w - - 0 1 ; 0.0\n");
    ASSERT_EQ(d.training.size(), 3u);
    const double k = 0.004;
    const std::vector<double> values = TunableSet().currentValues();
    const double fromResults = meanError(d.training, values, k, 1);
    const struct {
        double lambda;
        // In the last case the first target takes 0.25 of 1.0 and the second 0.25 of 0.5, hence
        // 0.25 and 0.125, each plus 0.75 of the expected score. The third position has no score.
        double targets[3];
    } cases[] = {
        {1.0, {1.0, 0.5, 0.0}},
        {0.0, {expectedScore(400, k), expectedScore(-250, k), 0.0}},
        {0.25, {0.25 + 0.75 * expectedScore(400, k), 0.125 + 0.75 * expectedScore(-250, k), 0.0}},
    };
    for (const auto& c : cases) {
        // Runs again on the same set, so each blend must start from the result: after lambda 0 the
        // first target is the expected score alone, and blending from that would miss the 0.25
        // case.
        blendTargets(d.training, c.lambda, k);
        double error = 0;
        for (size_t i = 0; i < 3; ++i) {
            const TrainingPosition& p = d.training.positions[i];
            EXPECT_NEAR(p.target, c.targets[i], 1e-6) << "lambda " << c.lambda << ", position " << i;
            // Uses the expected targets rather than the stored ones, so meanError is checked
            // against a separate calculation.
            const double miss = expectedScore(d.training.evaluate(p, values), k) - c.targets[i];
            error += miss * miss / 3;
        }
        EXPECT_NEAR(meanError(d.training, values, k, 2), error, 1e-6) << "lambda " << c.lambda;
    }
    blendTargets(d.training, 1.0, k);
    for (const TrainingPosition& p : d.training.positions) EXPECT_EQ(p.target, p.result);
    EXPECT_EQ(meanError(d.training, values, k, 1), fromResults);
}

// A few hundred epochs on a teacher's results: the error falls, and the
// written file loads into the engine, whose own evaluation then fits the
// results better than the built-in values did.
TEST(Tuner, TunedFileLoadsAndLowersTheEnginesError) {
    resetParametersToDefaults();
    ScratchFolder folder;
    const std::vector<std::string> fens = randomPlayFens(17, 3, 100);
    const TracedData d = traced(folder, teacherData(fens));
    const TunableSet set;
    std::vector<double> values = set.currentValues();
    const double k = fitScaling(d.training, values, 2);
    const double before = meanError(d.training, values, k, 2);
    // Taken before the tuned file is loaded, while the engine still has its built-in values. k
    // stays fixed from here on, so the errors before and after are comparable.
    const double engineBefore = engineError(fens, d.training, k);

    AdamState adam(values.size());
    std::vector<double> gradient;
    for (int epoch = 0; epoch < 300; ++epoch) {
        // The gradient is taken anew at the values the last step left, while adam lives outside
        // the loop and carries its state from epoch to epoch.
        meanError(d.training, values, k, 2, &gradient);
        adamStep(set, values, gradient, adam, 1.0);
    }
    const double after = meanError(d.training, values, k, 2);
    EXPECT_LT(after, 0.8 * before);

    const std::string path = folder.write(
        "tuned.txt", formatParameters(readWhole(shippedPath), namedValues(set, values), {"a test"}));
    ASSERT_TRUE(loadParameters(path).loaded());
    for (int i = 0; i < set.size(); ++i) {
        const Score s = set[i].slot->entries[set[i].index];
        ASSERT_EQ(middlegameOf(s), set.rounded(values, i, 0)) << set[i].label();
        ASSERT_EQ(endgameOf(s), set.rounded(values, i, 1)) << set[i].label();
    }
    const double engineAfter = engineError(fens, d.training, k);
    EXPECT_LT(engineAfter, 0.8 * engineBefore);
    // The model used the unrounded values and the engine whole ones, with truncation, so the two
    // errors only come close.
    EXPECT_NEAR(engineAfter, after, 0.01);
    resetParametersToDefaults();
}

// Values driven far out stay within their bounds, and the loader takes them.
TEST(Tuner, BoundsKeepAnExtremeFileLoadable) {
    resetParametersToDefaults();
    ScratchFolder folder;
    const TunableSet set;
    std::vector<double> values = set.currentValues();
    std::vector<double> gradient(values.size());
    // The sign pattern repeats every three values and an entry has two, so the halves are driven
    // apart as well as together: entries 0, 1 and 2 get (+, -), (-, +) and (-, -).
    for (size_t j = 0; j < values.size(); ++j) gradient[j] = j % 3 == 0 ? 1.0 : -1.0;
    AdamState adam(values.size());
    for (int step = 0; step < 50; ++step) adamStep(set, values, gradient, adam, 100.0);
    for (int i = 0; i < set.size(); ++i)
        for (int half = 0; half < 2; ++half) ASSERT_LE(std::abs(values[2 * i + half]), set[i].bound);
    const std::string path = folder.write(
        "extreme.txt", formatParameters(readWhole(shippedPath), namedValues(set, values), {}));
    EXPECT_TRUE(loadParameters(path).loaded());
    resetParametersToDefaults();
}

}  // namespace

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "EvalTestSupport.h"
#include "eval/Parameters.h"

namespace {

std::string reportOf(Evaluator& evaluator, const Board& board, int alpha = -MATE, int beta = MATE) {
    std::string report;
    evaluator.evaluateWithReport(board, alpha, beta, report);
    return report;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The number after the label of report line `index` (0-based).
int reportValue(const std::vector<std::string>& lines, size_t index) {
    const std::string& line = lines.at(index);
    const size_t at = line.find_first_of("+-0123456789", line.find(':') + 1);
    return std::stoi(line.substr(at));
}

TEST(Evaluation, StartPositionReport) {
    // Phase 0: every group is its middlegame half. Per side: bishop pair 30,
    // the move count -1 (plus the tempo for the side to move); piece-square
    // values -164 (middlegame) and -131 (endgame); eight connected pawns;
    // knights 2 squares each, bishops, rooks and queen none; the enemy king
    // sheltered by three pawns on the rank ahead.
    const char* whiteToMove =
        "Material[WHITE]:          5069\n"
        "Material[BLACK]:          5059\n"
        "Pieces(PST&Other)[WHITE]: -164\n"
        "Pieces(PST&Other)[BLACK]: -164\n"
        "Pawns[WHITE]:             40\n"
        "Pawns[BLACK]:             40\n"
        "Mobility&Space[WHITE]:    -174\n"
        "Mobility&Space[BLACK]:    -174\n"
        "Pieces threats[WHITE]:    0\n"
        "Pieces threats[BLACK]:    0\n"
        "King threats[WHITE]:      -18\n"
        "King threats[BLACK]:      -18\n"
        "Endgame score(WHITE):    -253\n"
        "Endgame score(BLACK):    -253\n"
        "Middlegame score(WHITE): -316\n"
        "Middlegame score(BLACK): -316\n"
        "Main eval:                +10\n";
    Evaluator evaluator;
    const Board start = boardFrom(perftPositions()[0]);
    EXPECT_EQ(reportOf(evaluator, start), whiteToMove);
    EXPECT_EQ(evaluator.evaluate(start, -MATE, MATE), 10);

    const Board blackToMove = boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(evaluator.evaluate(blackToMove, -MATE, MATE), 10);
    const std::vector<std::string> lines = linesOf(reportOf(evaluator, blackToMove));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "Material[WHITE]:          5060");
    EXPECT_EQ(lines[1], "Material[BLACK]:          5070");
    EXPECT_EQ(lines[16], "Main eval:                -10");
}

TEST(Evaluation, DrawnEndingReportShowsOnlyMaterialAndPieceSquares) {
    Evaluator evaluator;
    const std::vector<std::string> lines = linesOf(reportOf(evaluator, boardFrom("4k3/8/8/8/8/8/8/1N2K3 w - - 0 1")));
    ASSERT_EQ(lines.size(), 17u);
    for (size_t i = 4; i < 12; ++i) EXPECT_EQ(reportValue(lines, i), 0) << lines[i];
    // Phase 32: the piece-square endgame values of Nb1 (-15), Ke1 and Ke8 (-27).
    EXPECT_EQ(reportValue(lines, 2), -15 - 27);
    EXPECT_EQ(reportValue(lines, 3), -27);
    EXPECT_EQ(lines[16], "Main eval:                0");
}

TEST(Evaluation, LazyExitAtStageOneKeepsLaterGroupsEmpty) {
    Evaluator evaluator;
    const Board queenUp = boardFrom("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const int lazy = evaluator.evaluate(queenUp, -50, 50);
    EXPECT_EQ(evaluator.lastEvalLazy, 1);
    EXPECT_GT(lazy, 1200);
    EXPECT_LT(lazy, 1400);
    const std::vector<std::string> lines = linesOf(reportOf(evaluator, queenUp, -50, 50));
    for (size_t i = 4; i < 12; ++i) EXPECT_EQ(reportValue(lines, i), 0) << lines[i];

    const int full = evaluator.evaluate(queenUp, -MATE, MATE);
    EXPECT_EQ(evaluator.lastEvalLazy, 0);
    EXPECT_NE(full, lazy);
}

TEST(Evaluation, LazyMarginsDependOnPawnsAboutToPromoteAndOnPieces) {
    struct Case {
        const char* fen;
        int width;
    } cases[] = {
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 200},
        {"rnb1kbnr/pPpppppp/8/8/8/8/P1PPPPPP/RNBQKBNR w KQkq - 0 1", 400},
        {"4k3/pppp4/8/8/8/8/PPPPP3/4K3 w - - 0 1", 300},
        {"4k3/pp6/8/8/8/8/p1PPPP2/4K3 w - - 0 1", 500},
    };
    for (const Case& c : cases) {
        Evaluator evaluator;
        const Board board = boardFrom(c.fen);
        const int stageOne = evaluator.evaluate(board, -MATE, -MATE + 1);
        ASSERT_EQ(evaluator.lastEvalLazy, 1) << c.fen;
        auto lazyAt = [&](int alpha, int beta) {
            evaluator.evaluate(board, alpha, beta);
            return evaluator.lastEvalLazy == 1;
        };
        EXPECT_TRUE(lazyAt(stageOne - c.width - 1, stageOne - c.width)) << c.fen;
        EXPECT_FALSE(lazyAt(stageOne - c.width, stageOne - c.width + 1)) << c.fen;
        EXPECT_TRUE(lazyAt(stageOne + c.width, stageOne + c.width + 1)) << c.fen;
        EXPECT_FALSE(lazyAt(stageOne + c.width - 1, stageOne + c.width)) << c.fen;
    }
}

TEST(Evaluation, WeightsScaleTheMaterialAndPositionalParts) {
    // At phase 0 blending is exact, so the parts can be read off the report:
    // material = line 1 - line 2, positional = line 15 - line 16 (White to move).
    const Board board = boardFrom("r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 3 3");
    ASSERT_EQ(board.phase, 0);
    Evaluator evaluator;
    const std::vector<std::string> lines = linesOf(reportOf(evaluator, board));
    const int material = reportValue(lines, 0) - reportValue(lines, 1);
    const int positional = reportValue(lines, 14) - reportValue(lines, 15);
    EXPECT_EQ(evaluator.evaluate(board, -MATE, MATE), material + positional);
    ASSERT_NE(positional, 0);

    struct Case {
        int tactical, positional;
    } cases[] = {{100, 100}, {200, 100}, {100, 200}, {50, 150}, {1, 1}, {137, 63}};
    for (const Case& c : cases) {
        evaluator.tacticalWeight = c.tactical;
        evaluator.positionalWeight = c.positional;
        EXPECT_EQ(evaluator.evaluate(board, -MATE, MATE),
                  material * c.tactical / 100 + positional * c.positional / 100)
            << c.tactical << "/" << c.positional;
    }
}

TEST(Evaluation, WeightedDeadDrawKeepsOnlyTheMaterialPart) {
    Evaluator evaluator;
    evaluator.tacticalWeight = 200;
    evaluator.positionalWeight = 50;
    EXPECT_EQ(evaluator.evaluate(boardFrom("4k3/8/8/8/8/8/8/1N2K3 w - - 0 1"), -MATE, MATE), 0);
    EXPECT_EQ(evaluator.lastEvalLazy, 1);
}

TEST(Evaluation, ExtremeMaterialIsClampedAndStaysInsideTheTables) {
    // Nine queens and every other piece twice against a bare king; a huge
    // move counter.
    const char* crowded[] = {"k7/8/QQQQQQQQ/Q7/RRBBNN2/8/8/K7 b - - 0 1", "k7/8/8/8/8/qqqqqqqq/q7/rrbbnnK1 w - - 0 1"};
    for (const char* fen : crowded) {
        const Board board = boardFrom(fen);
        Evaluator evaluator;
        EXPECT_LT(evaluator.evaluate(board, -MATE, MATE), -14000) << fen;
        EXPECT_EQ(linesOf(reportOf(evaluator, board)).size(), 17u);
        evaluator.tacticalWeight = 200;
        evaluator.positionalWeight = 200;
        EXPECT_EQ(evaluator.evaluate(board, -MATE, MATE), -EvalLimit) << fen;
    }
    Evaluator evaluator;
    EXPECT_EQ(evaluator.evaluate(boardFrom("K7/8/8/8/8/8/8/7k w - - 999999999 999999999"), -MATE, MATE),
              interpolate(TEMPO_BONUS, 32));
}

// A parameter that alone outweighs a mate: every exit returns the same
// bounded value, the full window still evaluates fully, and the report
// shows what the evaluation returns.
TEST(Evaluation, ScoresBeyondTheLimitAreHeldAtItOnEveryExit) {
    struct Restore {
        ~Restore() { resetParametersToDefaults(); }
    } restore;
    const Board board = boardFrom(perftPositions()[0]);
    for (int tempo : {20000, -20000}) {
        TEMPO_BONUS = makeScore(tempo, tempo);
        const int bound = tempo > 0 ? EvalLimit : -EvalLimit;
        for (int weight : {100, 200}) {
            Evaluator evaluator;
            evaluator.tacticalWeight = evaluator.positionalWeight = weight;
            const std::vector<std::string> report = linesOf(reportOf(evaluator, board));
            EXPECT_EQ(evaluator.lastEvalLazy, 0) << tempo << " " << weight;
            ASSERT_EQ(report.size(), 17u);
            EXPECT_EQ(report[16], std::string("Main eval:                ") + (tempo > 0 ? "+" : "-") +
                                      std::to_string(EvalLimit));
            EXPECT_EQ(evaluator.evaluate(board, -MATE, MATE), bound) << tempo << " " << weight;
            EXPECT_EQ(evaluator.evaluate(board, -1, 1), bound) << tempo << " " << weight;
            EXPECT_EQ(evaluator.lastEvalLazy, 1) << tempo << " " << weight;
        }
    }
}

// The colour-flipped position scores the same for its side to move, and its
// report shows the same groups with the colours swapped.
::testing::AssertionResult colourSymmetric(Evaluator& evaluator, const std::string& fen) {
    const Board board = boardFrom(fen);
    const Board flipped = boardFrom(flippedFen(fen));
    const int score = evaluator.evaluate(board, -MATE, MATE), flippedScore = evaluator.evaluate(flipped, -MATE, MATE);
    if (score != flippedScore)
        return ::testing::AssertionFailure() << fen << ": " << score << " but flipped " << flippedScore;
    const std::vector<std::string> a = linesOf(reportOf(evaluator, board));
    const std::vector<std::string> b = linesOf(reportOf(evaluator, flipped));
    if (a.size() != 17 || b.size() != 17) return ::testing::AssertionFailure() << fen << ": report length";
    // Lines 1 and 2 carry the move count, which depends on the side to move.
    for (size_t i = 2; i < 16; i += 2)
        if (reportValue(a, i) != reportValue(b, i + 1) || reportValue(a, i + 1) != reportValue(b, i))
            return ::testing::AssertionFailure() << fen << ": " << a[i] << " / " << a[i + 1] << " but flipped "
                                                 << b[i] << " / " << b[i + 1];
    return ::testing::AssertionSuccess();
}

// The unstoppable-candidate bonus goes to each passer that improves its
// side's best count, visiting the passers in ascending square order: White
// meets its rear passers first, Black its front ones, so White can collect
// the bonus more often. Where that is the only difference, the scores agree
// once the bonus is set to 0.
::testing::AssertionResult symmetricUpToCandidateOrder(Evaluator& evaluator, const std::string& fen, int& orderCases) {
    if (colourSymmetric(evaluator, fen)) return ::testing::AssertionSuccess();
    const Score saved = UNSTOPPABLE_CANDIDATE_BONUS;
    UNSTOPPABLE_CANDIDATE_BONUS = 0;
    ::testing::AssertionResult withoutBonus = colourSymmetric(evaluator, fen);
    UNSTOPPABLE_CANDIDATE_BONUS = saved;
    if (withoutBonus) ++orderCases;
    return withoutBonus;
}

TEST(ColourSymmetry, UnstoppableCandidateBonusFollowsSquareOrder) {
    // White passers a3 (5 moves) and h5 (3 moves): a3 is visited first and
    // both improve the count. Mirrored, Black's h4 comes first and a6 no longer
    // improves on it.
    Evaluator evaluator;
    const std::string fen = "8/8/8/7P/8/P7/8/K2k4 w - - 0 1";
    const int score = evaluator.evaluate(boardFrom(fen), -MATE, MATE);
    const int flipped = evaluator.evaluate(boardFrom(flippedFen(fen)), -MATE, MATE);
    EXPECT_EQ(score - flipped, interpolate(UNSTOPPABLE_CANDIDATE_BONUS, boardFrom(fen).phase));
    int orderCases = 0;
    EXPECT_TRUE(symmetricUpToCandidateOrder(evaluator, fen, orderCases));
    EXPECT_EQ(orderCases, 1);
}

TEST(ColourSymmetry, PerftPositions) {
    Evaluator evaluator;
    for (const std::string& fen : perftPositions()) EXPECT_TRUE(colourSymmetric(evaluator, fen));
}

TEST(ColourSymmetry, PositionsFromRandomPlay) {
    Evaluator evaluator;
    const std::vector<std::string> fens = randomPlayFens(20240611, 4, 160);
    ASSERT_GT(fens.size(), 2000u);
    int orderCases = 0;
    for (const std::string& fen : fens) EXPECT_TRUE(symmetricUpToCandidateOrder(evaluator, fen, orderCases));
    std::cout << "[ INFO     ] " << fens.size() << " positions, " << orderCases
              << " differing only by the candidate-bonus order\n";
}

TEST(ColourSymmetry, RandomPlacements) {
    // Placements reach what games rarely do: pawn endings, pawns about to
    // promote, kings in the open, crowds of pieces.
    Evaluator evaluator;
    int orderCases = 0;
    for (const std::string& fen : randomPlacementFens(5, 3000, 12)) {
        EXPECT_TRUE(symmetricUpToCandidateOrder(evaluator, fen, orderCases));
        const int score = evaluator.evaluate(boardFrom(fen), -MATE, MATE);
        EXPECT_GE(score, -MATE);
        EXPECT_LE(score, MATE);
    }
    std::cout << "[ INFO     ] " << orderCases << " placements differing only by the candidate-bonus order\n";
}

TEST(PawnCache, WarmAndColdCachesGiveIdenticalScores) {
    const std::vector<std::string> fens = randomPlayFens(99, 3, 120);
    // Emptying a position's entry just before evaluating it forces the miss.
    Evaluator warm, cold;
    int hits = 0;
    for (const std::string& fen : fens) {
        const Board board = boardFrom(fen);
        hits += board.pawnKey != 0 && warm.pawnEntry(board.pawnKey).key == board.pawnKey;
        const int first = warm.evaluate(board, -MATE, MATE);
        cold.pawnEntry(board.pawnKey) = PawnCacheEntry{};
        EXPECT_EQ(cold.evaluate(board, -MATE, MATE), first) << fen;
        EXPECT_EQ(warm.evaluate(board, -MATE, MATE), first) << fen;
    }
    // Most moves leave the pawns alone, so most positions find their structure cached.
    EXPECT_GT(hits, int(fens.size()) / 2);

    for (const std::string& fen : randomPlacementFens(11, 2000, 12)) {
        const Board board = boardFrom(fen);
        cold.pawnEntry(board.pawnKey) = PawnCacheEntry{};
        const int first = cold.evaluate(board, -MATE, MATE);
        EXPECT_EQ(cold.evaluate(board, -MATE, MATE), first) << fen;
    }
}

// The compiler may write a whole entry with one aligned 64-byte vector store,
// which faults on a misaligned address. (The sanitizers' own allocators
// happen to align large blocks, so only this check sees an ordinary
// allocator's 16-byte alignment.)
TEST(PawnCache, EntriesAreAlignedToTheirType) {
    for (int i = 0; i < 3; ++i) {
        Evaluator evaluator;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(evaluator.pawnCache.get()) % alignof(PawnCacheEntry), 0u);
    }
}

TEST(PawnCache, ClearCacheEmptiesEveryEntry) {
    Evaluator evaluator;
    const Board start = boardFrom(perftPositions()[0]);
    evaluator.evaluate(start, -MATE, MATE);
    ASSERT_EQ(evaluator.pawnEntry(start.pawnKey).key, start.pawnKey);
    evaluator.clearCache();
    EXPECT_EQ(evaluator.pawnEntry(start.pawnKey).key, 0u);
}

}  // namespace

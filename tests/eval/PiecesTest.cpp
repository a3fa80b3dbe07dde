/*
 * Checks mobility, outposts, rook and queen placement, threats and king safety, each on a position
 * chosen to isolate one term. A fixture runs the whole chain on construction, and the tests then
 * read the accumulators in its info. Terms share these accumulators: kingThreats receives knight
 * tropism from the piece stage and shelter and checks from the king stage. That is why some tests
 * stop the chain early and others compare two positions.
 */
#include <gtest/gtest.h>

#include <string>

#include "EvalTestSupport.h"
#include "eval/Parameters.h"
#include "eval/Pieces.h"

namespace {

// Runs the piece, threat and king terms in the driver's order.
struct PiecesFixture : TermFixture {
    // The base class sets up the board and info from the FEN before the body runs. Each stage
    // finishes for both sides before the next begins, since later terms use what earlier ones
    // leave in info, such as the half-open files. Passing false stops after the pieces, which
    // keeps threats, shelter and checks out of the totals.
    explicit PiecesFixture(const std::string& fen, bool withThreatsAndKing = true) : TermFixture(fen) {
        evaluatePawns(info, entry, info.us);
        evaluatePawns(info, entry, info.them);
        evaluatePieces(info, info.us);
        evaluatePieces(info, info.them);
        if (!withThreatsAndKing) return;
        evaluateThreats(info, info.us);
        evaluateThreats(info, info.them);
        evaluateKing(info, info.us);
        evaluateKing(info, info.them);
    }
};

TEST(Mobility, QueenScoresItsSafeSquaresMinusTen) {
    // The queen on a1 is shut in by its own king and pawns: 0 - 10 = -10. On d4 with open lines it
    // reaches 27 squares: 27 - 10 = 17.
    EXPECT_EQ(Score(PiecesFixture("k7/8/8/8/8/8/PP6/QK6 w - - 0 1", false).info.mobilitySpace[White]),
              makeScore(-10, -10));
    EXPECT_EQ(Score(PiecesFixture("1k6/8/8/8/3Q4/8/7K/8 w - - 0 1", false).info.mobilitySpace[White]),
              makeScore(17, 17));
}

TEST(Mobility, SquaresAttackedByEnemyPawnsAndBlockedPawnsCount) {
    // The knight on a1 reaches b3 and c2; a black pawn on a4 guards b3.
    const PiecesFixture t("k7/8/8/8/p7/8/8/N6K w - - 0 1", false);
    // Only c2 remains, hence index 1.
    EXPECT_EQ(Score(t.info.mobilitySpace[White]), KNIGHT_MOBILITY[1]);
    // Pawns on a3 and a4 block each other.
    const PiecesFixture blocked("k7/8/8/8/p7/P7/8/7K b - - 0 1", false);
    EXPECT_EQ(Score(blocked.info.mobilitySpace[Black]), PAWN_MOBILITY_PENALTY);
    EXPECT_EQ(Score(blocked.info.mobilitySpace[White]), PAWN_MOBILITY_PENALTY);
}

TEST(Outposts, KnightProtectedByAPawnAndOutOfReachOfEnemyPawns) {
    // The index of KNIGHT_TROPISM is the distance to the enemy king: e5 to e8 is 3, e3 to e8 is 5.
    // A black pawn on d6 or f6 attacks e5 and removes the tropism along with the outpost, while a
    // missing white supporter costs only the outpost.
    struct Case {
        const char* fen;
        Score outpost, tropism;
    } cases[] = {
        {"4k3/8/8/4N3/3P4/8/8/4K3 w - - 0 1", makeScore(12, 10), KNIGHT_TROPISM[3]},
        {"4k3/8/3p4/4N3/3P4/8/8/4K3 w - - 0 1", 0, 0},
        {"4k3/8/5p2/4N3/3P4/8/8/4K3 w - - 0 1", 0, 0},
        {"4k3/8/8/4N3/8/8/8/4K3 w - - 0 1", 0, KNIGHT_TROPISM[3]},
        {"4k3/8/8/8/8/4N3/3P4/4K3 w - - 0 1", makeScore(7, 5), KNIGHT_TROPISM[5]},
    };
    for (const Case& c : cases) {
        const PiecesFixture t(c.fen, false);
        EXPECT_EQ(Score(t.info.pieceScore[White]), c.outpost) << c.fen;
        EXPECT_EQ(Score(t.info.kingThreats[White]), c.tropism) << c.fen;
    }
}

TEST(RooksAndQueens, SeventhRankNeedsTheEnemyKingOnTheEighth) {
    // With the black king on g7 instead of g8 the rook keeps only its file bonus. A black pawn on
    // a5 makes the a-file half open, and a white pawn on a2 removes the file bonus even though it
    // stands behind the rook. The queen gets no file bonus.
    struct Case {
        const char* fen;
        Score expected;
    } cases[] = {
        {"6k1/R7/8/8/8/8/8/K7 w - - 0 1", ROOK_ON_7TH_RANK_BONUS + ROOK_ON_OPEN_FILE_BONUS},
        {"8/R5k1/8/8/8/8/8/K7 b - - 0 1", ROOK_ON_OPEN_FILE_BONUS},
        {"6k1/R7/8/p7/8/8/8/K7 w - - 0 1", ROOK_ON_7TH_RANK_BONUS + ROOK_ON_HALF_OPEN_FILE_BONUS},
        {"6k1/R7/8/8/8/8/P7/K7 w - - 0 1", ROOK_ON_7TH_RANK_BONUS},
        {"6k1/Q7/8/8/8/8/8/K7 w - - 0 1", QUEEN_ON_7TH_RANK_BONUS},
    };
    for (const Case& c : cases) EXPECT_EQ(Score(PiecesFixture(c.fen, false).info.pieceScore[White]), c.expected) << c.fen;
    // Black's seventh is rank 2, its eighth rank 1.
    EXPECT_EQ(Score(PiecesFixture("k7/8/8/8/8/8/7r/6K1 b - - 0 1", false).info.pieceScore[Black]),
              ROOK_ON_7TH_RANK_BONUS + ROOK_ON_OPEN_FILE_BONUS);
}

TEST(Threats, EachAttackerAndTargetTypePairCountsOnce) {
    // In the first row two knights attack one rook each, yet the knight-rook pair scores once.
    // Swapping one rook for a queen makes two different pairs, so both bonuses add up.
    struct Case {
        const char* fen;
        Score expected;
    } cases[] = {
        {"7k/8/8/1r4r1/8/2N2N2/8/K7 w - - 0 1", THREAT_BONUS[Knight][Rook]},
        {"7k/8/8/1r4q1/8/2N2N2/8/K7 w - - 0 1", THREAT_BONUS[Knight][Rook] + THREAT_BONUS[Knight][Queen]},
        {"7k/8/p6p/1r4r1/8/2N2N2/8/K7 w - - 0 1", 0},  // both rooks defended by pawns
    };
    for (const Case& c : cases) EXPECT_EQ(Score(PiecesFixture(c.fen).info.pieceThreats[White]), c.expected) << c.fen;
}

TEST(KingSafety, ShelterOfAKingOnTheRim) {
    // Black king h8 counts files f, g and h: near {g7, h7}, far {f6}; files f
    // and h hold no white pawn.
    const PiecesFixture withRook("7k/6pp/5p2/8/8/8/K5P1/R7 w - - 0 1");
    // The shelter of Black's king is booked under White's threats with the sign turned, so good
    // cover lowers White's score. With a knight in place of the rook the term drops out
    // altogether.
    EXPECT_EQ(Score(withRook.info.kingThreats[White]), -(3 * 2 * SHELTER_BONUS + 2 * SHELTER_OPEN_FILE_PENALTY));
    const PiecesFixture withoutHeavyPiece("7k/6pp/5p2/8/8/8/K5P1/N7 w - - 0 1");
    EXPECT_EQ(Score(withoutHeavyPiece.info.kingThreats[White]), 0);
}

TEST(KingSafety, ContactCheckWeighsDoubleForTheSideToMove) {
    // Queen g3 and knight e6 both hit g7 next to the black king.
    const PiecesFixture whiteToMove("7k/8/4N3/8/8/6Q1/8/K7 w - - 0 1");
    const PiecesFixture blackToMove("7k/8/4N3/8/8/6Q1/8/K7 b - - 0 1");
    // Only the side to move differs, so all other king terms cancel and one extra check bonus is
    // left for the mover.
    EXPECT_EQ(Score(whiteToMove.info.kingThreats[White] - blackToMove.info.kingThreats[White]), QUEEN_CHECK_BONUS);
}

TEST(KingSafety, CastlingStatus) {
    // Losing the rights without having castled costs DONE_CASTLE_BONUS compared with still having
    // them. Together with the checks below this gives three levels: plus the bonus after castling,
    // 0 with rights, minus the bonus without.
    EXPECT_EQ(Score(PiecesFixture("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1").info.pieceScore[White] -
                    PiecesFixture("r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1").info.pieceScore[White]),
              DONE_CASTLE_BONUS);

    // A FEN cannot say that a king has castled, so the move has to be played for hasCastled to be
    // set.
    Board board = boardFrom("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    UndoRecord undo;
    board.makeMove(board.textToMove("e1g1"), undo);
    ASSERT_TRUE(board.hasCastled[White]);
    // Built after the move, and only the king stage runs, so pieceScore holds nothing but the
    // castling term.
    EvalInfo castled(board, 100, 100);
    evaluateKing(castled, White);
    evaluateKing(castled, Black);
    EXPECT_EQ(Score(castled.pieceScore[White]), DONE_CASTLE_BONUS);
    EXPECT_EQ(Score(castled.pieceScore[Black]), 0);  // still has its rights
}

}  // namespace

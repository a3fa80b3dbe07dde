// The check tests that need no make, alone and from a position's check
// squares, must agree with making the move and asking whether the
// opponent's king is attacked, for every legal move.

#include <gtest/gtest.h>

#include <random>

#include "../BoardHelpers.h"

namespace {

using test_boards::boardFrom;
using test_boards::legalMoves;

// Both forms of the test: alone, and from the check squares found once.
void expectGivesCheckAgrees(Board& b, const char* origin) {
    const CheckSquares squares = b.checkSquares();
    for (const Move& m : legalMoves(b)) {
        const bool predicted = b.givesCheck(m);
        const bool fromSquares = b.givesCheck(m, squares);
        UndoRecord undo;
        b.makeMove(m, undo);
        const bool actual = b.isSquareAttacked(b.sideToMove, b.kingSquare[b.sideToMove]);
        b.unmakeMove(undo);
        EXPECT_EQ(predicted, actual) << origin << " " << b.toFen() << " move " << moveToText(m);
        EXPECT_EQ(fromSquares, actual) << "from check squares: " << origin << " " << b.toFen() << " move "
                                       << moveToText(m);
    }
}

TEST(GivesCheck, AgreesWithMakingTheMoveOverRandomPlay) {
    std::mt19937 rng(20261221);
    const std::vector<std::string> starts = {
        // Discovered checks along files, ranks and diagonals, castling into
        // check, en passant discovering check, checking promotions.
        "4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1",
        "7k/8/8/3B4/8/1N6/8/K7 w - - 0 1",
        "8/8/8/k1pP3R/8/8/8/4K3 w - c6 0 1",
        "3k4/8/8/8/8/8/8/R3K2R w KQ - 0 1",
        "5k2/1P6/8/8/8/8/8/4K3 w - - 0 1",
    };
    std::vector<std::string> fens = test_boards::perftPositions();
    fens.insert(fens.end(), starts.begin(), starts.end());
    // Chess960 castlings, some of them checking with the rook on d1 or f1.
    const std::vector<std::string> chess960Starts = {
        "3k4/8/8/8/8/8/8/1R3KR1 w GB - 0 1",
        "5k2/8/8/8/8/8/8/1RK3R1 w GB - 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    };
    fens.insert(fens.end(), chess960Starts.begin(), chess960Starts.end());
    for (size_t f = 0; f < fens.size(); ++f) {
        const std::string& fen = fens[f];
        const bool chess960 = f + chess960Starts.size() >= fens.size();
        for (int game = 0; game < 12; ++game) {
            Board b = boardFrom(fen, chess960);
            for (int ply = 0; ply < 40; ++ply) {
                expectGivesCheckAgrees(b, fen.c_str());
                const std::vector<Move> legal = legalMoves(b);
                if (legal.empty()) break;
                UndoRecord undo;
                b.makeMove(legal[rng() % legal.size()], undo);
                b.updateInCheck(b.sideToMove);
            }
        }
    }
}

}  // namespace

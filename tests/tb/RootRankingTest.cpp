// The root ranks: results first, then the distance to the next zeroing move,
// the fifty-move counter and the repetitions of the game.

#include "tb/RootRanking.h"

#include <gtest/gtest.h>

#include "TablebaseTestSupport.h"
#include "tb/Fathom.h"

namespace {

using namespace tb_test;

// Best first: each case ranks below the one before it, or level with it
// where `level` says so.
TEST(RootRank, OrdersResultsThenDistances) {
    struct Case {
        int wdl, dtz, counter;
        bool rule, repeats;
        TbResult result;
        bool level = false;
    };
    const Case cases[] = {
        {fathom::Win, 1, 0, true, false, TbWin},
        {fathom::CursedWin, 10, 0, false, false, TbWin},  // the rule off: cursed wins are wins
        {fathom::Win, 29, 71, true, false, TbWin},        // the zeroing move on the hundredth half-move
        {fathom::Win, 99, 0, true, false, TbWin},
        {fathom::Win, 29, 72, true, false, TbCursedWin},  // one half-move too late
        {fathom::CursedWin, 120, 0, true, false, TbCursedWin},
        {fathom::Win, 3, 0, true, true, TbDraw},          // a repetition counts as DTZ 0
        {fathom::Draw, 0, 0, true, false, TbDraw, true},
        {fathom::BlessedLoss, 130, 0, true, false, TbBlessedLoss},
        {fathom::Loss, 40, 70, true, false, TbBlessedLoss},
        {fathom::Loss, 30, 0, true, false, TbLoss},       // the longer loss first
        {fathom::Loss, 2, 0, true, false, TbLoss},
        {fathom::BlessedLoss, 1, 0, false, false, TbLoss},
    };
    int previous = 3 * RootDtzBound;
    for (const Case& c : cases) {
        const int rank = rootRank(c.wdl, c.dtz, c.counter, c.rule, c.repeats);
        SCOPED_TRACE(testing::Message() << "wdl " << c.wdl << " dtz " << c.dtz << " counter " << c.counter);
        EXPECT_EQ(resultOfRank(rank), c.result);
        if (c.level) {
            EXPECT_EQ(rank, previous);
        } else {
            EXPECT_LT(rank, previous);
        }
        previous = rank;
    }
}

// A root move into a position the game has seen ranks as a draw, and the
// moves kept are the ones of the best result.
TEST(RootRank, RepeatingMoveOfTheGameRanksAsADraw) {
    REQUIRE_TABLES(fourMenDir());
    initEngineTables();
    setTablebasePath(fourMenDir());
    Board board = boardFrom("8/8/8/4k3/8/8/8/K6R w - - 0 1");
    ASSERT_EQ(board.playMoveList("h1h2 e5e4 h2h1 e4e5"), 4);
    Move legal[MaxMoves];
    const int n = board.generateLegal(legal);
    TablebaseRoot root;
    rankRootMoves(board, legal, n, root);
    ASSERT_TRUE(root.inTables);
    EXPECT_EQ(root.best, TbWin);
    const Move back = board.textToMove("h1h2");
    EXPECT_EQ(root.resultOf(back), TbDraw) << "h1h2 repeats the position after White's first move";
    EXPECT_EQ(root.resultOf(board.textToMove("h1h3")), TbWin);
    setTablebasePath("<empty>");
}

}  // namespace

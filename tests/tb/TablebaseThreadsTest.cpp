// Eight threads searching at once, right after SyzygyPath is read afresh:
// every table was mapped when the path was set, so that no probe of the
// search maps one (the library does that without a lock). Run under
// ThreadSanitizer by CI with the other threading suites.

#include <gtest/gtest.h>

#include "../smp/SmpTestSupport.h"
#include "TablebaseTestSupport.h"
#include "tb/RootRanking.h"
#include "tb/Tablebases.h"

namespace {

using namespace smp_test;

class TablebaseThreads : public EngineThreadsTest {
protected:
    void TearDown() override {
        EngineThreadsTest::TearDown();
        setTablebasePath("<empty>");
    }
};

TEST_F(TablebaseThreads, EightThreadsSearchAtOnceAfterThePathIsSet) {
    REQUIRE_TABLES(tb_test::fourMenDir());
    Engine& e = engine();
    const char* const fens[] = {
        "8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1",   // won
        "8/8/8/8/8/2k5/8/K2QR3 b - - 0 1",   // lost, Black to move
        "8/8/8/8/k4Pp1/8/8/7K b - f3 0 1",   // drawn by en passant
        "8/4P3/8/8/8/k7/8/4K3 w - - 0 1",    // a promotion wins
    };
    for (int round = 0; round < 3; ++round) {
        for (const char* fen : fens) {
            SCOPED_TRACE(fen);
            useThreads(8);
            // Another set first, so that the tables of the search are new to the library
            setTablebasePath("<empty>");
            const TablebaseLoad load = setTablebasePath(tb_test::fourMenDir());
            ASSERT_EQ(load.largest, 4);
            GoLimits go;
            go.depth = 12 + round;
            ASSERT_TRUE(runSearch(fen, go)) << "search hung";
            Board board = boardFrom(fen);
            const Move played = e.threads[0]->answer.moves[0];
            ASSERT_TRUE(isLegalIn(board, played));
            const TablebaseRoot& root = e.threads[0]->tablebaseRoot;
            ASSERT_TRUE(root.inTables);
            EXPECT_EQ(root.resultOf(played), root.best) << "the move played gives up the tables' result";
            EXPECT_GT(e.tablebaseHits.load(), 0);
        }
    }
}

}  // namespace

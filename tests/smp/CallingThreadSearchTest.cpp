// Engines of their own that search on the calling thread: each fresh engine
// searches to its limits alone, and two of them side by side answer alike.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "../TestInit.h"
#include "board/Board.h"
#include "main/Engine.h"
#include "search/Search.h"
#include "search/SearchTables.h"
#include "search/TimeManager.h"
#include "smp/SearchThread.h"
#include "smp/ThreadPool.h"

namespace {

// A rejected FEN is recorded as a failure and the board is still returned, since a fatal ASSERT
// cannot be used in a function that returns a value.
Board fromFen(const std::string& fen) {
    initEngineTables();
    Board b;
    std::string why;
    EXPECT_TRUE(b.setFromFen(fen, why)) << why;
    return b;
}

std::unique_ptr<Engine> ownEngine() {
    initEngineTables();
    // The static initializer runs initSearchTables once for the process, however many engines are
    // made; the comma expression only supplies a value to store.
    static const bool tablesBuilt = (initSearchTables(), true);
    (void)tablesBuilt;
    auto e = std::make_unique<Engine>(1);
    useCallingThread(*e);
    return e;
}

// The reset has to come before the node limit, which it would otherwise wipe. With no time limit
// in either the mode or the clock, time does not decide where the search ends, so runs can be
// compared.
int searchNodes(Engine& e, const Board& b, int64_t nodes) {
    e.limits.reset();
    e.limits.nodes = nodes;
    e.searchMode = ModeNoTimeLimit;
    e.clock = ClockInputs{ModeNoTimeLimit, 0, 0, 0, 0, b.phase};
    return searchOnCallingThread(e, b);
}

TEST(CallingThreadSearch, QuiescenceOfAFreshEngineRunsToItsEnd) {
    // White takes the undefended queen: no clock of an earlier search stops it.
    auto e = ownEngine();
    Board b = fromFen("4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1");
    const int standPat = e->mainThread().evaluator.evaluate(b, -MATE, MATE);
    const std::string before = b.toFen();
    EXPECT_GT(quiescenceOnCallingThread(*e, b), standPat + 1000);
    // The search works on b itself, so its moves must all have been taken back by now.
    EXPECT_EQ(b.toFen(), before);
}

TEST(CallingThreadSearch, EnginesSideBySideAnswerAsOneAlone) {
    const Board b = fromFen("r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4");
    auto alone = ownEngine();
    const int score = searchNodes(*alone, b, 20000);
    const Move best = alone->mainThread().answer.moves[0];
    EXPECT_GE(score, MateBound) << "Qxf7 mates";
    EXPECT_EQ(moveToText(best), "h5f7");

    // Both engines are built here, before the second thread starts, so that only the searches
    // overlap.
    std::unique_ptr<Engine> pair[2] = {ownEngine(), ownEngine()};
    int scores[2];
    std::thread side([&] { scores[1] = searchNodes(*pair[1], b, 20000); });
    scores[0] = searchNodes(*pair[0], b, 20000);
    // Joining first makes scores[1] and the second engine's results readable here without a race.
    side.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(scores[i], score);
        // Equal node counts are stricter than equal scores: state leaking between the engines
        // could change the tree and still leave the mate found.
        EXPECT_EQ(pair[i]->mainThread().nodes.load(), alone->mainThread().nodes.load());
        EXPECT_EQ(moveToText(pair[i]->mainThread().answer.moves[0]), "h5f7");
    }
}

}  // namespace

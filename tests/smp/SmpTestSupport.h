#pragma once
// In-process helpers for the parallel-search tests: the Engine with its
// threads, searches run as go runs them, and a stand-in for the main search
// thread so that split offers can be made straight from a test.
//
// Every helper waits with a generous limit and reports a hang as a failure
// instead of blocking the test run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../BoardHelpers.h"
#include "../TestInit.h"
#include "board/Board.h"
#include "main/Engine.h"
#include "search/SearchTables.h"
#include "search/TimeManager.h"
#include "smp/SearchThread.h"
#include "smp/ThreadPool.h"
#include "smp/SplitPoint.h"
#include "smp/ThreadSlot.h"

namespace smp_test {

// Long enough for a sanitizer build on a loaded machine; only a hang gets there.
constexpr auto HangLimit = std::chrono::seconds(240);

inline Engine& engine() {
    initEngineTables();
    static const bool tablesBuilt = (initSearchTables(), true);
    (void)tablesBuilt;
    return Engine::instance();
}

// Polls `done` until it holds or the limit passes.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = HangLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline bool workersIn(Engine& e, ThreadState state) {
    for (int i = 1; i < e.threadCount; ++i)
        if (e.threadSlots[i].state.load() != state) return false;
    return true;
}

// Restarts the search threads with n threads, as setoption name Threads does,
// and waits until every worker sleeps. The search output is silenced.
inline void useThreads(int n) {
    Engine& e = engine();
    waitForSearchEnd(e);
    e.threadCountSetting = n;
    setThreadCount(e, n);
    e.threads[0]->verbose = 0;
    // Split points come only after the first iteration, which the searches
    // that tests set up by hand stand past: their clock and stop flags count.
    e.threads[0]->firstIterationDone.store(true);
    ASSERT_TRUE(waitUntil([&] { return workersIn(e, Sleeping); })) << "workers never went to sleep";
}

// After a search every helper is released: idle, without split points, its
// nodes handed to the owner, and every thread available again.
inline void expectIdleAfterSearch(Engine& e) {
    EXPECT_EQ(e.availableThreads.load(), searchThreadsAtWork(e) - 1);
    EXPECT_EQ(e.threadSlots[0].splitPointsOwned.load(), 0);
    for (int i = 1; i < e.threadCount; ++i) {
        const int32_t state = e.threadSlots[i].state.load();
        EXPECT_TRUE(state == Available || state == Sleeping) << "thread " << i << " state " << state;
        EXPECT_EQ(e.threadSlots[i].splitPoint.load(), nullptr) << "thread " << i;
        EXPECT_EQ(e.threadSlots[i].splitPointsOwned.load(), 0) << "thread " << i;
        EXPECT_EQ(e.threads[i]->nodes.load(), 0) << "thread " << i << " kept nodes the owner should have";
    }
}

using test_boards::legalMoves;

inline bool isLegalIn(const Board& board, const Move& m) {
    for (const Move& legal : legalMoves(board))
        if (legal.sameSquares(m) && legal.promotion == m.promotion) return true;
    return false;
}

inline Board boardFrom(const std::string& fen) {
    Board board;
    std::string why;
    EXPECT_TRUE(board.setFromFen(fen, why)) << fen << ": " << why;
    board.updateInCheck(board.sideToMove);
    return board;
}

// The limits of one go command, as the go command resolves them.
struct GoLimits {
    int searchMode = ModeDepth;
    int depth = 5;
    int64_t moveTime = 0;
    int64_t nodes = 0;
    bool infinite = false;
    bool ponder = false;
    int64_t clockMs = 0;  // both sides' remaining time, with searchMode ModeClock
};

inline void postSearch(const std::string& fen, const GoLimits& go) {
    Engine& e = engine();
    std::string why;
    ASSERT_TRUE(e.board.setFromFen(fen, why)) << fen << ": " << why;
    e.limits.reset();
    e.searchMode = go.searchMode;
    e.limits.depth = go.depth;
    e.limits.moveTime = go.moveTime;
    e.limits.nodes = go.nodes;
    e.limits.infinite = go.infinite;
    e.limits.ponder = go.ponder;
    e.limits.wtime = e.limits.btime = go.clockMs;
    e.clock = ClockInputs{go.searchMode, go.moveTime, go.clockMs, 0, 0, e.board.phase};
    e.awaitingStop.store(go.infinite);
    e.awaitingPonderHit.store(go.ponder);
    startSearch(e);
}

// Runs one search to its end, calling `whileRunning` over and over until it
// has ended. False when the search did not end within the limit (it is then
// stopped).
inline bool runSearch(const std::string& fen, const GoLimits& go, const std::function<void()>& whileRunning = {},
                      std::chrono::seconds limit = HangLimit) {
    Engine& e = engine();
    postSearch(fen, go);
    auto ended = std::async(std::launch::async, [&e] { waitForSearchEnd(e); });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ended.wait_for(std::chrono::microseconds(whileRunning ? 0 : 1000)) != std::future_status::ready) {
        if (whileRunning) whileRunning();
        if (std::chrono::steady_clock::now() > deadline) {
            // Stop it, and wake any worker that sleeps through the search, so
            // that the failure is reported instead of hanging the run.
            requestStop(e);
            for (int tries = 0; ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++tries) {
                for (int i = 0; i < MaxThreads; ++i) {
                    ThreadSlot& slot = e.threadSlots[i];
                    std::lock_guard lock(slot.mutex);
                    slot.condition.notify_all();
                }
                if (tries == 3000) {
                    ADD_FAILURE() << "the search cannot be stopped";
                    std::abort();
                }
            }
            return false;
        }
    }
    return true;
}

// The base of every test here: afterwards the engine is left as the other
// suites expect it, with one search thread and its output on.
class EngineThreadsTest : public testing::Test {
protected:
    void TearDown() override {
        Engine& e = engine();
        waitForSearchEnd(e);
        e.limits.reset();
        e.stopRequested.store(false);
        e.searchStopped.store(false);
        e.threadCountSetting = 1;
        setThreadCount(e, 1);
    }
};

// Plays the main search thread's part around split offers made by the test
// itself on behalf of thread 0: the workers are woken as at go and spin in
// their idle loop, slot 0 is Working, and the limits let the searches at the
// split point run to their end. The destructor ends the pretend search and
// waits until the workers sleep again.
class SimulatedSearch {
public:
    SimulatedSearch() : e(engine()) {
        for (int i = 0; i < e.threadCount; ++i) {
            SearchThread& t = *e.threads[i];
            t.fixedDepth.store(true);
            t.noTimeLimit.store(true);
            t.timeBudget.store(0);
            t.nodes.store(0);
        }
        e.limits.reset();
        e.stopRequested.store(false);
        e.searchStopped.store(false);
        e.threadSlots[0].state.store(Working);
        e.availableThreads.store(searchThreadsAtWork(e) - 1);
        e.noSearchRunning.store(false);
        for (int i = 1; i < e.threadCount; ++i) {
            std::lock_guard lock(e.threadSlots[i].mutex);
            e.threadSlots[i].condition.notify_all();
        }
        awake = waitUntil([&] { return workersIn(e, Available); });
    }
    ~SimulatedSearch() {
        e.noSearchRunning.store(true);
        e.threadSlots[0].state.store(Available);
        asleep = waitUntil([&] { return workersIn(e, Sleeping); });
        EXPECT_TRUE(asleep) << "workers did not go back to sleep";
    }

    Engine& e;
    bool awake = false;
    bool asleep = false;
};

}  // namespace smp_test

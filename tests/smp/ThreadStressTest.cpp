// Many searches in a row on the engine's threads: short searches, random
// limits, stops at random moments and thread-count changes between searches.
// After every search the threads must be idle and consistent again, and the
// next search must be able to use every worker.
//
// VARLENTO_THREAD_STRESS_SEARCHES sets the number of random searches
// (default 80), VARLENTO_THREAD_STRESS_SEED the random seed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SmpTestSupport.h"

namespace {

using namespace smp_test;

class ThreadStress : public EngineThreadsTest {};

// A search to depth 10 takes well under a second, and some seconds under a
// sanitizer; one that takes this long waits for a helper that never comes.
constexpr auto SplittingSearchLimit = std::chrono::seconds(120);

const char* const StartPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "1q2r1k1/5pb1/2bppnp1/p1p5/Nr2PPP1/1BBP4/1PP4Q/2KR3R w - - 0 1",
    "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 6 11",
    "1Q6/5kpp/2p4r/b4p2/P2R4/1N4P1/5PKP/4q3 b - - 0 1",
    "r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1",
    "8/1B3k2/4Rbp1/3Pp1p1/5p2/5P1P/3r2PK/8 b - - 0 1",
    "2n5/2P5/1Pk5/2B5/8/p7/8/1K6 b - - 2 86",
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1",
};

int envInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// A worker signalled at go may not have run yet when a very short search has
// already ended; it waits again, and must still be woken for the next
// search, which may recruit it. Short searches back to back make that
// likely; every search, and a deeper one that splits now and then, must
// end and leave the threads idle.
TEST_F(ThreadStress, ShortSearchesNeverLoseAWorker) {
    for (int threads : {2, 4, 16}) {
        useThreads(threads);
        Engine& e = engine();
        for (int i = 0; i < 300; ++i) {
            SCOPED_TRACE(testing::Message() << threads << " threads, search " << i);
            GoLimits go;
            go.depth = 1 + i % 2;
            ASSERT_TRUE(runSearch(StartPositions[i % 3], go)) << "search hung";
            expectIdleAfterSearch(e);
            if (i % 50 != 49) continue;

            GoLimits deep;
            deep.depth = 10;
            ASSERT_TRUE(runSearch(StartPositions[5], deep, [] {}, SplittingSearchLimit))
                << "a search that splits did not end";
            expectIdleAfterSearch(e);
        }
    }
}

// Random searches: fixed depth, move time, node limits, and infinite searches
// stopped after a random delay, on random positions, with the thread count
// changed now and then.
TEST_F(ThreadStress, RandomSearchesLeaveConsistentThreads) {
    const int searches = envInt("VARLENTO_THREAD_STRESS_SEARCHES", 80);
    const unsigned seed = unsigned(envInt("VARLENTO_THREAD_STRESS_SEED", 20240607));
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int threadChoices[] = {1, 2, 3, 4, 8, 9, 16};

    useThreads(16);
    Engine& e = engine();
    for (int i = 0; i < searches; ++i) {
        if (uniform(0, 9) == 0) useThreads(threadChoices[uniform(0, 6)]);

        // The position: a start position and a random walk from it.
        Board board = boardFrom(StartPositions[uniform(0, 8)]);
        for (int plies = uniform(0, 12); plies > 0; --plies) {
            const std::vector<Move> moves = legalMoves(board);
            if (moves.empty()) break;
            UndoRecord undo;
            board.makeMove(moves[uniform(0, int(moves.size()) - 1)], undo);
            board.updateInCheck(board.sideToMove);
        }
        const std::string fen = board.toFen();

        GoLimits go;
        int stopAfterMs = -1;
        switch (uniform(0, 3)) {
            case 0:
                go.searchMode = ModeDepth;
                go.depth = uniform(1, 8);
                break;
            case 1:
                go.searchMode = ModeMoveTime;
                go.moveTime = uniform(1, 50);
                break;
            case 2:
                go.searchMode = ModeNoTimeLimit;
                go.nodes = uniform(1000, 50000);
                break;
            default:
                go.searchMode = ModeNoTimeLimit;
                go.infinite = true;
                stopAfterMs = uniform(0, 30);
                break;
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", search " << i << ", " << e.threadCount
                                        << " threads, mode " << go.searchMode << ", " << fen);

        bool stopped = false;
        const auto start = std::chrono::steady_clock::now();
        const bool ended = runSearch(fen, go, [&] {
            if (stopAfterMs >= 0 && !stopped &&
                std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(stopAfterMs)) {
                requestStop(e);
                stopped = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
        ASSERT_TRUE(ended) << "search hung";
        expectIdleAfterSearch(e);
        const Move best = e.threads[0]->pv.moves[0];
        if (!best.isNone() && !legalMoves(board).empty()) {
            EXPECT_TRUE(isLegalIn(board, best)) << moveToText(best);
        }
        EXPECT_LE(std::abs(e.threads[0]->rootScore), MATE);
    }
}

}  // namespace

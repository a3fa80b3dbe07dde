#pragma once
// A search thread's own data, which every node search reads: its limits,
// counters, killers, evaluator and root records. The thread pool that
// starts the threads and hands them a search is in ThreadPool.h.
//
// Thread 0, the main search thread, waits for go, runs the iterative
// deepening of the root and prints bestmove. Threads 1 .. n-1 are workers:
// they sleep between searches and, during a search, wait in the idle loop
// until a split point recruits them or they find one at work to join.

#include <atomic>
#include <cstdint>

#include "eval/Evaluator.h"
#include "search/History.h"
#include "search/MovePicker.h"
#include "search/PvLine.h"
#include "search/RootSearch.h"
#include "search/Search.h"
#include "search/SearchConstants.h"
#include "search/TimeManager.h"
#include "smp/SpinLock.h"
#include "tb/RootRanking.h"

class Engine;
struct SharedSearch;
struct SplitPoint;

// Iteration depths run from 1 to this; deeper requests are clamped.
constexpr int MaxIterationDepth = 99;

struct SearchThread {
    // The main thread's limits, which every search thread reads at every
    // node. They are written between searches and, by the UCI thread, at a
    // ponder hit while the search reads them, hence atomic; and they keep a
    // cache line of their own, apart from the counters that the thread bumps
    // at every node, or every read would miss.
    alignas(64) std::atomic<int64_t> timeBudget{0};
    std::atomic<int64_t> startTime{0};
    std::atomic<int64_t> deadline{0};
    std::atomic<bool> fixedDepth{false};
    std::atomic<bool> noTimeLimit{false};
    // The main search thread has finished its first iteration; until then a
    // node limit does not stop the search, so that it always has a move.
    std::atomic<bool> firstIterationDone{false};

    // Counted by this thread only; read by the others for the node limit.
    alignas(64) std::atomic<int64_t> nodes{0};
    int32_t maxDepth = 80;
    int32_t rootScore = 0;
    uint8_t verbose = 1;
    int64_t elapsed = 0;
    MoveIterator rootMoves;
    KillerTable killers;
    int32_t bestMoveChanges[MaxIterationDepth + 3] = {};
    int64_t rootMoveNodes[MaxMoves] = {};
    Evaluator evaluator;
    // The thread pool and the split points work on the Engine; the
    // searches see only its SharedSearch record.
    Engine* engine;
    SharedSearch* shared;
    SearchNode rootNode{};
    int32_t selDepth = 0;
    std::atomic<uint64_t> pollMask{LongBudgetPollMask};
    int32_t threadIndex;
    HistoryTable* history;
    // The root search's own records.
    PvLine pv{};
    // The line that the last search answered with: its first move is the bestmove.
    PvLine answer{};
    int32_t iterationScore[MaxIterationDepth + 1] = {};
    // The root's lines, for the main search thread only: no other searches a root.
    RootLinesRecord rootLines;
    // The root's moves as the endgame tables rank them, when they hold the root.
    TablebaseRoot tablebaseRoot;
    // Taken by every thread at this thread's split points for each move it
    // picks and each result it publishes: on a cache line of its own, so
    // that those writes do not evict what this thread reads at every node.
    alignas(64) SpinLock pickLock;

    SearchThread(Engine* owner, int index);
    // The picker's context for this thread's searches.
    OrderingContext ordering() const;
    void addNode() { nodes.store(nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    // Clears what one search leaves behind.
    void resetForSearch();
};

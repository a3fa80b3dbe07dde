#include "smp/SearchThread.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "main/Engine.h"
#include "search/RootSearch.h"
#include "search/Search.h"
#include "smp/SplitPoint.h"
#include "smp/ThreadPool.h"
#include "smp/ThreadSlot.h"
#include "uci/Output.h"

namespace {

// Deep searches with split points nest many frames of move lists.
constexpr size_t SearchThreadStack = 32 * 1024 * 1024;

SearchThread& mainOf(Engine& e) { return *e.threads[0]; }

// What the tables that all search threads share start every search with.
void beginSharedTables(Engine& e) {
    e.table().newSearch();
    e.historyTable.clear();
}

// The main search thread's limits from the Engine's limits and clock, with
// the clock started and the stop flags cleared.
void setMainThreadLimits(Engine& e) {
    SearchThread& t = mainOf(e);
    const std::optional<int> depthLimit =
        e.searchMode == ModeDepth || e.limits.depthGiven ? std::optional<int>(e.limits.depth) : std::nullopt;
    const SearchControl control = searchControlFor(e.clock, depthLimit, e.limits.ponder);
    t.fixedDepth.store(control.fixedDepth);
    t.noTimeLimit.store(control.noTimeLimit);
    t.maxDepth = std::min(control.maxDepth, MaxIterationDepth);
    t.timeBudget.store(control.timeBudget);
    t.startTime.store(nowMs());
    e.stopRequested.store(false);
    e.searchStopped.store(false);
}

// The per-thread data of n search threads, none of them started.
void makeSearchThreads(Engine& e, int n) {
    for (int i = 0; i < n; ++i) {
        e.threads[i].reset();
        e.threads[i] = std::make_unique<SearchThread>(&e, i);
        e.threadSlots[i].state.store(Available);
        e.threadSlots[i].splitPoint.store(nullptr);
        e.threadSlots[i].splitPointsOwned.store(0);
    }
    // The data of threads left from a larger count goes: their pawn caches,
    // written in the searches they took part in, would stay resident.
    for (int i = n; i < MaxThreads; ++i) e.threads[i].reset();
    e.mainSearchThread = e.threads[0].get();
    e.threadCount = n;
    e.applyEvaluationWeights();
    e.availableThreads.store(searchThreadsAtWork(e) - 1);
    e.workersStarted.store(0);
    e.noSearchRunning.store(true);
}

// Thread 0: waits for go, searches, answers, and waits again.
void mainSearchLoop(Engine& e) {
    ThreadSlot& slot = e.threadSlots[0];
    SearchThread& t = mainOf(e);
    while (true) {
        {
            std::unique_lock lock(slot.mutex);
            slot.condition.wait(lock, [&] { return e.goPending || e.quitRequested.load(); });
            if (e.quitRequested.load()) return;
            // The stop flag was cleared by startSearch when the go was posted:
            // a stop that arrives before this thread wakes must not be lost.
            e.goPending = false;
            e.searchActive = true;
        }

        slot.state.store(Working);
        e.noSearchRunning.store(false);
        const int atWork = searchThreadsAtWork(e);
        for (int i = 1; i < atWork; ++i) {
            ThreadSlot& worker = e.threadSlots[i];
            std::lock_guard workerLock(worker.mutex);
            // Whatever its state says: a worker woken for a search that ended
            // before it ran is back in the wait with its state set Available.
            worker.condition.notify_one();
        }

        beginSharedTables(e);

        // Prepare the workers; they search under this thread's limits
        for (int i = 1; i < atWork; ++i) {
            ThreadSlot& worker = e.threadSlots[i];
            SearchThread& w = *e.threads[i];
            worker.splitPoint.store(nullptr);
            worker.splitPointsOwned.store(0);
            w.resetForSearch();
            int32_t expected = Sleeping;
            if (!worker.state.compare_exchange_strong(expected, Available)) worker.state.store(Available);
        }
        e.availableThreads.store(atWork - 1);

        Board board = e.searchRoot;
        runSearch(t, board);

        e.noSearchRunning.store(true);
        slot.state.store(Available);
        {
            std::lock_guard lock(slot.mutex);
            e.searchActive = false;
            e.awaitingStop.store(false);
            e.awaitingPonderHit.store(false);
        }
        slot.condition.notify_all();
    }
}

// What a thread that takes part in searches would otherwise pay for in its
// first search, paid as it starts: its pawn cache's pages. Each thread maps
// its own, all at once, and setThreadCount waits for them.
void warmUp(Engine& e, int index) {
    if (index < searchThreadsAtWork(e)) e.threads[index]->evaluator.mapCachePages();
    e.threadsWarming.fetch_sub(1);
    e.threadsWarming.notify_all();
}

void* mainSearchEntry(void* engine) {
    Engine& e = *static_cast<Engine*>(engine);
    TranspositionTable::countStoresIn(0);
    warmUp(e, 0);
    mainSearchLoop(e);
    return nullptr;
}

void* workerEntry(void* engine) {
    Engine& e = *static_cast<Engine*>(engine);
    int index = e.workersStarted.fetch_add(1) + 1;
    TranspositionTable::countStoresIn(index);
    warmUp(e, index);
    idleLoop(e, index);
    return nullptr;
}

void createThread(Engine& e, int index) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, SearchThreadStack);
    ThreadSlot& slot = e.threadSlots[index];
    int rc = pthread_create(&slot.handle, &attr, index == 0 ? mainSearchEntry : workerEntry, &e);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        writeErrorLine(std::string(index == 0 ? "Failed to created main thread. pthread_create return code:  "
                                              : "Failed to created worker thread. pthread_create return code:  ") +
                       std::to_string(rc));
        std::exit(1);
    }
    slot.running = true;
}

}  // namespace

SearchThread::SearchThread(Engine* owner, int index)
    : engine(owner), shared(owner), threadIndex(index), history(&owner->historyTable),
      rootLines(index == 0 ? makeRootLines() : nullptr) {
    rootMoves.len = 0;
    pv.clear();
}

OrderingContext SearchThread::ordering() const { return {*history, killers, &shared->table()}; }

void SearchThread::resetForSearch() {
    rootScore = 0;
    startTime.store(0);
    elapsed = 0;
    deadline.store(0);
    nodes.store(0);
    firstIterationDone.store(false);
    killers.clearForSearch();
    std::fill(std::begin(rootMoveNodes), std::end(rootMoveNodes), 0);
    rootMoves.len = rootMoves.count = rootMoves.mark = 0;
    rootMoves.stage = StageTableMove;
}

void stopThreads(Engine& e) {
    e.quitRequested.store(true);
    // Workers take their indexes in the order they start, so a thread may
    // wait on any slot: wake them all before joining any.
    for (int i = 0; i < MaxThreads; ++i) {
        ThreadSlot& slot = e.threadSlots[i];
        std::lock_guard lock(slot.mutex);
        slot.condition.notify_all();
    }
    for (int i = 0; i < MaxThreads; ++i) {
        ThreadSlot& slot = e.threadSlots[i];
        if (!slot.running) continue;
        pthread_join(slot.handle, nullptr);
        slot.running = false;
    }
    e.quitRequested.store(false);
}

void setThreadCount(Engine& e, int n) {
    n = std::clamp(n, 1, MaxThreads);
    stopThreads(e);
    makeSearchThreads(e, n);
    e.threadsWarming.store(n);
    for (int i = 0; i < n; ++i) createThread(e, i);
    for (int left = e.threadsWarming.load(); left > 0; left = e.threadsWarming.load()) e.threadsWarming.wait(left);
}

void useCallingThread(Engine& e) {
    stopThreads(e);
    makeSearchThreads(e, 1);
    mainOf(e).verbose = 0;
}

int searchOnCallingThread(Engine& e, const Board& root) {
    setMainThreadLimits(e);
    beginSharedTables(e);
    Board board = root;
    runSearch(mainOf(e), board);
    return mainOf(e).rootScore;
}

int quiescenceOnCallingThread(Engine& e, Board& board) {
    SearchThread& t = mainOf(e);
    t.resetForSearch();
    // No clock: whatever search ran before, this one runs to its end.
    t.fixedDepth.store(false);
    t.noTimeLimit.store(true);
    e.stopRequested.store(false);
    e.searchStopped.store(false);
    board.updateInCheck(board.sideToMove);
    SearchNode node{0, noneMove, 0, -MATE, MATE, 0, 0, Pv, nullptr};
    return quiescenceSearch(t, board, node);
}

void startSearch(Engine& e) {
    ThreadSlot& slot = e.threadSlots[0];
    {
        std::unique_lock lock(slot.mutex);
        slot.condition.wait(lock, [&] { return !e.goPending && !e.searchActive; });
        // The limits are set here, on the UCI thread, so that a ponderhit
        // read right after go always finds them in place.
        setMainThreadLimits(e);
        e.searchRoot = e.board;
        e.goPending = true;
    }
    slot.condition.notify_all();
}

void requestStop(Engine& e) {
    std::lock_guard lock(e.threadSlots[0].mutex);
    if (e.goPending || e.searchActive) e.stopRequested.store(true);
}

void waitForSearchEnd(Engine& e) {
    ThreadSlot& slot = e.threadSlots[0];
    std::unique_lock lock(slot.mutex);
    slot.condition.wait(lock, [&] { return !e.goPending && !e.searchActive; });
}

// The guess was right: the move keeps the budget it would have had without
// pondering (made from the clock at go and grown since with the best-move
// changes), counted from go, so the pondering time counts once, as time
// already thought. The clock only runs from the hit, so the time it loses is
// the budget less the pondering, never more than the budget.
void ponderHit(Engine& e) {
    SearchThread& t = mainOf(e);
    t.fixedDepth.store(false);
    t.deadline.store(timeAfter(t.startTime.load(), t.timeBudget.load()));
    t.noTimeLimit.store(false);
    e.awaitingPonderHit.store(false);
}

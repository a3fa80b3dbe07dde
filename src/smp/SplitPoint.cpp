#include "smp/SplitPoint.h"

#include <immintrin.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <mutex>

#include "main/Engine.h"
#include "search/MoveLoop.h"
#include "search/MovePicker.h"
#include "search/Search.h"
#include "smp/SearchThread.h"
#include "smp/SpinLock.h"
#include "smp/ThreadSlot.h"

namespace {

// splitLock guards availableThreads and waitingOwners, the slots' state,
// split point and waiting place, and a split point's helper count and helper
// nodes. It is never held together with a pickLock.
SpinLock splitLock;

// Waiting threads spin with a pause, then yield the processor. They nap
// only when there are more search threads than processors: a nap lasts far
// longer than asked (some 200 microseconds for 50), and a helper that is slow
// to wake loses much of the work it was recruited for.
class Backoff {
public:
    explicit Backoff(bool napAllowed) : mayNap(napAllowed) {}
    void pause() {
        ++spins;
        if (spins < 64) {
            _mm_pause();
        } else if (spins < 256 || !mayNap) {
            sched_yield();
        } else {
            struct timespec nap = {0, 50000};
            nanosleep(&nap, nullptr);
        }
    }
    void reset() { spins = 0; }

private:
    int spins = 0;
    bool mayNap;
};

void releaseHelper(Engine& e, int index) {
    ThreadSlot& slot = e.threadSlots[index];
    SearchThread& t = *e.threads[index];
    slot.state.store(Available);
    slot.splitPoint.store(nullptr);
    slot.splitPointsOwned.store(0);
    t.nodes.store(0);
    e.availableThreads.fetch_add(1);
}

bool searchHalted(const Engine& e) { return e.stopRequested.load() || e.searchStopped.load(); }


// An owner waiting for its helpers may help at a split point below its own:
// its own cannot finish before that one does, so it is never kept from it.
bool isBelow(const SplitPoint* from, const SplitPoint* sp) {
    for (; from; from = from->parent)
        if (from == sp) return true;
    return false;
}

// Hands the split point to thread j; splitLock is held.
void recruit(Engine& e, SplitPoint& sp, int j) {
    ThreadSlot& slot = e.threadSlots[j];
    if (slot.state.load() == Waiting) {
        // An owner keeps its own node count; what it searches here is
        // handed to the split point when it leaves.
        sp.helperCount.fetch_add(1);
        slot.splitPoint.store(&sp);
        slot.state.store(Assigned);
        return;
    }
    SearchThread& helper = *e.threads[j];
    helper.nodes.store(0);
    sp.helperCount.fetch_add(1);
    slot.splitPoint.store(&sp);
    slot.state.store(Assigned);
    e.availableThreads.fetch_sub(1);
}

// A helper's search at a split point; its nodes go to the split point's owner.
void helpAt(Engine& e, SplitPoint& sp, SearchThread& self) {
    Board position = sp.position;
    splitPointSearch(*e.threads[sp.masterIndex], position, self, sp);
}

// The owner's part at its own split point: its share of the moves, then,
// until every helper has gone, help at the split points they open below.
void searchOwnSplitPoint(Engine& e, int i, SplitPoint& sp, Board& position) {
    ThreadSlot& slot = e.threadSlots[i];
    SearchThread& self = *e.threads[i];
    splitPointSearch(self, position, self, sp);

    // A worker that owns a split point is itself a helper somewhere above:
    // its assignment there is put back after each help below.
    SplitPoint* const assignment = slot.splitPoint.load();
    Backoff backoff(searchThreadsAtWork(e) > e.processorCount);
    auto waitHere = [&] {
        slot.waitingAt.store(&sp);
        slot.state.store(Waiting);
        e.waitingOwners.fetch_add(1);
    };
    {
        std::lock_guard lock(splitLock);
        waitHere();
    }
    while (true) {
        if (slot.state.load() == Assigned) {
            SplitPoint& below = *slot.splitPoint.load();
            {
                std::lock_guard lock(splitLock);
                e.waitingOwners.fetch_sub(1);
                slot.state.store(Working);
            }
            const int64_t own = self.nodes.load();
            helpAt(e, below, self);
            std::lock_guard lock(splitLock);
            below.helperNodes.fetch_add(self.nodes.load() - own);
            self.nodes.store(own);
            slot.splitPoint.store(assignment);
            waitHere();
            below.helperCount.fetch_sub(1);
            backoff.reset();
            continue;
        }
        if (sp.helperCount.load() == 0) {
            std::lock_guard lock(splitLock);
            // Recruited at the last moment: that help comes first.
            if (slot.state.load() == Assigned) continue;
            e.waitingOwners.fetch_sub(1);
            slot.waitingAt.store(nullptr);
            slot.state.store(Working);
            break;
        }
        if (!joinSplitPoint(e, i)) backoff.pause();
    }
    self.nodes.store(self.nodes.load() + sp.helperNodes.load());
}

// The deepest split point at work whose moves are not all handed out and
// that has no cut-off of its own, for thread j to join. With splitLock held,
// also one that no cut-off above has ended and that mayRecruit lets j join;
// without it, only the flags that the split points keep atomic are read.
SplitPoint* deepestOpen(Engine& e, int j, bool locked) {
    SplitPoint* best = nullptr;
    int32_t bestDepth = 0;
    for (int i = 0; i < searchThreadsAtWork(e); ++i) {
        const int owned = e.threadSlots[i].splitPointsOwned.load(std::memory_order_relaxed);
        for (int k = 0; k < owned; ++k) {
            SplitPoint& sp = e.splitPoints[i][k];
            const int32_t depth = sp.depth.load(std::memory_order_relaxed);
            if (depth <= bestDepth || sp.helperCount.load(std::memory_order_relaxed) == 0 ||
                sp.allMovesTaken.load(std::memory_order_relaxed) || sp.cutoff.load(std::memory_order_relaxed))
                continue;
            if (locked && (sp.cutoffAbove() || !mayRecruit(e, sp, j))) continue;
            best = &sp;
            bestDepth = depth;
        }
    }
    return best;
}

}  // namespace

int searchThreadsAtWork(const Engine& e) { return std::min(e.threadCount, RecruitLimit); }

bool helpersMayJoin(const Engine& e) {
    return e.availableThreads.load(std::memory_order_relaxed) + e.waitingOwners.load(std::memory_order_relaxed) > 0;
}

bool mayRecruit(const Engine& e, const SplitPoint& sp, int j) {
    const ThreadSlot& slot = e.threadSlots[j];
    if (j == sp.masterIndex) return false;
    const int32_t state = slot.state.load();
    if (state == Available) return j > 0 && slot.splitPointsOwned.load() == 0;
    return state == Waiting && isBelow(sp.parent, slot.waitingAt.load());
}

bool joinSplitPoint(Engine& e, int j) {
    // A first look at the flags alone, without the lock
    if (!deepestOpen(e, j, false)) return false;
    // Under the lock the choice holds: the owner cannot leave while the split
    // point has a helper, and nobody else recruits this thread meanwhile
    std::lock_guard lock(splitLock);
    if (searchHalted(e)) return false;
    SplitPoint* sp = deepestOpen(e, j, true);
    if (!sp) return false;
    recruit(e, *sp, j);
    return true;
}

bool split(SearchThread& owner, Board& position, SearchNode& node, MoveLoop& loop) {
    Engine& e = *owner.engine;
    const int threadIndex = owner.threadIndex;
    ThreadSlot& me = e.threadSlots[threadIndex];
    if (!helpersMayJoin(e) || searchHalted(e)) return false;
    // Only this thread changes the count of split points it owns, so the
    // slot is known and the position can be copied before the lock is taken.
    const int owned = me.splitPointsOwned.load();
    if (owned >= MaxSplitPointsOwned) return false;
    SplitPoint* sp = &e.splitPoints[threadIndex][owned];
    sp->position = position;
    {
        std::lock_guard lock(splitLock);
        if (!helpersMayJoin(e) || searchHalted(e)) return false;
        sp->node = node;
        sp->node.splitPoint = sp;
        sp->helperCount.store(0);
        sp->helperNodes.store(0);
        sp->cutoff.store(false);
        sp->allMovesTaken.store(false);
        sp->depth.store(node.depth);
        sp->loop = &loop;
        sp->masterIndex = threadIndex;
        sp->parent = node.splitPoint;
        for (int j = 0; j < searchThreadsAtWork(e); ++j)
            if (mayRecruit(e, *sp, j)) recruit(e, *sp, j);
        // Nobody joined: the node goes on alone and the slot stays free.
        if (sp->helperCount.load() == 0) return false;
        me.splitPointsOwned.store(owned + 1);
    }

    searchOwnSplitPoint(e, threadIndex, *sp, position);
    me.splitPointsOwned.store(owned);
    return true;
}

void idleLoop(Engine& e, int i) {
    ThreadSlot& slot = e.threadSlots[i];
    SearchThread& self = *e.threads[i];
    // Threads beyond the recruiting limit are never asked to help: they
    // sleep through every search.
    const bool recruitable = i < RecruitLimit;
    Backoff backoff(searchThreadsAtWork(e) > e.processorCount);
    auto sleeping = [&] { return e.noSearchRunning.load() || !recruitable; };
    while (!e.quitRequested.load()) {
        if (sleeping()) {
            std::unique_lock lock(slot.mutex);
            if (sleeping() && !e.quitRequested.load()) {
                slot.state.store(Sleeping);
                slot.condition.wait(lock, [&] { return !sleeping() || e.quitRequested.load(); });
                int32_t asleep = Sleeping;
                slot.state.compare_exchange_strong(asleep, Available);
            }
            backoff.reset();
            continue;
        }
        int32_t assigned = Assigned;
        if (!slot.state.compare_exchange_strong(assigned, Working)) {
            if (!joinSplitPoint(e, i)) backoff.pause();
            continue;
        }
        SplitPoint& work = *slot.splitPoint.load();
        helpAt(e, work, self);
        std::lock_guard lock(splitLock);
        // The owner leaves as soon as it sees no helper left: this thread
        // must be available again by then.
        work.helperNodes.fetch_add(self.nodes.load());
        releaseHelper(e, i);
        work.helperCount.fetch_sub(1);
        backoff.reset();
    }
}

void splitPointSearch(SearchThread& pickThread, Board& position, SearchThread& searchThread, SplitPoint& sp) {
    const SearchNode& node = sp.node;
    MoveLoop& loop = *sp.loop;
    const OrderingContext ctx = pickThread.ordering();
    const Sharing sharing{&pickThread.pickLock, &sp.cutoff};
    CheckTest checkTest(position);
    while (true) {
        Move m;
        int moveCount;
        {
            std::lock_guard lock(pickThread.pickLock);
            if (!pickNextMove(ctx, position, node, loop, m)) {
                sp.allMovesTaken.store(true, std::memory_order_relaxed);
                return;
            }
            moveCount = loop.moveCount;
        }
        const MoveOutcome outcome = searchMove(searchThread, position, node, loop, checkTest, m, moveCount, sharing);
        if (outcome == MoveOutcome::Cutoff || outcome == MoveOutcome::Stopped) return;
    }
}

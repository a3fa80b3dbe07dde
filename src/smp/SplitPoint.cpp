#include "smp/SplitPoint.h"

#include <immintrin.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <mutex>

#include "board/Attacks.h"
#include "main/Engine.h"
#include "search/MovePicker.h"
#include "search/Search.h"
#include "search/SearchTables.h"
#include "smp/SearchThread.h"

namespace {

// splitLock guards availableThreads, the slots' state, split point and owned
// count, and a split point's helper count, helper nodes and masterDone. It is
// never held together with a pickLock.
std::mutex splitLock;

// Waiting threads spin with a pause, then yield, then nap: with more search
// threads than processors a plain spin would starve the threads at work.
class Backoff {
public:
    void pause() {
        ++spins;
        if (spins < 64) {
            _mm_pause();
        } else if (spins < 256) {
            sched_yield();
        } else {
            struct timespec nap = {0, 50000};
            nanosleep(&nap, nullptr);
        }
    }
    void reset() { spins = 0; }

private:
    int spins = 0;
};

void releaseHelper(Engine& e, int index) {
    ThreadSlot& slot = e.threadSlots[index];
    SearchThread& t = *e.threads[index];
    slot.state.store(Available);
    slot.splitPoint.store(nullptr);
    slot.splitPointsOwned.store(0);
    t.rootScore = 0;
    t.startTime.store(0);
    t.elapsed = 0;
    t.deadline.store(0);
    t.nodes.store(0);
    e.availableThreads.fetch_add(1);
}

}  // namespace

bool split(Board& position, SearchNode& node, int threadIndex, MoveIterator& picker, Move& bestMove,
           const Move& hashMove, int32_t* bestValue, int32_t* alphaSlot, const int32_t* staticEval,
           int32_t* moveCount, const uint8_t* mateThreat) {
    Engine& e = Engine::instance();
    ThreadSlot& me = e.threadSlots[threadIndex];
    SplitPoint* sp;
    {
        std::lock_guard lock(splitLock);
        if (e.availableThreads.load() <= 0 || e.stopRequested.load()) return false;
        const int owned = me.splitPointsOwned.load();
        if (owned >= MaxSplitPointsOwned) return false;
        me.splitPointsOwned.store(owned + 1);
        sp = &e.splitPoints[threadIndex][owned];

        sp->beta = node.beta;
        sp->depth = node.depth;
        sp->ply = node.ply;
        sp->isPvNode = node.nodeType == Pv;
        sp->helperCount.store(0);
        sp->helperNodes.store(0);
        sp->masterDone.store(false);
        sp->cutoff.store(false);
        sp->position = position;
        sp->picker = &picker;
        sp->bestMove = &bestMove;
        sp->hashMove = &hashMove;
        sp->bestValue = bestValue;
        sp->alphaSlot = alphaSlot;
        sp->staticEval = staticEval;
        sp->moveCount = moveCount;
        sp->mateThreat = mateThreat;
        sp->masterIndex = threadIndex;
        sp->parent = node.splitPoint;

        const SearchThread& main = *e.threads[0];
        for (int j = 1; j < e.threadCount && j < RecruitLimit; ++j) {
            ThreadSlot& slot = e.threadSlots[j];
            if (slot.state.load() != Available || j == threadIndex || slot.splitPointsOwned.load() != 0) continue;
            SearchThread& helper = *e.threads[j];
            helper.rootScore = 0;
            helper.elapsed = 0;
            helper.nodes.store(0);
            // A ponder hit may change thread 0's limits meanwhile (it then
            // updates the helpers too): copy again until the copy is current.
            do {
                helper.fixedDepth.store(main.fixedDepth.load());
                helper.timeBudget.store(main.timeBudget.load());
                helper.noTimeLimit.store(main.noTimeLimit.load());
                helper.maxDepth = main.maxDepth;
                helper.startTime.store(main.startTime.load());
                helper.deadline.store(main.deadline.load());
            } while (helper.noTimeLimit.load() != main.noTimeLimit.load() ||
                     helper.fixedDepth.load() != main.fixedDepth.load() ||
                     helper.deadline.load() != main.deadline.load());
            sp->helperCount.fetch_add(1);
            slot.splitPoint.store(sp);
            slot.state.store(Assigned);
            e.availableThreads.fetch_sub(1);
        }
    }

    const bool searched = e.threadCount >= 2;
    if (searched) idleLoop(e, threadIndex, sp);

    {
        std::lock_guard lock(splitLock);
        me.splitPointsOwned.fetch_sub(1);
        sp->picker = nullptr;
        sp->bestMove = nullptr;
        sp->hashMove = nullptr;
        sp->bestValue = sp->alphaSlot = sp->moveCount = nullptr;
        sp->staticEval = nullptr;
        sp->mateThreat = nullptr;
        sp->parent = nullptr;
        sp->helperNodes.store(0);
        sp->masterDone.store(false);
        sp->cutoff.store(false);
    }
    return searched;
}

void idleLoop(Engine& e, int i, SplitPoint* sp) {
    ThreadSlot& slot = e.threadSlots[i];
    SearchThread& self = *e.threads[i];
    Backoff backoff;
    while (true) {
        if (e.quitRequested.load()) {
            if (sp) sp->cutoff.store(true);
            return;
        }
        if (e.noSearchRunning.load()) {
            if (sp) {
                sp->cutoff.store(true);
                return;
            }
            std::unique_lock lock(slot.mutex);
            if (e.noSearchRunning.load() && !e.quitRequested.load()) {
                slot.state.store(Sleeping);
                slot.condition.wait(lock, [&] { return !e.noSearchRunning.load() || e.quitRequested.load(); });
                int32_t sleeping = Sleeping;
                slot.state.compare_exchange_strong(sleeping, Available);
            }
            backoff.reset();
            continue;
        }

        SplitPoint* work = sp ? sp : slot.splitPoint.load();
        if (!work) {
            backoff.pause();
            continue;
        }
        int32_t assigned = Assigned;
        slot.state.compare_exchange_strong(assigned, Working);

        if (slot.state.load() == Working && !(sp && work->masterDone.load())) {
            Board position = work->position;
            splitPointSearch(*e.threads[work->masterIndex], position, self, *work);
            std::lock_guard lock(splitLock);
            if (sp) {
                work->masterDone.store(true);
            } else {
                work->helperNodes.fetch_add(self.nodes.load());
                work->helperCount.fetch_sub(1);
                releaseHelper(e, i);
            }
            backoff.reset();
        }

        if (sp) {
            if (sp->helperCount.load() > 0) {
                backoff.pause();
                continue;
            }
            if (sp->masterDone.load()) {
                self.nodes.store(self.nodes.load() + sp->helperNodes.load());
                return;
            }
        }
    }
}

void splitPointSearch(SearchThread& pickThread, Board& position, SearchThread& searchThread, SplitPoint& sp) {
    const bool inCheck = position.inCheck;
    const bool pvNode = sp.isPvNode;
    const int beta = sp.beta;
    const int depth = sp.depth;
    const Colour us = position.sideToMove;
    const OrderingContext ctx = pickThread.ordering();
    SearchNode guard{0, noneMove, 0, 0, 0, 0, sp.ply, NonPv, &sp};

    while (true) {
        // Step 1. The next move of the shared picker
        Move m;
        int moveCount;
        {
            std::lock_guard lock(pickThread.pickLock);
            m = nextMove(ctx, position, *sp.picker, *sp.hashMove, sp.ply);
            moveCount = ++*sp.moveCount;
        }
        if (m.isNone()) return;

        // Step 2. Look at it; pruning (at non-PV split points only) is
        // decided before the move is made
        const bool promotes = m.promotes();
        const bool passedPush =
            pieceTypeOf[position.mailbox[m.from]] == Pawn && !(forwardSpan[us][m.to] & position.pieces(us ^ 1, Pawn));
        const bool quietMove = m.kind == KindQuiet && !inCheck && !passedPush && !promotes && !*sp.mateThreat;
        const bool mayPruneMove = !pvNode && quietMove && depth <= 5;
        const bool checkKnown = mayPruneMove;
        const bool checks = checkKnown && position.givesCheck(m);

        // Step 3. Move-count and futility pruning
        if (mayPruneMove && !checks) {
            bool pruned = false;
            {
                std::lock_guard lock(pickThread.pickLock);
                if (moveCount > moveCountLimit[depth] && std::abs(*sp.bestValue) <= MateBound) {
                    pruned = true;
                } else {
                    const int futile = *sp.staticEval + futilityMargin[depth][std::min(moveCount, 63)];
                    if (futile < beta) {
                        *sp.bestValue = std::max(*sp.bestValue, futile);
                        pruned = true;
                    }
                }
            }
            if (pruned) continue;
        }

        UndoRecord undo;
        position.makeMove(m, undo);
        const bool givesCheck = checkKnown ? checks : position.updateInCheck(us ^ 1);
        if (checkKnown) position.inCheck = checks;
        const bool quietCandidate = quietMove && !givesCheck;

        // Step 4. Extension and reduction
        const int ext = inCheck ? 1 : 0;
        int R = 0;
        if (!inCheck && depth >= 3 && quietCandidate)
            R = pvNode ? pvReduction[std::min(depth, 80)][std::min(moveCount, 63)]
                       : nonPvReduction[std::min(depth, 80)][std::min(moveCount, 63)];
        const int newDepth = depth + ext - 1;

        // Step 5. Search, re-searching what the reduction or the window hid
        int alpha;
        {
            std::lock_guard lock(pickThread.pickLock);
            alpha = *sp.alphaSlot;
        }
        auto zeroWindow = [&](int searchDepth) {
            SearchNode child{1, m, 0, 0, pvNode ? -alpha : 1 - beta, searchDepth, sp.ply + 1, NonPv, &sp};
            child.alpha = child.beta - 1;
            return -zeroWindowSearch(searchThread, position, child);
        };
        int v = zeroWindow(newDepth - R);
        const bool researchNeeded = R > 0 && (pvNode ? (alpha < v && v < beta) : v >= beta);
        if (researchNeeded) {
            bool confirmed = true;
            if (R > 2) {
                v = zeroWindow(newDepth - 1);
                confirmed = v >= beta;
            }
            if (confirmed) v = zeroWindow(newDepth);
        }
        if (pvNode && alpha < v && v < beta) {
            SearchNode child{1, m, 0, -beta, -alpha, newDepth, sp.ply + 1, Pv, &sp};
            v = -pvSearch(searchThread, position, child);
        }
        position.unmakeMove(undo);

        // Step 6. Publish the result
        std::lock_guard lock(pickThread.pickLock);
        if (shouldStop(pickThread, guard)) continue;
        searchThread.addNode();
        if (v >= beta) {
            *sp.bestValue = v;
            *sp.bestMove = m;
            sp.cutoff.store(true);
            return;
        }
        if (v > *sp.bestValue) {
            *sp.bestValue = v;
            if (v > *sp.alphaSlot) {
                *sp.alphaSlot = v;
                *sp.bestMove = m;
            }
        }
    }
}

#pragma once
// Split points: a thread about to search the remaining moves of a node
// publishes the node, recruits idle threads as helpers, and all of them take
// moves from the node's one move picker until the moves run out or one of
// them finds a beta cut-off.

#include <atomic>
#include <cstdint>

#include "board/Board.h"
#include "search/Search.h"
#include "search/SearchConstants.h"

class Engine;
struct MoveLoop;
struct SearchThread;

struct SplitPoint {
    int32_t masterIndex = 0;
    Board position;
    // The node as its owner searches it (window, depth, ply, type, the move
    // a singular-extension test leaves out), under this split point.
    SearchNode node{};
    // The node's move loop on the owner's stack frame, which stays alive
    // because the owner does not leave the node until every helper has gone.
    MoveLoop* loop = nullptr;
    std::atomic<bool> cutoff{false};
    // The split point the node itself was searched under: a cut-off there
    // stops this one too.
    SplitPoint* parent = nullptr;

    // What changes as threads join and leave, on a cache line apart from
    // the cut-off flag and the parent, which every node below reads.
    alignas(64) std::atomic<int32_t> helperCount{0};
    std::atomic<int64_t> helperNodes{0};
    // Every move has been handed out: a thread joining now would find
    // nothing to do.
    std::atomic<bool> allMovesTaken{false};
    // The node's depth, for threads looking for a split point to join.
    std::atomic<int32_t> depth{0};

    bool cutoffAbove() const {
        for (const SplitPoint* sp = this; sp; sp = sp->parent)
            if (sp->cutoff.load(std::memory_order_relaxed)) return true;
        return false;
    }
};

// Offers the rest of the node's moves to idle threads of the owner's
// engine. True when they have been searched through the split point (the
// loop's best value and move then hold the node's result), false when no
// split was made.
bool split(SearchThread& owner, Board& position, SearchNode& node, MoveLoop& loop);
// The threads that take part in a search: the main one and the workers it may recruit.
int searchThreadsAtWork(const Engine& engine);
// Whether a split could find a helper now: an idle worker, or an owner
// waiting for its helpers (which only a thread below it may recruit).
bool helpersMayJoin(const Engine& engine);
// Whether thread j may join split point sp (its owner, window and parent set):
// an idle worker that owns no split point, or an owner waiting for its helpers
// at a split point above sp.
bool mayRecruit(const Engine& engine, const SplitPoint& sp, int j);
// An idle thread j that nobody recruits may join, of its own accord, the
// deepest split point at work that still has moves to hand out and that
// mayRecruit allows it. True when it has been recruited there.
bool joinSplitPoint(Engine& engine, int j);
// A worker's life: it sleeps between searches and waits to be recruited during one.
void idleLoop(Engine& engine, int threadIndex);
void splitPointSearch(SearchThread& pickThread, Board& position, SearchThread& searchThread, SplitPoint& sp);

#pragma once
// What the searches of one engine share with it and with each other: the
// table, the limits of the go (searchmoves already read into moves), the
// clock, the options the root reads, the search-state flags and the main
// search thread, whose clock every thread keeps to. The Engine owns it (it
// is the Engine's base): the node and root searches reach the Engine
// through this record only.

#include <atomic>
#include <cstdint>
#include <memory>

#include "board/Types.h"
#include "search/Strength.h"
#include "search/TimeManager.h"
#include "search/TranspositionTable.h"

struct SearchThread;

// The limits of the last go command.
struct SearchLimits {
    int64_t wtime;
    int64_t winc;
    int64_t btime;
    int64_t binc;
    int32_t depth;
    uint8_t depthGiven;  // the go line named a depth, which then also bounds a timed search
    int32_t movesToGo;
    int64_t nodes;  // 0 or less: none
    int64_t moveTime;
    uint8_t ponder;
    uint8_t infinite;
    int32_t mate;  // go mate: moves within which a mate ends the search; 0 for none
    // With the strength limit on, the level this search plays at: its node
    // budget is already in `nodes`.
    bool limitStrength;
    StrengthLevel strength;
    // go searchmoves with at least one word after it: the root searches only
    // the legal moves that a word names exactly, in generation order (none
    // at all when no word names one).
    uint8_t searchMovesGiven;
    int32_t searchMoveCount;
    Move searchMoves[MaxMoves];

    SearchLimits() { reset(); }
    void reset();
    // Whether the root may search m: searchmoves lists it, or was not given.
    bool allowsAtRoot(const Move& m) const;
};

struct SharedSearch {
    std::unique_ptr<TranspositionTable> transpositionTable;
    TranspositionTable& table() { return *transpositionTable; }
    SearchLimits limits;
    // The clock of the go command, resolved for the side to move of the root.
    ClockInputs clock{};
    // The "MultiPV" option: how many best moves the root search looks for.
    int32_t multiPv = 1;
    // The generator of the strength limit's choice, reseeded at each ucinewgame.
    StrengthRandom strengthRandom;
    // The "Threads" option; the search splits nodes only with more than one.
    int32_t threadCountSetting = 1;
    // Thread 0 while the threads exist: its node count, clock and first
    // iteration stop every thread's search.
    SearchThread* mainSearchThread = nullptr;

    // The state of the search, between the UCI thread, the main search
    // thread (thread 0) and the workers. Who writes each flag, who reads it,
    // and what guards it:
    //
    // goPending         UCI thread sets it when it posts a go (startSearch);
    //                   thread 0 clears it when it takes the go. Thread slot
    //                   0's mutex; the UCI thread waits on it and on
    //                   searchActive to post the next go or to see the end.
    // searchActive      thread 0, from taking the go until it has answered,
    //                   bestmove printed. Slot 0's mutex, as goPending.
    // noSearchRunning   thread 0: false while it runs a search (and set at
    //                   every thread count change); the workers read it to
    //                   sleep between searches. Atomic, no lock.
    // stopRequested     UCI thread (requestStop, under slot 0's mutex, only
    //                   with a go pending or active); cleared as a search is
    //                   set up. Every search thread reads it at every node.
    // searchStopped     the first search thread that finds the clock or the
    //                   node limit spent: from then on every thread sees the
    //                   search as stopped, whatever its own node count, so
    //                   that no result cut short is taken for real. Cleared
    //                   as a search is set up. Atomic, no lock.
    // awaitingStop,     UCI thread: set at go infinite and go ponder, cleared
    // awaitingPonderHit by the benchmark and (the second) by ponderhit;
    //                   thread 0 clears both once it has answered, under
    //                   slot 0's mutex. Thread 0 holds its answer while
    //                   either is set; a go that finds one set stops the
    //                   search first. Atomic.
    // quitRequested     stopThreads, at quit and before the threads are made
    //                   anew (cleared then); every thread leaves at once.
    bool goPending = false;
    bool searchActive = false;
    std::atomic<bool> noSearchRunning{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> searchStopped{false};
    std::atomic<bool> awaitingStop{false};
    std::atomic<bool> awaitingPonderHit{false};
    std::atomic<bool> quitRequested{false};

    // The tablebase probes of the search, every thread's: cleared as the
    // root search starts, counted by each probe (a small share of the nodes,
    // each reading a mapped table anyway), on a line of its own.
    alignas(64) std::atomic<int64_t> tablebaseHits{0};
};

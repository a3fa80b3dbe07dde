#pragma once
// The Engine: the one owner of the state that the UCI thread and the search
// threads share. It lives for the whole process.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "board/Board.h"
#include "search/History.h"
#include "search/TranspositionTable.h"
#include "search/SearchConstants.h"
#include "search/TimeManager.h"

struct SearchThread;
struct SplitPoint;
struct ThreadSlot;

constexpr int64_t DefaultMoveOverheadMs = 30;

// The process-wide tables that Boards and evaluations need, in start-up
// order: geometry, slider attacks, random numbers, distances, hash keys and
// piece-square tables. Called once, before any Engine is made.
void initBoardTables();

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

class Engine {
public:
    // The engine of the UCI front end.
    static Engine& instance();
    // An engine of its own, for a tool that runs several side by side (one
    // per thread, each searching on its own thread: useCallingThread).
    explicit Engine(uint64_t tableMb = 128);
    ~Engine();

    Board board;
    int32_t searchMode = 0;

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

    uint64_t hashSizeMb = 128;
    int32_t threadCountSetting = 1;
    // The "Move Overhead" option: milliseconds taken off the clock before any
    // budget is made, for the pipe and the process switches that the
    // interface's clock counts too.
    int64_t moveOverheadMs = DefaultMoveOverheadMs;
    // The "MultiPV" option: how many best moves the root search looks for.
    int32_t multiPv = 1;
    // The "UCI_ShowWDL" option: info lines carry win/draw/loss figures.
    bool showWinDrawLoss = false;
    SearchLimits limits;
    // The evaluation weights of the options, percent; every search thread's
    // evaluator holds a copy (applyEvaluationWeights).
    int32_t positionalWeight = 100;
    int32_t tacticalWeight = 100;
    std::unique_ptr<TranspositionTable> transpositionTable;
    // MaxThreads of them, apart from the Engine so that only the thread
    // pool and the split points include what a slot is made of.
    std::unique_ptr<ThreadSlot[]> threadSlots;
    // Written at every quiet cut-off: on lines of its own.
    alignas(64) HistoryTable historyTable;
    alignas(64) int32_t threadCount = 0;
    // Processors this process may run on: more search threads than these
    // must not spin while they wait.
    int32_t processorCount = 1;
    std::unique_ptr<SearchThread> threads[MaxThreads];
    std::atomic<int32_t> workersStarted{0};
    // Threads started by setThreadCount that are not yet ready to search.
    std::atomic<int32_t> threadsWarming{0};
    // Idle workers that a split may recruit, and owners waiting for their
    // helpers (recruited only below their own split points). Changed at
    // every recruitment, so kept apart from the thread pointers that every
    // node reads.
    alignas(64) std::atomic<int32_t> availableThreads{0};
    std::atomic<int32_t> waitingOwners{0};
    // SplitPointsPerThread for each of the MaxThreads threads, apart from
    // the Engine so that only the split points' users need their layout.
    std::unique_ptr<SplitPoint[][SplitPointsPerThread]> splitPoints;

    // The clock of the go command, resolved for the side to move of the root.
    ClockInputs clock{};
    // Sets `clock` from the limits, the search mode, Move Overhead and the
    // Board the search starts from.
    void resolveClock(const Board& root);
    // The position a search was asked for, copied when it is handed over: a
    // position command right behind go or stop must not change it.
    Board searchRoot;

    TranspositionTable& table() { return *transpositionTable; }
    // Forgets what earlier searches learnt: the table with its static
    // evaluations, every thread's pawn cache and killers. Needed whenever the
    // evaluation changes, so that no score made the old way is used again.
    void forgetSearches();
    // Copies the weights to every search thread's evaluator.
    void applyEvaluationWeights();
    SearchThread& mainThread() { return *threads[0]; }
};

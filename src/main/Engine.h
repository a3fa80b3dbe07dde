#pragma once
// The Engine: the one owner of the state that the UCI thread and the search
// threads share. It lives for the whole process.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "board/Board.h"
#include "search/History.h"
#include "search/SearchConstants.h"
#include "search/SharedSearch.h"

struct SearchThread;
struct SplitPoint;
struct ThreadSlot;

constexpr int64_t DefaultMoveOverheadMs = 30;

// The process-wide tables that Boards and evaluations need, in start-up
// order: geometry, slider attacks, random numbers, distances, hash keys and
// piece-square tables. Called once, before any Engine is made.
void initBoardTables();

// The SharedSearch record is the part of the Engine that the searches see.
class Engine : public SharedSearch {
public:
    // The engine of the UCI front end.
    static Engine& instance();
    // An engine of its own, for a tool that runs several side by side (one
    // per thread, each searching on its own thread: useCallingThread).
    explicit Engine(uint64_t tableMb = 128);
    ~Engine();

    Board board;
    int32_t searchMode = 0;

    uint64_t hashSizeMb = 128;
    // The "Move Overhead" option: milliseconds taken off the clock before any
    // budget is made, for the pipe and the process switches that the
    // interface's clock counts too.
    int64_t moveOverheadMs = DefaultMoveOverheadMs;
    // The budget's rules; only the tuning build's options change them.
    ClockRules clockRules;
    // The "UCI_ShowWDL" option: info lines carry win/draw/loss figures.
    bool showWinDrawLoss = false;
    // The "UCI_LimitStrength" and "UCI_Elo" options.
    bool limitStrength = false;
    int32_t strengthElo = DefaultStrengthElo;
    // The evaluation weights of the options, percent; every search thread's
    // evaluator holds a copy (applyEvaluationWeights).
    int32_t positionalWeight = 100;
    int32_t tacticalWeight = 100;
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

    // Sets `clock` from the limits, the search mode, Move Overhead and the
    // Board the search starts from.
    void resolveClock(const Board& root);
    // The position a search was asked for, copied when it is handed over: a
    // position command right behind go or stop must not change it.
    Board searchRoot;

    // Forgets what earlier searches learnt: the table with its static
    // evaluations, every thread's pawn cache and killers. Needed whenever the
    // evaluation changes, so that no score made the old way is used again.
    void forgetSearches();
    // Copies the weights to every search thread's evaluator.
    void applyEvaluationWeights();
    SearchThread& mainThread() { return *threads[0]; }
};

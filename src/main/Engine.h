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
#include "smp/SearchThread.h"
#include "smp/SplitPoint.h"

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
    std::string searchMoves;
    int64_t moveTime;
    uint8_t ponder;
    uint8_t infinite;
    int32_t mate;  // go mate: moves within which a mate ends the search; 0 for none

    SearchLimits() { reset(); }
    void reset();
};

class Engine {
public:
    // The engine of the UCI front end.
    static Engine& instance();
    // An engine of its own, for a tool that runs several side by side (one
    // per thread, each searching on its own thread: useCallingThread).
    explicit Engine(uint64_t tableMb = 128);

    Board board;
    int32_t searchMode = 0;
    std::atomic<bool> searching{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> quitRequested{false};
    // Set by the first search thread that finds the clock or the node limit
    // spent: from then on every thread sees the search as stopped, whatever
    // its own node count, so that no result cut short is taken for real.
    std::atomic<bool> searchStopped{false};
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
    ThreadSlot threadSlots[MaxThreads];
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
    std::atomic<bool> noSearchRunning{false};
    SplitPoint splitPoints[MaxThreads][SplitPointsPerThread];

    // The hand-over between the UCI thread and the main search thread,
    // guarded by thread slot 0's mutex.
    bool goPending = false;
    bool searchActive = false;
    // A search started by "go infinite" or "go ponder" does not answer before
    // stop (or, pondering, ponderhit); these say whether it is still waiting.
    std::atomic<bool> awaitingStop{false};
    std::atomic<bool> awaitingPonderHit{false};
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

#pragma once
// The top of one search: the root move list, iterative deepening with
// aspiration windows, the principal variation and the stop rules, for the
// best move or (the MultiPV option) the best few.

#include <memory>

class Board;
struct SearchNode;
struct SearchThread;
struct PvLine;

// The most best moves one search looks for: the MultiPV option's maximum.
constexpr int MaxMultiPv = 256;

// The lines of a search for several best moves, which the thread that
// searches the root keeps from one iteration to the next.
struct RootLines;
struct RootLinesDeleter {
    void operator()(RootLines* lines) const;
};
using RootLinesRecord = std::unique_ptr<RootLines, RootLinesDeleter>;
RootLinesRecord makeRootLines();

// Clears the thread's per-search state, searches, and records the result
// and the time spent.
void runSearch(SearchThread& thread, Board& board);
int iterativeDeepening(SearchThread& thread, Board& board);
// Searches the root moves from `firstMove` on (the moves before it are the
// lines already found) and returns the best value.
int rootSearch(SearchThread& thread, Board& board, SearchNode& rootNode, PvLine& pv, int firstMove = 0);
void extractPv(SearchThread& thread, Board& board, PvLine& pv);
void storePv(SearchThread& thread, Board& board, PvLine& pv);

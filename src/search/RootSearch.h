#pragma once
// The top of one search: the root move list, iterative deepening with
// aspiration windows, the principal variation and the stop rules.

class Board;
struct SearchNode;
struct SearchThread;
struct PvLine;

// Clears the thread's per-search state, searches, and records the result
// and the time spent.
void runSearch(SearchThread& thread, Board& board);
int iterativeDeepening(SearchThread& thread, Board& board);
int rootSearch(SearchThread& thread, Board& board, SearchNode& rootNode, PvLine& pv);
void extractPv(SearchThread& thread, Board& board, PvLine& pv);
void storePv(SearchThread& thread, Board& board, PvLine& pv);

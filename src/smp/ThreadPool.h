#pragma once
// The thread pool: starting and ending the search threads, and the
// signalling of go, stop, ponderhit and the end of a search between the UCI
// thread and them (defined beside SearchThread in SearchThread.cpp). What a
// thread holds is in SearchThread.h, which the searches include; the UCI
// interpreter and the tools need only this.

class Board;
class Engine;

// Rebuilds the per-thread data and starts n threads (clamped to 1..16).
// Must not be called while a search runs.
void setThreadCount(Engine& engine, int n);
// Ends and joins every search thread.
void stopThreads(Engine& engine);
// Hands the search described by the Engine's limits to the main search thread.
void startSearch(Engine& engine);
// Sets stopRequested when a search is running or about to start.
void requestStop(Engine& engine);
// Returns once no search is running or pending.
void waitForSearchEnd(Engine& engine);
// Turns a ponder search into a timed one (also when no search runs).
void ponderHit(Engine& engine);

// An Engine that searches on the thread that calls it, for a tool running
// one engine per thread: one SearchThread, silent, and no thread started.
void useCallingThread(Engine& engine);
// Runs the search that the Engine's limits and clock describe from `root`
// on the calling thread and returns its score; the main SearchThread keeps
// the principal variation and the node count.
int searchOnCallingThread(Engine& engine, const Board& root);
// The quiescence search of a PV node with the full window at `board`, on
// the calling thread; its best moves are left in the table.
int quiescenceOnCallingThread(Engine& engine, Board& board);

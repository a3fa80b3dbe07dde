#pragma once
// The probing library (Debian's libfathom), behind the few calls the engine
// makes; nothing else includes its header. Built without it (VARLENTO_FATHOM
// undefined), every call fails and nothing is ever found.
//
// The library keeps one process-wide set of tables and was built without
// locks: init must run alone, between searches, and a table it has not yet
// mapped is mapped by the first probe that needs it, unguarded. Tablebases.cpp
// therefore probes every table once, on one thread, right after init.

#include <cstdint>
#include <string>

#include "board/Types.h"

class Board;

namespace fathom {

// Whether the engine was built with the library.
bool available();

// Reads the tables of `dirs`, a non-empty ':'-separated list of existing
// directories without empty entries (the library misreads anything else).
// The library's messages to standard error are kept from it.
void init(const std::string& dirs);

// Results from the side to move's point of view, as the library codes them.
enum Wdl : int { Loss = 0, BlessedLoss = 1, Draw = 2, CursedWin = 3, Win = 4, Failed = -1 };

// The position's WDL, whatever its fifty-move counter; Failed with castling
// rights, with more men than the library's largest table or without the table.
int probeWdl(const Board& board);

// One legal root move as the DTZ tables see it: its result for the mover and
// the plies from the root to the next capture or pawn move along the best
// play after it (0 for a drawn move).
struct RootMoveResult {
    Square from, to;
    int promotionType;  // Knight .. Queen, or NoPieceType
    int wdl;
    int dtz;
};
constexpr int MaxRootResults = 256;

// Every legal move of the root with its result, probed with the fifty-move
// counter taken as 0; the count, or -1 when a DTZ table is missing.
int probeRootMoves(const Board& board, RootMoveResult* out);

}  // namespace fathom

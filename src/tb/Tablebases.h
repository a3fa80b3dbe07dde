#pragma once
// The endgame tables the search probes: the path they are read from, what
// was found there, and the rules of the interior probes (the Syzygy options).
//
// The tables are one process-wide set, like the library that reads them.
// Everything here is written by the UCI thread between searches only, and
// read by the search threads while they search.

#include <cstdint>
#include <string>
#include <vector>

#include "board/Board.h"
#include "board/Types.h"

// A probe's result for the side to move. With the fifty-move rule on, a
// cursed win (won, but not within the rule) and a blessed loss stand apart.
enum TbResult : int { TbLoss = -2, TbBlessedLoss = -1, TbDraw = 0, TbCursedWin = 1, TbWin = 2, TbUnknown = 3 };

// What reading a path found.
struct TablebaseLoad {
    bool supported = false;            // built with the probing library
    int entries = 0;                   // directories named, empty entries left out
    int found = 0;                     // usable tables (WDL files that answered a probe)
    int largest = 0;                   // men of the largest usable table; 0 for none
    bool dtzForAll = false;            // a DTZ file answered beside every usable WDL file
    std::vector<std::string> missing;  // entries of the path that are no directory
};

struct TablebaseSettings {
    int probeDepth = 1;         // SyzygyProbeDepth
    bool fiftyMoveRule = true;  // Syzygy50MoveRule
    int probeLimit = 7;         // SyzygyProbeLimit
    int largest = 0;            // of the last path read
    bool dtzForAll = false;
    // min(probeLimit, largest): positions with more men are never probed;
    // 0 (the empty path) turns every probe off.
    int usableMen = 0;
};

// Read by every search thread; changed only through the functions below.
extern TablebaseSettings tablebaseSettings;

// The directories of a ':'-separated path, empty entries left out;
// "<empty>" and "" name none.
std::vector<std::string> pathEntries(const std::string& path);

// Reads the tables of the path and maps every one of them at once, from the
// calling thread, so that no probe of a search maps anything. Between
// searches only. An empty path (or one of missing directories only) turns
// the probes off and leaves the library alone.
TablebaseLoad setTablebasePath(const std::string& path);
void setProbeLimit(int men);
void setProbeDepth(int depth);
void setFiftyMoveRule(bool on);

// WDL of a position with no castling right, for the side to move, as the
// fifty-move rule option reads it: a position whose counter is 0.
TbResult probeWdl(const Board& board);

// The interior nodes' test, before probeWdl: few enough men (exactly the
// limit only with depth at least SyzygyProbeDepth), the fifty-move counter
// at 0 and no castling right left.
inline bool nodeMayProbe(const Board& board, int depth) {
    const TablebaseSettings& s = tablebaseSettings;
    if (s.usableMen == 0 || board.fiftyCounter != 0) return false;
    const int men = popCount(board.occupied());
    if (men > s.usableMen || (men == s.usableMen && depth < s.probeDepth)) return false;
    return !(board.castleRights[White] | board.castleRights[Black]);
}

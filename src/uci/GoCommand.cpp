// The go command: the limits of one search, read from the command line.

#include <algorithm>
#include <cstdint>

#include "main/Engine.h"
#include "smp/SearchThread.h"
#include "uci/StringUtil.h"
#include "uci/Uci.h"

// Puts back the values each go command starts from. goCommand assigns only the limits its line
// names, so a time left out counts as 0 and a line without a depth keeps 5.
void SearchLimits::reset() {
    wtime = winc = btime = binc = 0;
    depth = 5;
    movesToGo = 0;
    nodes = 0;
    searchMoves = "none";
    moveTime = 0;
    ponder = 0;
    infinite = 0;
}

namespace {
// Clamps rather than casts, so "go depth 99999999999" becomes 2147483647 instead of whatever the
// low 32 bits hold.
int32_t toInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

void UciInterpreter::goCommand() {
    Engine& e = engine();

    // A search that only stop could end is stopped; a search with a limit of
    // its own is waited for. Only then are the limits it reads replaced.
    if (e.awaitingStop.load() || e.awaitingPonderHit.load()) requestStop(e);
    waitForSearchEnd(e);

    SearchLimits& limits = e.limits;
    limits.reset();
    e.searchMode = ModeNone;
    // The first match decides the mode, so "go ponder wtime 60000" runs on the clock; pondering is
    // recorded separately below.
    if (containsText(line, "wtime")) {
        e.searchMode = ModeClock;
        limits.wtime = textToInt64(textBetween(line, "wtime ", " "));
        limits.winc = textToInt64(textBetween(line, "winc ", " "));
        limits.btime = textToInt64(textBetween(line, "btime ", " "));
        limits.binc = textToInt64(textAfter(line, "binc "));
    } else if (containsText(line, "go depth")) {
        e.searchMode = ModeDepth;
        limits.depth = toInt32(textToInt64(textAfter(line, "go depth ")));
    } else if (containsText(line, "go movetime")) {
        e.searchMode = ModeMoveTime;
        limits.moveTime = textToInt64(textAfter(line, "go movetime "));
    } else if (containsText(line, "go infinite")) {
        e.searchMode = ModeNoTimeLimit;
    } else if (containsText(line, "go ponder")) {
        e.searchMode = ModeNoTimeLimit;
    }
    if (containsText(line, "movestogo ")) limits.movesToGo = toInt32(textToInt64(textAfter(line, "movestogo ")));
    if (containsText(line, "searchmoves ")) limits.searchMoves = textAfter(line, "searchmoves ");
    if (containsText(line, "nodes ")) {
        // A node limit adds to a mode already chosen; "go nodes 5000" has none yet and gets
        // ModeNoTimeLimit.
        if (e.searchMode == ModeNone) e.searchMode = ModeNoTimeLimit;
        limits.nodes = textToInt64(textAfter(line, "nodes "));
    }
    limits.ponder = containsText(line, " ponder");
    limits.infinite = containsText(line, "infinite");

    const bool white = e.board.sideToMove == White;
    // Only the time and increment of the side to move are passed on, so the board must already
    // hold the position to search.
    e.clock = ClockInputs{e.searchMode,   limits.moveTime, white ? limits.wtime : limits.btime,
                          white ? limits.winc : limits.binc, limits.movesToGo, e.board.phase, e.moveOverheadMs};
    // Both flags are set before the search starts; the next go command reads them to choose
    // between stopping this search and waiting for it.
    e.awaitingStop.store(limits.infinite);
    e.awaitingPonderHit.store(limits.ponder);
    startSearch(e);
}

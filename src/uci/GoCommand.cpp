// The go command: the limits of one search, read from the command line.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "main/Engine.h"
#include "smp/ThreadPool.h"
#include "uci/Report.h"
#include "uci/StringUtil.h"
#include "uci/Uci.h"

void Engine::resolveClock(const Board& root) {
    const bool white = root.sideToMove == White;
    clock = ClockInputs{searchMode,  limits.moveTime, white ? limits.wtime : limits.btime,
                        white ? limits.winc : limits.binc, limits.movesToGo, root.phase, moveOverheadMs,
                        clockRules};
}

namespace {

int32_t toInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// What a go line says, each limit wherever it stands on the line; a limit
// named without a readable number reads as 0.
struct GoWords {
    std::optional<int64_t> wtime, btime, winc, binc, movesToGo, depth, moveTime, nodes, mate;
    bool infinite = false, ponder = false;
    std::vector<std::string_view> searchMoves;  // the words after searchmoves, as written
};

// The limits that take a number, by the word that names them.
constexpr std::pair<std::string_view, std::optional<int64_t> GoWords::*> numberedLimits[] = {
    {"wtime", &GoWords::wtime},       {"btime", &GoWords::btime},   {"winc", &GoWords::winc},
    {"binc", &GoWords::binc},         {"movestogo", &GoWords::movesToGo}, {"depth", &GoWords::depth},
    {"movetime", &GoWords::moveTime}, {"nodes", &GoWords::nodes},   {"mate", &GoWords::mate},
};

// A word that names a limit. A limit's number is the word after it, unless
// that word names a limit itself; searchmoves takes every word up to the
// next limit.
bool isLimitWord(std::string_view word) {
    return word == "searchmoves" || word == "ponder" || word == "infinite" ||
           std::any_of(std::begin(numberedLimits), std::end(numberedLimits),
                       [&](const auto& limit) { return limit.first == word; });
}

std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

GoWords readGoWords(std::string_view line) {
    const std::vector<std::string_view> words = wordsOf(line);
    GoWords go;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const bool valueFollows = i + 1 < words.size() && !isLimitWord(words[i + 1]);
        const auto numbered = std::find_if(std::begin(numberedLimits), std::end(numberedLimits),
                                           [&](const auto& limit) { return limit.first == word; });
        if (numbered != std::end(numberedLimits)) {
            go.*numbered->second = valueFollows ? textToInt64(words[++i]) : 0;
        } else if (word == "infinite") {
            go.infinite = true;
        } else if (word == "ponder") {
            go.ponder = true;
        } else if (word == "searchmoves") {
            while (i + 1 < words.size() && !isLimitWord(words[i + 1])) go.searchMoves.push_back(words[++i]);
        }
    }
    return go;
}

}  // namespace

void UciInterpreter::goCommand() {
    Engine& e = engine();

    // A search that only stop could end is stopped; a search with a limit of
    // its own is waited for. Only then are the limits it reads replaced.
    if (e.awaitingStop.load() || e.awaitingPonderHit.load()) requestStop(e);
    waitForSearchEnd(e);

    const GoWords go = readGoWords(line);
    SearchLimits& limits = e.limits;
    limits.reset();
    // The kind of search, first match winning; the clock of either side
    // counts only with White's time given.
    if (go.wtime) {
        e.searchMode = ModeClock;
        limits.wtime = *go.wtime;
        limits.winc = go.winc.value_or(0);
        limits.btime = go.btime.value_or(0);
        limits.binc = go.binc.value_or(0);
    } else if (go.depth) {
        e.searchMode = ModeDepth;
    } else if (go.moveTime) {
        e.searchMode = ModeMoveTime;
        limits.moveTime = *go.moveTime;
    } else if (go.infinite || go.ponder || go.nodes || go.mate) {
        e.searchMode = ModeNoTimeLimit;
    } else {
        e.searchMode = ModeNone;
    }
    // A depth also bounds a search on the clock or with a fixed time.
    if (go.depth) {
        limits.depth = toInt32(*go.depth);
        limits.depthGiven = 1;
    }
    limits.movesToGo = toInt32(go.movesToGo.value_or(0));
    // searchmoves: the legal moves of the position that a word names; a word
    // that names none (unknown, illegal, two moves glued together) adds nothing.
    if (!go.searchMoves.empty()) {
        limits.searchMovesGiven = 1;
        Move legal[MaxMoves];
        const int n = e.board.generateLegal(legal);
        for (int i = 0; i < n; ++i)
            if (std::find(go.searchMoves.begin(), go.searchMoves.end(), moveToText(legal[i])) != go.searchMoves.end())
                limits.searchMoves[limits.searchMoveCount++] = legal[i];
    }
    limits.nodes = go.nodes.value_or(0);
    limits.ponder = go.ponder;
    limits.infinite = go.infinite;
    // A mate search with no other limit searches until stop unless it
    // finds its mate.
    if (go.mate) limits.mate = std::max(toInt32(*go.mate), 0);
    // The strength limit's node budget bounds every kind of search, inside
    // any node limit given.
    if (e.limitStrength) {
        limits.limitStrength = true;
        limits.strength = strengthLevel(e.strengthElo);
        limits.nodes = limits.nodes > 0 ? std::min(limits.nodes, limits.strength.nodes) : limits.strength.nodes;
    }
    const bool mateAlone = go.mate && e.searchMode == ModeNoTimeLimit && !go.nodes && !go.ponder;

    e.resolveClock(e.board);
    showWinDrawLoss(e.showWinDrawLoss, e.board.phase);
    e.awaitingStop.store(limits.infinite || mateAlone);
    e.awaitingPonderHit.store(limits.ponder);
    startSearch(e);
}

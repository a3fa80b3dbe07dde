/*
 * Turns the numbers of a search into the text of UCI info and bestmove lines and writes them out.
 * The builders only return strings; the report functions for a search hand the result to writeLine
 * in a single call, so a report of several lines leaves as one block. The one piece of shared
 * state is an atomic holding the root's phase, set by showWinDrawLoss and read whenever a
 * variation's line is built. The functions at the end tell what loading tablebases or parameters
 * came to, one line per fact.
 */
#include "uci/Report.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "board/Board.h"
#include "eval/ParameterFile.h"
#include "tb/Tablebases.h"
#include "uci/Output.h"
#include "uci/StringUtil.h"
#include "uci/WinDrawLoss.h"

namespace {
// The root's phase while win/draw/loss figures are shown, else NoWinDrawLoss.
constexpr int NoWinDrawLoss = -1;
// One atomic holds both the switch and the phase, so a reader can't see the figures on with a
// phase left from another setting. Relaxed order suffices because no other data is published
// through it.
std::atomic<int> winDrawLossPhase{NoWinDrawLoss};
}  // namespace

// The clamp keeps a given phase from being mistaken for NoWinDrawLoss: a phase of -1 with the
// figures on is stored as 0 and does not turn them off.
void showWinDrawLoss(bool on, int rootPhase) {
    winDrawLossPhase.store(on ? std::clamp(rootPhase, 0, 32) : NoWinDrawLoss, std::memory_order_relaxed);
}

std::string scoreText(int score, int alpha, int beta) {
    // Appended, not joined with +: g++ 12 warns falsely of the joined form
    // under profile-guided inlining.
    const int64_t s = score;
    // The comparisons are strict, so a score of exactly 14700 is still "cp 14700". The tests that
    // follow must use the same threshold, or the word and the number would disagree.
    std::string text = s > ReportedMateThreshold || s < -ReportedMateThreshold ? "mate " : "cp ";
    // The distance in plies becomes moves. For the winning side MATE - 5 gives (5 + 1) / 2 = 3,
    // "mate 3"; for the losing side -MATE + 4 gives -4 / 2 = -2, "mate -2".
    if (s > ReportedMateThreshold)
        text += std::to_string((MATE + 1 - s) / 2);
    else if (s < -ReportedMateThreshold)
        text += std::to_string((-MATE - s) / 2);
    else
        text += std::to_string(s);
    // The window is compared with the raw score, not with the converted number of moves.
    if (score >= beta)
        text += " lowerbound";
    else if (score <= alpha)
        text += " upperbound";
    return text;
}

// The rate over the elapsed milliseconds; under one millisecond counts as one.
int64_t nodesPerSecond(int64_t nodes, int64_t timeMs) { return nodes * 1000 / std::max<int64_t>(timeMs, 1); }

// A random store misses a given bucket with chance 1 - 1/n, so the bucket is still empty after all
// of them with chance (1 - 1/n)^stores, computed here through exp and log. With 1000 buckets and
// 1000 stores that is about 0.368, and the result is 632.
int hashfullPermille(uint64_t buckets, uint64_t stores) {
    // Tested before the bucket count, so that a table of one bucket with nothing stored reads 0
    // and not 1000.
    if (stores == 0) return 0;
    // A single bucket is full after the first store (the formula would take log 0).
    if (buckets <= 1) return 1000;
    double n = double(buckets);
    double filled = 1000.0 * (1.0 - std::exp(double(stores) * std::log(1.0 - 1.0 / n)));
    return int(std::clamp(filled, 0.0, 1000.0));
}

namespace {

// " wdl W D L", or nothing while the figures are off.
std::string winDrawLossText(int score) {
    // Loaded once, so that the test and the conversion work on the same value even if the setting
    // changes in between.
    const int phase = winDrawLossPhase.load(std::memory_order_relaxed);
    if (phase == NoWinDrawLoss) return "";
    const WinDrawLoss wdl = winDrawLossOf(score, phase);
    return " wdl " + std::to_string(wdl.win) + ' ' + std::to_string(wdl.draw) + ' ' + std::to_string(wdl.loss);
}

// The counters every report of one moment shares.
struct Counters {
    std::string time, nodes, nps;
    std::string tbHits;  // " tbhits N", or nothing without tables

    // Only the sentinel leaves the field out; a count of 0 still gives " tbhits 0".
    Counters(int64_t timeMs, int64_t nodeCount, int64_t tablebaseHits)
        : time(std::to_string(timeMs)), nodes(std::to_string(nodeCount)),
          nps(std::to_string(nodesPerSecond(nodeCount, timeMs))),
          tbHits(tablebaseHits == NoTablebaseHits ? "" : " tbhits " + std::to_string(tablebaseHits)) {}
};

// "info depth 7[ multipv 2] score cp 35 time 2500 nodes 500000 nps 250000 pv e2e4 e7e5"
std::string pvLineText(const std::string& head, const PvLine& pv, int score, int alpha, int beta, const Counters& c) {
    // The head ends without a blank and each later part brings its own leading one, so the
    // optional parts can be empty without leaving a double blank.
    std::string text = head + " score " + scoreText(score, alpha, beta) + winDrawLossText(score) + " time " + c.time +
                       " nodes " + c.nodes + " nps " + c.nps + c.tbHits + " pv";
    // The count is limited before it is used as an index, and the loop also ends at the first
    // empty move, whatever the count says.
    int count = std::clamp(pv.count, 0, MaxPvMoves);
    for (int i = 0; i < count && !pv.moves[i].isNone(); ++i) text += ' ' + moveToText(pv.moves[i]);
    return text;
}

// Ends with a line break while nodesText starts with one, so the variation between them needs none
// at either end.
std::string seldepthText(int depth, int selDepth) {
    return "info depth " + std::to_string(depth) + " seldepth " + std::to_string(selDepth) + '\n';
}

std::string nodesText(const Counters& c, int hashfull) {
    return "\ninfo nodes " + c.nodes + " time " + c.time + " nps " + c.nps + c.tbHits + " hashfull " +
           std::to_string(hashfull);
}

}  // namespace

std::string iterationLines(const PvLine& pv, int score, int64_t timeMs, int hashfull, int depth, int selDepth,
                           int alpha, int beta, int64_t nodes, int64_t tbHits) {
    if (pv.moves[0].isNone()) return {};
    const Counters c(timeMs, nodes, tbHits);
    return seldepthText(depth, selDepth) + pvLineText("info depth " + std::to_string(depth), pv, score, alpha, beta, c) +
           nodesText(c, hashfull);
}

std::string multiPvLines(const ReportedLine* lines, int count, int64_t timeMs, int hashfull, int selDepth,
                         int64_t nodes, int64_t tbHits) {
    const Counters c(timeMs, nodes, tbHits);
    std::string text;
    // Counts the lines kept, not the index, so the numbering has no gaps: if lines[0] has no first
    // move, lines[1] becomes "multipv 1" and its depth heads the report.
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        const ReportedLine& line = lines[i];
        if (line.pv->moves[0].isNone()) continue;
        if (shown == 0) text = seldepthText(line.depth, selDepth);
        // The increment comes before the test below, which therefore puts a break before the
        // second and later lines only; the first follows the break that ends the seldepth line.
        const std::string head = "info depth " + std::to_string(line.depth) + " multipv " + std::to_string(++shown);
        if (shown > 1) text += '\n';
        text += pvLineText(head, *line.pv, line.score, line.alpha, line.beta, c);
    }
    return shown ? text + nodesText(c, hashfull) : std::string();
}

std::string currentMoveLine(const Move& move, int moveNumber) {
    return "info currmove " + moveToText(move) + " currmovenumber " + std::to_string(moveNumber);
}

// The protocol expects a bestmove line in answer to a go, so a position without a move still gets
// one; the ponder move is then ignored.
std::string bestMoveLine(const Move& best, const Move& ponder) {
    if (best.isNone()) return "bestmove (none)";
    std::string text = "bestmove " + moveToText(best);
    if (!ponder.isNone()) text += " ponder " + moveToText(ponder);
    return text;
}

// A report goes out in one write, so no other line can split it.
void reportIteration(const PvLine& pv, int score, int64_t timeMs, int hashfull, int depth, int selDepth, int alpha,
                     int beta, int64_t nodes, int64_t tbHits) {
    std::string text = iterationLines(pv, score, timeMs, hashfull, depth, selDepth, alpha, beta, nodes, tbHits);
    // writeLine adds a line end even to an empty text, so an empty report is held back here.
    if (!text.empty()) writeLine(text);
}

void reportLines(const ReportedLine* lines, int count, int64_t timeMs, int hashfull, int selDepth, int64_t nodes,
                 int64_t tbHits) {
    std::string text = multiPvLines(lines, count, timeMs, hashfull, selDepth, nodes, tbHits);
    if (!text.empty()) writeLine(text);
}

void reportCurrentMove(const Move& move, int moveNumber) { writeLine(currentMoveLine(move, moveNumber)); }

void reportBestMove(const Move& best, const Move& ponder) { writeLine(bestMoveLine(best, ponder)); }

// Missing directories are named before the test for library support, so a mistyped path shows up
// even in a build that can't probe. The entries are input text and pass through printable before
// they are echoed.
void reportTablebaseLoad(const TablebaseLoad& load) {
    if (load.entries == 0) return;
    for (const std::string& missing : load.missing)
        writeLine("info string SyzygyPath: no directory '" + printable(missing) + "', left out");
    if (!load.supported) {
        writeLine("info string No tablebase support: this engine was built without the Fathom library");
        return;
    }
    writeLine("info string Found " + std::to_string(load.found) + " tablebases (up to " + std::to_string(load.largest) +
              " men)" + (load.found > 0 && !load.dtzForAll ? ", some without DTZ files" : ""));
}

// The detail is worded by outcome; for a loaded file an empty one means that no parameter was
// given only in part.
void reportParameterLoad(const ParameterLoad& load) {
    switch (load.outcome) {
        case ParameterLoad::Refused:
            writeLine("info string Parameters file rejected, nothing changed: " + load.detail);
            break;
        case ParameterLoad::Unreadable:
            writeLine("info Unable to open file: " + load.detail);
            break;
        case ParameterLoad::Loaded:
            if (!load.detail.empty())
                writeLine("info string Incomplete parameters keep their other values: " + load.detail);
            writeLine("info Loaded parameters.");
            break;
    }
}

bool loadAndReportParameters(const std::string& path) {
    const ParameterLoad load = loadParameters(path);
    reportParameterLoad(load);
    return load.loaded();
}

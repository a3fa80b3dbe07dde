#pragma once
// The text of the search reports: the info lines of an iteration, the
// currmove line and the bestmove line. The search supplies the numbers; the
// caller decides whether to report at all (the benchmark stays silent).

#include <cstdint>
#include <string>

#include "board/Types.h"
#include "search/PvLine.h"

struct ParameterLoad;
struct TablebaseLoad;

// Mate scores are reported in moves beyond this magnitude.
constexpr int ReportedMateThreshold = 14700;

// "cp 35", "mate 3", "mate -2", with " lowerbound" at or above beta and
// " upperbound" at or below alpha.
std::string scoreText(int score, int alpha, int beta);

// Whether the score of every info line is followed by "wdl W D L", the
// expected wins, draws and losses per mille, judged at the game phase of the
// root. Set by the interpreter before each search, read as the lines are made.
void showWinDrawLoss(bool on, int rootPhase);

// Whole seconds only; under a second and a bit the node count itself.
int64_t nodesPerSecond(int64_t nodes, int64_t timeMs);

// Expected permille of the buckets written by `stores` random stores.
int hashfullPermille(uint64_t buckets, uint64_t stores);

// The three info lines of one iteration, separated by line ends (none after
// the last); empty when the principal variation has no first move.
// The tablebase hits of a search that reads no tables: "tbhits" is left out.
constexpr int64_t NoTablebaseHits = -1;

std::string iterationLines(const PvLine& pv, int score, int64_t timeMs, int hashfull, int depth, int selDepth,
                           int alpha, int beta, int64_t nodes, int64_t tbHits = NoTablebaseHits);

// One principal variation of a search for several best moves, with the
// depth and the window it was found at.
struct ReportedLine {
    const PvLine* pv;
    int score;
    int depth;
    int alpha;
    int beta;
};

// The report of a search for several best moves: the seldepth line at the
// first line's depth, then one line per principal variation numbered
// "multipv 1", "multipv 2", ... in the order given, each at its own depth,
// then the nodes line. Lines without a first move are left out; empty when
// none has one.
std::string multiPvLines(const ReportedLine* lines, int count, int64_t timeMs, int hashfull, int selDepth,
                         int64_t nodes, int64_t tbHits = NoTablebaseHits);
std::string currentMoveLine(const Move& move, int moveNumber);
std::string bestMoveLine(const Move& best, const Move& ponder);

void reportIteration(const PvLine& pv, int score, int64_t timeMs, int hashfull, int depth, int selDepth, int alpha,
                     int beta, int64_t nodes, int64_t tbHits = NoTablebaseHits);
void reportLines(const ReportedLine* lines, int count, int64_t timeMs, int hashfull, int selDepth, int64_t nodes,
                 int64_t tbHits = NoTablebaseHits);
void reportCurrentMove(const Move& move, int moveNumber);
void reportBestMove(const Move& best, const Move& ponder);

// Writes what reading SyzygyPath found: the entries that are no directory,
// then "Found N tablebases (up to K men)", or that this build has no
// tablebase support; nothing for an empty path.
void reportTablebaseLoad(const TablebaseLoad& load);

// Writes what loading a parameters file came to: a refused or unreadable
// file in one line; a loaded one in one line, after a line naming the
// parameters it gave only in part.
void reportParameterLoad(const ParameterLoad& load);
// loadParameters with its outcome reported; true when the parameters were replaced.
bool loadAndReportParameters(const std::string& path);

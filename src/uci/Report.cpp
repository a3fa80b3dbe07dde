#include "uci/Report.h"

#include <algorithm>
#include <cmath>

#include "board/Board.h"
#include "uci/Output.h"

std::string scoreText(int score, int alpha, int beta) {
    std::string text;
    int64_t s = score;
    if (s > ReportedMateThreshold)
        text = "mate " + std::to_string((MATE + 1 - s) / 2);
    else if (s < -ReportedMateThreshold)
        text = "mate " + std::to_string((-MATE - s) / 2);
    else
        text = "cp " + std::to_string(s);
    if (score >= beta)
        text += " lowerbound";
    else if (score <= alpha)
        text += " upperbound";
    return text;
}

int64_t nodesPerSecond(int64_t nodes, int64_t timeMs) { return timeMs > 1000 ? nodes / (timeMs / 1000) : nodes; }

int hashfullPermille(uint64_t buckets, uint64_t stores) {
    if (stores == 0) return 0;
    // A single bucket is full after the first store (the formula would take log 0).
    if (buckets <= 1) return 1000;
    double n = double(buckets);
    double filled = 1000.0 * (1.0 - std::exp(double(stores) * std::log(1.0 - 1.0 / n)));
    return int(std::clamp(filled, 0.0, 1000.0));
}

std::string iterationLines(const PvLine& pv, int score, int64_t timeMs, int hashfull, int depth, int selDepth,
                           int alpha, int beta, int64_t nodes) {
    if (pv.moves[0].isNone()) return {};
    const std::string depthText = "info depth " + std::to_string(depth);
    const std::string timeText = std::to_string(timeMs);
    const std::string nodesText = std::to_string(nodes);
    const std::string npsText = std::to_string(nodesPerSecond(nodes, timeMs));

    std::string text = depthText + " seldepth " + std::to_string(selDepth) + '\n';
    text += depthText + " score " + scoreText(score, alpha, beta) + " time " + timeText + " nodes " + nodesText +
            " nps " + npsText + " pv";
    int count = std::clamp(pv.count, 0, MaxPvMoves);
    for (int i = 0; i < count && !pv.moves[i].isNone(); ++i) text += ' ' + moveToText(pv.moves[i]);
    text += "\ninfo nodes " + nodesText + " time " + timeText + " nps " + npsText + " hashfull " +
            std::to_string(hashfull);
    return text;
}

std::string currentMoveLine(const Move& move, int moveNumber) {
    return "info currmove " + moveToText(move) + " currmovenumber " + std::to_string(moveNumber);
}

std::string bestMoveLine(const Move& best, const Move& ponder) {
    if (best.isNone()) return "bestmove (none)";
    std::string text = "bestmove " + moveToText(best);
    if (!ponder.isNone()) text += " ponder " + moveToText(ponder);
    return text;
}

// The three lines go out in one write, so no other line can split them.
void reportIteration(const PvLine& pv, int score, int64_t timeMs, int hashfull, int depth, int selDepth, int alpha,
                     int beta, int64_t nodes) {
    std::string text = iterationLines(pv, score, timeMs, hashfull, depth, selDepth, alpha, beta, nodes);
    if (!text.empty()) writeLine(text);
}

void reportCurrentMove(const Move& move, int moveNumber) { writeLine(currentMoveLine(move, moveNumber)); }

void reportBestMove(const Move& best, const Move& ponder) { writeLine(bestMoveLine(best, ponder)); }

#include "search/RootSearch.h"

#include <algorithm>
#include <cstdlib>

#include "board/Attacks.h"
#include "board/Board.h"
#include "board/MoveGen.h"
#include "main/Engine.h"
#include "search/MovePicker.h"
#include "search/PvLine.h"
#include "search/Search.h"
#include "search/SearchTables.h"
#include "search/StaticExchange.h"
#include "smp/SearchThread.h"
#include "uci/Report.h"
#include "uci/StringUtil.h"

namespace {

constexpr int EasyMoveMargin = 400;
constexpr int AspirationMinDepth = 6;
constexpr int AspirationMinWidth = 10;
constexpr int AspirationExtra = 5;
constexpr int AspirationGrowthPercent = 130;
constexpr int CurrentMoveReportAfterMs = 1500;
constexpr int DrawnIterationsToStop = 24;
constexpr int EasyMoveNodePercent = 85;
constexpr int SoftStopPercent = 70;

bool sameSquares(const Move& a, const Move& b) { return a.from == b.from && a.to == b.to; }

// The root's legal moves in generation order, restricted to searchmoves.
void prepareRootMoves(SearchThread& t, Board& board) {
    MoveIterator& list = t.rootMoves;
    Move generated[MaxMoves];
    const Colour us = board.sideToMove;
    const int n = generateAll(board, generated, us);
    const std::string& only = t.engine->limits.searchMoves;
    list.len = list.count = list.mark = 0;
    list.stage = StageTableMove;
    for (int i = 0; i < n; ++i) {
        UndoRecord undo;
        board.makeMove(generated[i], undo);
        const bool legal = !board.isSquareAttacked(us, board.kingSquare[us]);
        board.unmakeMove(undo);
        if (legal && (only == "none" || containsText(only, moveToText(generated[i]))))
            list.moves[list.len++] = generated[i];
    }

    // First scores from a quiescence search of each move.
    for (uint64_t i = 0; i < list.len; ++i) {
        Move& m = list.moves[i];
        UndoRecord undo;
        board.makeMove(m, undo);
        board.updateInCheck(us ^ 1);
        SearchNode q{0, m, 0, -MATE, MATE, 0, 0, Pv, nullptr};
        m.score = -quiescenceSearch(t, board, q);
        board.unmakeMove(undo);
        if (m.kind == KindUnscored) {
            if (board.isCapture(m))
                m.kind = fullExchange(board, m) >= 0 ? KindGoodCapture : KindLosingCapture;
            else
                m.kind = KindQuiet;
        }
    }
    sortByScore(list);
}

// What a report line says about one root search.
struct RootResult {
    PvLine pv;
    int score = 0;
    int depth = 0;
    int alpha = -MATE;
    int beta = MATE;
};

void reportLine(SearchThread& t, const RootResult& r) {
    if (!t.verbose) return;
    TranspositionTable& table = t.engine->table();
    reportIteration(r.pv, r.score, nowMs() - t.startTime.load(), hashfullPermille(table.bucketCount, table.stores()),
                    r.depth, t.selDepth, r.alpha, r.beta, t.nodes.load());
}

// In infinite and ponder mode no bestmove may come before stop (or the
// ponder hit), however early the iterations end.
void awaitReleaseOfAnswer(SearchThread& t) {
    Engine& e = *t.engine;
    if (t.threadIndex != 0) return;
    while (!e.stopRequested.load() && !e.quitRequested.load() &&
           (e.awaitingStop.load() || e.awaitingPonderHit.load())) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

void extendTimeBudget(SearchThread& t, int d) {
    const int64_t start = t.startTime.load();
    const int64_t elapsed = nowMs() - start;
    auto budget = extendedTimeBudget(t.engine->clock, elapsed, t.timeBudget.load(), t.bestMoveChanges[d],
                                     t.bestMoveChanges[d - 1]);
    if (!budget) return;
    t.timeBudget.store(*budget);
    t.deadline.store(timeAfter(start, *budget));
}

}  // namespace

void runSearch(SearchThread& t, Board& board) {
    // The clock runs from go: a ponder hit may already have counted from it.
    const int64_t start = t.startTime.load() ? t.startTime.load() : nowMs();
    t.resetForSearch();
    t.startTime.store(start);
    t.deadline.store(timeAfter(start, t.timeBudget.load()));
    t.rootScore = iterativeDeepening(t, board);
    t.elapsed = nowMs() - t.startTime.load();
}

int iterativeDeepening(SearchThread& t, Board& board) {
    const Colour us = board.sideToMove;
    board.updateInCheck(us);
    SearchNode& root = t.rootNode;
    root = SearchNode{0, noneMove, 0, -MATE, MATE, 0, 0, Root, nullptr};
    RootResult completed;  // the last root search that was not stopped; its move is the best so far
    completed.pv.clear();

    prepareRootMoves(t, board);
    MoveIterator& moves = t.rootMoves;
    Move easy = moves.len >= 2 && moves.moves[0].score - moves.moves[1].score > EasyMoveMargin ? moves.moves[0] : noneMove;
    t.pv.clear();

    int alpha = -MATE, beta = MATE;
    int lastDepth = 0;
    const int maxDepth = std::min(t.maxDepth, MaxIterationDepth);
    for (int d = 1; d <= maxDepth; ++d) {
        lastDepth = d;
        t.selDepth = 0;
        t.bestMoveChanges[d] = 0;
        root.depth = d;
        root.ply = 0;

        // Aspiration window around the last scores, widened on each failure
        alpha = -MATE;
        beta = MATE;
        int w = 0;
        if (d >= AspirationMinDepth) {
            const int s1 = t.iterationScore[d - 1], s2 = t.iterationScore[d - 2], s3 = t.iterationScore[d - 3];
            const int delta = std::abs(s1 - s2) * 80 / 100 + std::abs(s2 - s3) / 5;
            w = std::max(delta, AspirationMinWidth) + AspirationExtra;
            alpha = std::max(s1 - w, -MATE);
            beta = std::min(s1 + w, MATE);
        }
        int score;
        while (true) {
            root.alpha = alpha;
            root.beta = beta;
            score = rootSearch(t, board, root, t.pv);
            const bool stopped = shouldStop(t, root);
            t.iterationScore[d] = score;
            storePv(t, board, t.pv);
            if (!stopped) {
                completed = RootResult{t.pv, score, d, alpha, beta};
                t.firstIterationDone.store(true, std::memory_order_relaxed);
                reportLine(t, completed);
            }
            if ((alpha == -MATE && beta == MATE) || (alpha < score && score < beta) || d < AspirationMinDepth ||
                stopped)
                break;
            alpha = std::max(alpha - w, -MATE);
            beta = std::min(beta + w, MATE);
            w = std::max(w * AspirationGrowthPercent / 100, AspirationMinWidth);
        }
        const Move& best = completed.pv.moves[0];
        const int64_t now = nowMs();
        if (shouldStop(t, root) && d > 1) break;
        if (t.fixedDepth.load() || t.noTimeLimit.load()) continue;

        // The stop rules between iterations
        if (d > 5 && std::abs(t.iterationScore[d]) > MateScoreThreshold &&
            std::abs(t.iterationScore[d - 1]) > MateScoreThreshold &&
            std::abs(t.iterationScore[d - 2]) > MateScoreThreshold)
            break;
        if (score == 0) {
            int same = 0;
            for (int i = d - 1; i >= 1 && t.iterationScore[i] == score; --i) ++same;
            if (same > DrawnIterationsToStop) break;
        }
        const int64_t elapsed = now - t.startTime.load();
        if (d > 1) {
            if (!sameSquares(best, easy)) easy = noneMove;
            if (d > 5 && moves.len == 1) break;
            if (d > 7 && !easy.isNone() && sameSquares(easy, best) &&
                t.rootMoveNodes[0] >= t.nodes.load() * EasyMoveNodePercent / 100 && elapsed > t.timeBudget.load() / 2)
                break;
        }
        if (d >= 7 && d <= 39 && t.bestMoveChanges[d] > 0) extendTimeBudget(t, d);
        if (elapsed > int64_t(__int128(t.timeBudget.load()) * SoftStopPercent / 100)) break;
    }

    // The answer is the last completed root search's move. The final report
    // shows that search's line, or the stopped search's line when it is led
    // by the same move, so that the last PV always starts with the bestmove.
    // The stopped search's wider window is the one reported: a fail-high move
    // kept while its re-search was stopped then reads as an exact line, which
    // is what tournament managers compare bestmove with.
    RootResult final = completed;
    if (!completed.pv.moves[0].isNone()) {
        if (sameSquares(t.pv.moves[0], completed.pv.moves[0]))
            final = RootResult{t.pv, t.pv.moves[0].score, lastDepth, alpha, beta};
    } else if (!t.pv.moves[0].isNone()) {
        // Stopped in the first iteration after at least one move was searched.
        final = RootResult{t.pv, t.pv.moves[0].score, 1, -MATE, MATE};
    } else if (moves.len > 0) {
        // Stopped before any root move was searched: the best by the first scores.
        final.pv.clear();
        final.pv.moves[0] = moves.moves[0];
        final.pv.count = 1;
        final.score = moves.moves[0].score;
        final.depth = 1;
    }
    reportLine(t, final);
    awaitReleaseOfAnswer(t);
    if (t.verbose) reportBestMove(final.pv.moves[0], final.pv.moves[1]);
    return final.score;
}

int rootSearch(SearchThread& t, Board& board, SearchNode& rootNode, PvLine& pv) {
    MoveIterator& moves = t.rootMoves;
    int alpha = rootNode.alpha;
    const int beta = rootNode.beta;
    const int d = rootNode.depth;
    const bool inCheck = board.inCheck;
    const Colour us = board.sideToMove;

    sortByValueThenScore(moves, t.rootMoveNodes);
    int moveCount = 0;
    for (uint64_t i = 0; i < moves.len && !shouldStop(t, rootNode); ++i) {
        ++moveCount;
        const int64_t nodesBefore = t.nodes.load();
        const Move m = moves.moves[i];
        moves.moves[i].score = -MATE;
        t.pollMask.store(t.timeBudget.load() > 1000 ? 4095 : 255);

        UndoRecord undo;
        board.makeMove(m, undo);
        const bool givesCheck = board.updateInCheck(us ^ 1);
        const bool passedPush =
            pieceTypeOf[undo.movingPiece] == Pawn && !(forwardSpan[us][m.to] & board.pieces(us ^ 1, Pawn));
        const int newDepth = d - 1 + (inCheck ? 1 : 0);
        auto child = [&](int a, int b, int depth, int type) {
            return SearchNode{1, m, 0, a, b, depth, 1, type, nullptr};
        };

        int v;
        if (moveCount == 1) {
            SearchNode c = child(-beta, -alpha, newDepth, Pv);
            v = -pvSearch(t, board, c);
        } else {
            const int R = !inCheck && !passedPush && !givesCheck && moveCount >= 3 && !m.promotes() && d >= 4 &&
                                  m.kind == KindQuiet
                              ? pvReduction[std::min(d, 80)][std::min(moveCount, 63)]
                              : 0;
            SearchNode c = child(-alpha - 1, -alpha, newDepth - R, NonPv);
            v = -zeroWindowSearch(t, board, c);
            if (v > alpha) {
                if (R >= 3) {
                    c = child(-alpha - 1, -alpha, newDepth - 1, NonPv);
                    v = -zeroWindowSearch(t, board, c);
                    if (v >= beta) {
                        c = child(-alpha - 1, -alpha, newDepth, NonPv);
                        v = -zeroWindowSearch(t, board, c);
                    }
                } else if (R >= 1) {
                    c = child(-alpha - 1, -alpha, newDepth, NonPv);
                    v = -zeroWindowSearch(t, board, c);
                }
                if (v > alpha) {
                    c = child(-beta, -alpha, newDepth, Pv);
                    v = -pvSearch(t, board, c);
                }
            }
        }
        board.unmakeMove(undo);
        if (shouldStop(t, rootNode)) return 0;
        t.addNode();
        t.rootMoveNodes[i] += t.nodes.load() - nodesBefore;

        if (v >= beta) {
            moves.moves[i].score = v;
            pv.moves[0] = m;
            pv.moves[0].score = v;
            extractPv(t, board, pv);
            sortByValueThenScore(moves, t.rootMoveNodes);
            return v;
        }
        if (v > alpha || moveCount == 1) {
            moves.moves[i].score = v;
            pv.moves[0] = m;
            pv.moves[0].score = v;
            extractPv(t, board, pv);
            t.bestMoveChanges[d] += 1;
            alpha = v;
        }
        if (t.verbose && nowMs() - t.startTime.load() > CurrentMoveReportAfterMs) reportCurrentMove(m, moveCount);
    }
    sortByValueThenScore(moves, t.rootMoveNodes);
    if (moveCount == 0) return inCheck ? -MATE : 0;
    return alpha;
}

void extractPv(SearchThread& t, Board& board, PvLine& pv) {
    if (pv.moves[0].isNone()) return;
    TranspositionTable& table = t.engine->table();
    UndoRecord undo[MaxPvMoves];
    int made = 0;
    board.makeMove(pv.moves[0], undo[made++]);
    pv.count = 1;
    int i = 1;
    for (; i < MaxPvMoves - 1; ++i) {
        TTEntry entry;
        // The line ends where the game would be drawn: a repetition (the
        // game's earlier positions count), the fifty-move rule, bare kings.
        if (board.isDraw()) break;
        if (!table.probe(board.key, i, entry)) break;
        Move m = entry.move();
        board.updateInCheck(board.sideToMove);
        if (m.isNone() || !board.isValidMove(m)) break;
        pv.moves[i] = m;
        pv.count = i + 1;
        board.makeMove(m, undo[made++]);
    }
    if (i < MaxPvMoves) pv.moves[i] = noneMove;
    while (made > 0) board.unmakeMove(undo[--made]);
}

void storePv(SearchThread& t, Board& board, PvLine& pv) {
    if (pv.moves[0].isNone()) return;
    board.updateInCheck(board.sideToMove);
    if (!board.isValidMove(pv.moves[0])) return;
    TranspositionTable& table = t.engine->table();
    UndoRecord undo[MaxPvMoves];
    int made = 0;
    for (int i = 0; i < MaxPvMoves && !pv.moves[i].isNone(); ++i) {
        board.updateInCheck(board.sideToMove);
        if (!board.isValidMove(pv.moves[i])) break;
        TTEntry entry;
        if (!table.probe(board.key, i, entry) || !sameSquares(entry.move(), pv.moves[i])) {
            const int value = board.inCheck ? NoEval : t.evaluator.evaluate(board, -MATE, MATE);
            Move m = pv.moves[i];
            table.store(board.key, value, value, EvalValid, m, 0, i);
        }
        board.makeMove(pv.moves[i], undo[made++]);
    }
    while (made > 0) board.unmakeMove(undo[--made]);
}

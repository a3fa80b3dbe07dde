#include "search/RootSearch.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "board/Board.h"
#include "search/MoveLoop.h"
#include "search/MovePicker.h"
#include "search/PvLine.h"
#include "search/Search.h"
#include "search/SearchConstants.h"
#include "search/SharedSearch.h"
#include "search/StaticExchange.h"
#include "search/Strength.h"
#include "smp/SearchThread.h"
#include "tb/RootRanking.h"
#include "tb/Tablebases.h"
#include "uci/Report.h"

namespace {

bool sameSquares(const Move& a, const Move& b) { return a.from == b.from && a.to == b.to; }
bool sameMove(const Move& a, const Move& b) { return sameSquares(a, b) && a.promotion == b.promotion; }

// Orders the root moves from `first` on by score, then by the nodes spent on
// them. The moves in front of `first`, the lines already found, keep their
// places: for the sort they score above any search value.
void sortRootMoves(SearchThread& t, uint64_t first) {
    MoveIterator& list = t.rootMoves;
    int32_t kept[MaxMultiPv];
    for (uint64_t i = 0; i < first; ++i) {
        kept[i] = list.moves[i].score;
        list.moves[i].score = MATE + 1 + int32_t(first - i);
    }
    sortByValueThenScore(list, t.rootMoveNodes);
    for (uint64_t i = 0; i < first; ++i) list.moves[i].score = kept[i];
}

// The root's legal moves in generation order, restricted to the moves of
// the tables' best rank when they hold the root (all of them, for an
// analyst's several lines) and to searchmoves. The best rank is the best
// result and, within it, the shortest way to the next capture or pawn move
// of a win (the longest of a loss): a search that may choose among all
// winning moves can play them for ever and be drawn by the fifty-move rule.
// When searchmoves names only moves that the tables leave out, it is taken
// over all legal moves.
void prepareRootMoves(SearchThread& t, Board& board) {
    MoveIterator& list = t.rootMoves;
    Move legal[MaxMoves];
    const Colour us = board.sideToMove;
    const int n = board.generateLegal(legal);
    const SearchLimits& limits = t.shared->limits;
    TablebaseRoot& tables = t.tablebaseRoot;
    rankRootMoves(board, legal, n, tables);
    const bool keepAll = !tables.inTables || t.shared->multiPv > 1;
    auto fill = [&](bool byTables) {
        list.len = list.count = list.mark = 0;
        list.stage = StageTableMove;
        for (int i = 0; i < n; ++i) {
            const bool kept = !byTables || tables.ranks[i] == tables.bestRank;
            if (kept && limits.allowsAtRoot(legal[i])) list.moves[list.len++] = legal[i];
        }
    };
    fill(!keepAll);
    if (list.len == 0 && !keepAll) fill(false);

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
    // Then the tables' order, best result first and the shortest win among
    // wins, equal ranks keeping the order of their first scores
    if (!tables.inTables) return;
    for (uint64_t i = 1; i < list.len; ++i) {
        const Move m = list.moves[i];
        const int rank = tables.rankOf(m);
        uint64_t j = i;
        for (; j > 0 && tables.rankOf(list.moves[j - 1]) < rank; --j) list.moves[j] = list.moves[j - 1];
        list.moves[j] = m;
    }
}

// A root move's value: the tables' result for it when they hold the root,
// unless the search has found a mate.
int valueOfRootMove(const SearchThread& t, const Move& m, int searched) {
    if (!t.tablebaseRoot.inTables || std::abs(searched) >= MateBound) return searched;
    const TbResult result = t.tablebaseRoot.resultOf(m);
    return result == TbUnknown ? searched : tablebaseValue(result, 1);
}

}  // namespace

// What a report line says about one root search.
struct RootResult {
    PvLine pv;
    int score = 0;
    int depth = 0;
    int alpha = -MATE;
    int beta = MATE;
};

// Only an engine's main search thread searches the root, one search at a
// time, so that thread's record of the lines serves. It is large, so only
// the main SearchThread of an engine has one (a tool may run several
// engines side by side, each on its own thread).
struct RootLines {
    int count = 0;     // min(MultiPV, root moves)
    int searched = 0;  // lines of `searching` searched, line 1 included; 0 before line 1 first settles
    int shownCount = 0;
    RootResult searching[MaxMultiPv];  // the lines of the last iteration whose line 1 settled, best first
    RootResult shown[MaxMultiPv];      // the lines of the last iteration that searched them all
};

void RootLinesDeleter::operator()(RootLines* lines) const { delete lines; }

RootLinesRecord makeRootLines() { return RootLinesRecord(new RootLines); }

namespace {

int hashfullNow(SearchThread& t) {
    TranspositionTable& table = t.shared->table();
    return hashfullPermille(table.bucketCount, table.stores());
}

// Shown only while tables are read: the root's probes and every thread's.
int64_t tablebaseHitsShown(SearchThread& t) {
    if (tablebaseSettings.usableMen == 0) return NoTablebaseHits;
    const int64_t rootProbes = t.tablebaseRoot.inTables ? t.tablebaseRoot.count : 0;
    return t.shared->tablebaseHits.load(std::memory_order_relaxed) + rootProbes;
}

void reportLine(SearchThread& t, const RootResult& r) {
    if (!t.verbose) return;
    reportIteration(r.pv, r.score, nowMs() - t.startTime.load(), hashfullNow(t), r.depth, t.selDepth, r.alpha, r.beta,
                    t.nodes.load(), tablebaseHitsShown(t));
}

// The search for several best moves (MultiPV above 1).
//
// Each iteration searches line 1 first, exactly as the search for one move
// does, in its aspiration window, re-searched until its value falls inside
// the window. Only then are lines 2 to k searched, line i over the root
// moves the lines above it leave, each with the full window: its value is
// exact at once and no line below the first has a window to fail. A line
// may still come out above the ones before it: a move that line 1's search
// reduced and saw fail low is searched at full depth when it leads a line of
// its own. The lines searched are kept best first, and a line that comes out
// above line 1 takes its place as the move to play, as a new best move in
// line 1's own search would (it counts as a change of the best move).
//
// An iteration stopped in line i has lines 1 to i-1 at its own depth. The
// last report fills up with the lines of the iterations before, leaving out
// the moves already shown: the lines stay distinct, and line 1 is the move
// played.
//
// The stop rules that judge the best line hold as for one move, on line 1: a
// mate found, drawn iterations, the soft stop and the longer budget for a
// best move that changes (changes within lines 2 to k do not count). The
// single legal move and the easy move, which judge that the other moves do
// not matter, stop a search for one move only: with more the other moves are
// what was asked for. A node limit applies only once the first iteration
// has all its lines, so that every search shows them.

ReportedLine reportedLine(const RootResult& r) { return {&r.pv, r.score, r.depth, r.alpha, r.beta}; }

void reportMultiPv(SearchThread& t, const ReportedLine* lines, int count) {
    if (!t.verbose) return;
    reportLines(lines, count, nowMs() - t.startTime.load(), hashfullNow(t), t.selDepth, t.nodes.load(),
                tablebaseHitsShown(t));
}

// Lines 2 and on of iteration d, once `best`, its line 1, has settled. The
// lines searched are kept best first, and `best` is the first of them.
void searchOtherLines(SearchThread& t, Board& board, RootResult& best, int d) {
    RootLines& lines = *t.rootLines;
    SearchNode& root = t.rootNode;
    lines.searching[0] = best;
    lines.searched = 1;
    for (int i = 1; i < lines.count; ++i) {
        RootResult& line = lines.searching[i];
        line.pv.clear();
        root.alpha = -MATE;
        root.beta = MATE;
        const int score = rootSearch(t, board, root, line.pv, i);
        if (shouldStop(t, root)) return;
        line.score = score;
        line.depth = d;
        line.alpha = -MATE;
        line.beta = MATE;
        lines.searched = i + 1;

        for (int j = i; j > 0 && lines.searching[j].score > lines.searching[j - 1].score; --j)
            std::swap(lines.searching[j], lines.searching[j - 1]);
        if (!sameMove(lines.searching[0].pv.moves[0], best.pv.moves[0])) {
            t.bestMoveChanges[d] += 1;
            best = lines.searching[0];
            t.pv = best.pv;
            t.iterationScore[d] = best.score;
            storePv(t, board, t.pv);
        }
    }
    std::copy(lines.searching, lines.searching + lines.count, lines.shown);
    lines.shownCount = lines.count;
    t.firstIterationDone.store(true, std::memory_order_relaxed);

    ReportedLine shown[MaxMultiPv];
    for (int i = 0; i < lines.count; ++i) shown[i] = reportedLine(lines.shown[i]);
    reportMultiPv(t, shown, lines.count);
}

// In infinite and ponder mode no bestmove may come before stop (or the
// ponder hit), however early the iterations end.
void awaitReleaseOfAnswer(SearchThread& t) {
    SharedSearch& e = *t.shared;
    if (t.threadIndex != 0) return;
    while (!e.stopRequested.load() && !e.quitRequested.load() &&
           (e.awaitingStop.load() || e.awaitingPonderHit.load())) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// go mate N: a mate in N moves or fewer, found by a completed iteration,
// ends the search, and its answer need not wait for stop unless the go was
// infinite too.
bool foundAskedMate(SearchThread& t, const RootResult& completed) {
    const int32_t moves = t.shared->limits.mate;
    if (moves <= 0 || completed.pv.moves[0].isNone()) return false;
    if (completed.score < MATE - (2 * int64_t(moves) - 1)) return false;
    if (!t.shared->limits.infinite) t.shared->awaitingStop.store(false);
    return true;
}

// After iteration d: more time while the best move keeps changing.
void extendTimeBudget(SearchThread& t, int d) {
    if (d < BudgetExtensionFirstDepth || d > BudgetExtensionLastDepth || t.bestMoveChanges[d] == 0) return;
    const int64_t start = t.startTime.load();
    const int64_t elapsed = nowMs() - start;
    auto budget = extendedTimeBudget(t.shared->clock, elapsed, t.timeBudget.load(), t.bestMoveChanges[d],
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
    t.shared->tablebaseHits.store(0, std::memory_order_relaxed);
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
    const SearchLimits& limits = t.shared->limits;
    const int wanted = limits.limitStrength ? std::max(t.shared->multiPv, limits.strength.lines) : t.shared->multiPv;
    const bool multiPv = wanted > 1;
    RootLines& lines = *t.rootLines;
    lines.count = int(std::min(uint64_t(std::clamp(wanted, 1, MaxMultiPv)), moves.len));
    lines.searched = lines.shownCount = 0;
    Move easy = !multiPv && moves.len >= 2 && moves.moves[0].score - moves.moves[1].score > EasyMoveMargin
                    ? moves.moves[0]
                    : noneMove;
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
            const int delta = std::abs(s1 - s2) * AspirationLastStepPercent / 100 + std::abs(s2 - s3) / AspirationStepBeforeDivisor;
            w = std::max(delta, AspirationMinWidth) + AspirationExtra;
            alpha = std::max(s1 - w, -MATE);
            beta = std::min(s1 + w, MATE);
        }
        int score;
        bool stopped;
        while (true) {
            root.alpha = alpha;
            root.beta = beta;
            score = rootSearch(t, board, root, t.pv);
            stopped = shouldStop(t, root);
            t.iterationScore[d] = score;
            storePv(t, board, t.pv);
            const bool settled =
                (alpha == -MATE && beta == MATE) || (alpha < score && score < beta) || d < AspirationMinDepth;
            if (!stopped) {
                completed = RootResult{t.pv, score, d, alpha, beta};
                if (!multiPv) {
                    t.firstIterationDone.store(true, std::memory_order_relaxed);
                    reportLine(t, completed);
                } else if (!settled) {
                    // A bound of line 1 is shown at once; the other lines wait for its re-search.
                    const ReportedLine bound = reportedLine(completed);
                    reportMultiPv(t, &bound, 1);
                }
            }
            if (settled || stopped) break;
            alpha = std::max(alpha - w, -MATE);
            beta = std::min(beta + w, MATE);
            w = std::max(w * AspirationGrowthPercent / 100, AspirationMinWidth);
        }
        if (multiPv && !stopped) {
            searchOtherLines(t, board, completed, d);
            score = completed.score;
            alpha = completed.alpha;
            beta = completed.beta;
        }
        const Move& best = completed.pv.moves[0];
        const int64_t now = nowMs();
        if (shouldStop(t, root) && d > 1) break;
        if (foundAskedMate(t, completed)) break;
        if (t.fixedDepth.load()) continue;
        // A fixed move time is spent whole: only a mate found and a single
        // legal move end it sooner.
        const bool fixedTime = t.shared->clock.searchMode == ModeMoveTime;
        if (t.noTimeLimit.load()) {
            // Nothing ends a ponder search before its ponder hit, but the
            // budget it will then have grows as it would have grown without
            // pondering.
            if (!fixedTime) extendTimeBudget(t, d);
            continue;
        }

        // The stop rules between iterations
        if (d > MateStopAfterDepth && std::abs(t.iterationScore[d]) >= MateBound &&
            std::abs(t.iterationScore[d - 1]) >= MateBound && std::abs(t.iterationScore[d - 2]) >= MateBound)
            break;
        if (score == 0 && !fixedTime) {
            int same = 0;
            for (int i = d - 1; i >= 1 && t.iterationScore[i] == score; --i) ++same;
            if (same > DrawnIterationsToStop) break;
        }
        const int64_t elapsed = now - t.startTime.load();
        if (d > 1) {
            if (!sameSquares(best, easy)) easy = noneMove;
            if (!multiPv && d > SingleMoveStopAfterDepth && moves.len == 1) break;
            if (d > EasyMoveStopAfterDepth && !fixedTime && !easy.isNone() && sameSquares(easy, best) &&
                t.rootMoveNodes[0] >= t.nodes.load() * EasyMoveNodePercent / 100 && elapsed > t.timeBudget.load() / 2)
                break;
        }
        if (fixedTime) continue;
        extendTimeBudget(t, d);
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
    // The strength limit plays one of the lines of the last iteration that
    // searched them all, and shows it first.
    if (limits.limitStrength && lines.shownCount > 1) {
        int32_t scores[MaxMultiPv];
        for (int i = 0; i < lines.shownCount; ++i) scores[i] = lines.shown[i].score;
        const int chosen = chooseLine(scores, lines.shownCount, limits.strength, t.shared->strengthRandom);
        if (chosen > 0) final = lines.shown[chosen];
    }
    if (!multiPv) {
        reportLine(t, final);
    } else {
        // Line 1 as above, then the freshest lines of other moves.
        ReportedLine shown[MaxMultiPv];
        int count = 0;
        auto show = [&](const RootResult& r) {
            if (count == lines.count || r.pv.moves[0].isNone()) return;
            for (int i = 0; i < count; ++i)
                if (sameMove(shown[i].pv->moves[0], r.pv.moves[0])) return;
            shown[count++] = reportedLine(r);
        };
        show(final);
        for (int i = 0; i < lines.searched; ++i) show(lines.searching[i]);
        for (int i = 0; i < lines.shownCount; ++i) show(lines.shown[i]);
        reportMultiPv(t, shown, count);
    }
    t.answer = final.pv;
    awaitReleaseOfAnswer(t);
    if (t.verbose) reportBestMove(final.pv.moves[0], final.pv.moves[1]);
    return final.score;
}

int rootSearch(SearchThread& t, Board& board, SearchNode& rootNode, PvLine& pv, int firstMove) {
    MoveIterator& moves = t.rootMoves;
    int alpha = rootNode.alpha;
    const int beta = rootNode.beta;
    const int d = rootNode.depth;
    const bool inCheck = board.inCheck;
    const Colour us = board.sideToMove;
    const uint64_t first = uint64_t(firstMove);

    sortRootMoves(t, first);
    int moveCount = 0;
    for (uint64_t i = first; i < moves.len && !shouldStop(t, rootNode); ++i) {
        ++moveCount;
        const int64_t nodesBefore = t.nodes.load();
        const Move m = moves.moves[i];
        moves.moves[i].score = -MATE;
        t.pollMask.store(t.timeBudget.load() > LongBudgetMs ? LongBudgetPollMask : ShortBudgetPollMask);

        const bool quietMove = isPlainQuiet(board, m, false);
        UndoRecord undo;
        board.makeMove(m, undo);
        const bool givesCheck = board.updateInCheck(us ^ 1);
        const int ext = inCheck ? 1 : 0;
        const int newDepth = d - 1 + ext;

        int v;
        if (moveCount == 1) {
            SearchNode c{1, m, 0, -beta, -alpha, newDepth, 1, Pv, nullptr};
            v = -pvSearch(t, board, c);
        } else {
            const int R = reductionOf(rootNode, quietMove && !givesCheck, ext, moveCount, RootLateMoves);
            v = searchLaterMove(t, board, rootNode, m, alpha, newDepth, R, RootLateMoves);
        }
        board.unmakeMove(undo);
        if (shouldStop(t, rootNode)) return 0;
        t.addNode();
        t.rootMoveNodes[i] += t.nodes.load() - nodesBefore;
        v = valueOfRootMove(t, m, v);

        if (v >= beta) {
            moves.moves[i].score = v;
            pv.moves[0] = m;
            pv.moves[0].score = v;
            extractPv(t, board, pv);
            sortRootMoves(t, first);
            return v;
        }
        if (v > alpha || moveCount == 1) {
            moves.moves[i].score = v;
            pv.moves[0] = m;
            pv.moves[0].score = v;
            extractPv(t, board, pv);
            // Only the first line's changes are changes of the move to play.
            if (first == 0) t.bestMoveChanges[d] += 1;
            alpha = v;
        }
        if (t.verbose && nowMs() - t.startTime.load() > CurrentMoveReportAfterMs) reportCurrentMove(m, int(i) + 1);
    }
    sortRootMoves(t, first);
    if (moveCount == 0) return inCheck ? -MATE : 0;
    return alpha;
}

void extractPv(SearchThread& t, Board& board, PvLine& pv) {
    if (pv.moves[0].isNone()) return;
    TranspositionTable& table = t.shared->table();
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
    TranspositionTable& table = t.shared->table();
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

// The node searches. zeroWindowSearch spends nearly all of a search's nodes:
// a fail-soft alpha-beta over the null window (beta - 1, beta) with
// razoring, static null-move pruning, null move with verification, internal
// iterative deepening, singular and check extensions, move-count and
// futility pruning and late-move reductions. pvSearch walks the principal
// variation with a full window and never prunes. quiescenceSearch resolves
// captures below the nominal depth.

#include "search/Search.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "board/Attacks.h"
#include "board/Board.h"
#include "eval/Evaluator.h"
#include "search/MoveLoop.h"
#include "search/MovePicker.h"
#include "search/SearchConstants.h"
#include "search/SharedSearch.h"
#include "search/SearchTables.h"
#include "search/TranspositionTable.h"
#include "smp/SearchThread.h"
#include "smp/SplitPoint.h"
#include "smp/SpinLock.h"
#include "tb/Tablebases.h"

namespace {

// A score made of evaluations never reads as a mate, nor as a tablebase win.
static_assert(EvalLimit < PlyCountedBound);

inline bool windowExcludesMates(int beta) { return beta >= -MateBound && beta <= MateBound; }

inline bool isPassedPush(const Board& b, const Move& m, Piece mover) {
    const Colour us = pieceColourOf[mover];
    return pieceTypeOf[mover] == Pawn && !(forwardSpan[us][m.to] & b.pieces(us ^ 1, Pawn));
}

// A quiet best move earns history and a killer slot.
inline void rewardQuietMove(SearchThread& t, const Board& b, const Move& m, int depth, int ply) {
    if (b.isCapture(m) || m.promotes()) return;
    t.history->add(b.mailbox[m.from], m.to, depth * depth);
    t.killers.update(ply, m);
}

inline SearchNode childNode(const SearchNode& parent, const Move& m, int alpha, int beta, int depth, int nodeType) {
    return SearchNode{1, m, 0, alpha, beta, depth, parent.ply + 1, nodeType, parent.splitPoint};
}

// Marks the check of a move just made, which a test before making it may
// already have found, and returns it.
inline bool markCheck(Board& board, bool checkKnown, bool checks) {
    if (!checkKnown) return board.updateInCheck(board.sideToMove);
    board.inCheck = checks;
    return checks;
}

// Starts loading the child's bucket of the table move as soon as the node's
// entry has named it, so that the evaluation and the picker's first steps
// run while it comes; the move is tried first, and most nodes end with it.
// An entry of another position may name any squares: only their range
// matters here, since the move's legality is not.
[[gnu::always_inline]] inline void prefetchTableMoveChild(const TranspositionTable& table, const Board& board, const Move& m) {
    if (m.from < 64 && m.to < 64) table.prefetch(board.keyAfter(m));
}

inline int evalFlag(bool storable, int eval) { return storable && eval != NoEval ? EvalValid : 0; }

// The node's static evaluation: none in check, the table's when it holds a
// full one, else computed with the node's window. A lazy result is not
// stored as an evaluation.
struct StaticEval {
    int value = NoEval;
    bool storable = false;
};
inline StaticEval staticEvaluation(SearchThread& t, const Board& board, bool hit, const TTEntry& entry, int alpha,
                                   int beta) {
    if (board.inCheck) return {};
    if (hit && (entry.bound & EvalValid)) return {entry.staticEval, true};
    const int value = t.evaluator.evaluate(board, alpha, beta);
    return {value, !t.evaluator.lastEvalLazy};
}

// The endgame tables' value of a node that nodeMayProbe admits, with the
// bound it gives: a draw (cursed or blessed too) is exact, a win is at least
// its value and a loss at most. `settles` when that ends the node: an exact
// value, or a bound beyond the window. Such a result is stored in the table
// with a depth no search reaches, since the tables hold at any depth; any
// other is left to the node (none: bound 0).
struct TableProbe {
    int value = 0;
    int bound = 0;
    bool settles = false;
};
TableProbe probeTables(SearchThread& t, Board& board, uint64_t key, int ply, int alpha, int beta) {
    const TbResult result = probeWdl(board);
    if (result == TbUnknown) return {};
    t.shared->tablebaseHits.fetch_add(1, std::memory_order_relaxed);
    TableProbe probe;
    probe.value = tablebaseValue(result, ply);
    // A draw is a bound both ways, so that zero-window nodes, which read
    // only bounds, take it as well
    probe.bound = result == TbWin    ? BoundLower
                  : result == TbLoss ? BoundUpper
                                     : BoundExact | BoundLower | BoundUpper;
    probe.settles = !((result == TbWin && probe.value < beta) || (result == TbLoss && probe.value > alpha));
    if (probe.settles) {
        Move none = noneMove;
        t.shared->table().store(key, probe.value, NoEval, probe.bound, none, MaxSearchPly, ply);
    }
    return probe;
}

}  // namespace

int tablebaseValue(TbResult result, int ply) {
    switch (result) {
        case TbWin: return TablebaseWin - ply;
        case TbCursedWin: return CursedWinScore;
        case TbBlessedLoss: return -CursedWinScore;
        case TbLoss: return ply - TablebaseWin;
        default: return 0;
    }
}

// A steady clock: a wall-clock step (a time server's correction) must neither
// end a search early nor keep it running past the interface's deadline.
int64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int extensionOf(SearchThread& t, Board& board, const SearchNode& node, const Move& m, bool hit,
                const TTEntry& entry) {
    if (board.inCheck) return 1;
    const int d = node.depth;
    const int singularMinDepth = node.nodeType == Pv ? PvSingularMinDepth : SingularMinDepth;
    if (m.kind != KindTableMove || d < singularMinDepth || !hit || entry.depth < d - SingularTableDepthMargin ||
        !(entry.bound & BoundLower) || std::abs(entry.value) > SingularValueLimit || node.excluded)
        return 0;
    const int singularBeta = entry.value - SingularMargin;
    SearchNode test{0, m, 1, singularBeta - 1, singularBeta, d / 2, node.ply, NonPv, node.splitPoint};
    return zeroWindowSearch(t, board, test) < singularBeta ? 1 : 0;
}

bool isPlainQuiet(const Board& board, const Move& m, bool mateThreat) {
    return m.kind == KindQuiet && !board.inCheck && !m.promotes() && !isPassedPush(board, m, board.mailbox[m.from]) &&
           !mateThreat;
}

bool mayPruneBeforeMaking(const SearchNode& node, bool plainQuiet) {
    return node.nodeType == NonPv && plainQuiet && node.depth < PruningMaxDepth;
}

bool prunedBeforeMaking(const SearchNode& node, int moveCount, int eval, int& bestValue) {
    const int d = node.depth;
    if (moveCount > moveCountLimit[d] && std::abs(bestValue) <= MateBound) return true;
    const int futile = eval + futilityMarginFor(d, moveCount);
    if (futile >= node.beta) return false;
    bestValue = std::max(bestValue, futile);
    return true;
}

int reductionOf(const SearchNode& node, bool quietCandidate, int extension, int moveCount,
                const LateMoveRules& rules) {
    if (!quietCandidate || extension != 0 || node.depth < rules.reductionMinDepth ||
        moveCount < rules.reductionMinMoveCount)
        return 0;
    return node.nodeType == NonPv ? nonPvReductionFor(node.depth, moveCount) : pvReductionFor(node.depth, moveCount);
}

int searchLaterMove(SearchThread& t, Board& board, const SearchNode& node, const Move& m, int alpha, int newDepth,
                    int R, const LateMoveRules& rules) {
    const bool pvNode = node.nodeType != NonPv;
    const int beta = node.beta;
    if (!pvNode) alpha = beta - 1;
    auto zeroWindow = [&](int depth) {
        SearchNode child = childNode(node, m, -alpha - 1, -alpha, depth, NonPv);
        return -zeroWindowSearch(t, board, child);
    };
    // Above alpha and, where the window is open, below beta unless a
    // fail-high too is searched again
    auto worthAnotherLook = [&](int v) { return v > alpha && (!pvNode || v < beta || rules.failHighResearched); };
    int v = zeroWindow(newDepth - R);
    if (R > 0 && worthAnotherLook(v)) {
        bool confirmed = true;
        if (R > 2) {
            v = zeroWindow(newDepth - 1);
            confirmed = v >= beta;
        }
        if (confirmed) v = zeroWindow(newDepth);
    }
    if (pvNode && worthAnotherLook(v)) {
        SearchNode child = childNode(node, m, -beta, -alpha, newDepth, Pv);
        v = -pvSearch(t, board, child);
    }
    return v;
}

namespace {

// Holds the lock of a split point's node for its scope; nothing when the
// node is searched alone.
template <bool Shared>
class SharedScope {
public:
    explicit SharedScope(const Sharing& sharing) : lock(sharing.lock) {
        if constexpr (Shared) lock->lock();
    }
    ~SharedScope() {
        if constexpr (Shared) lock->unlock();
    }
    SharedScope(const SharedScope&) = delete;
    SharedScope& operator=(const SharedScope&) = delete;

private:
    SpinLock* lock;
};

// searchMove, written once for the node searched alone and for the node of
// a split point: only the second locks.
template <bool Shared>
MoveOutcome searchMoveOf(SearchThread& t, Board& board, const SearchNode& node, MoveLoop& loop, CheckTest& checkTest,
                         const Move& m, int moveCount, const Sharing& sharing) {
    TranspositionTable& table = t.shared->table();
    const int beta = node.beta;
    const bool quietMove = isPlainQuiet(board, m, loop.mateThreat);

    // Move-count and futility pruning of late quiet moves that give no
    // check, decided before the move is made, against the node's best value
    const bool checkKnown = mayPruneBeforeMaking(node, quietMove);
    const bool checks = checkKnown && checkTest.givesCheck(m);
    if (checkKnown && !checks) {
        SharedScope<Shared> shared(sharing);
        if (prunedBeforeMaking(node, moveCount, loop.staticEval, loop.bestValue)) return MoveOutcome::Pruned;
    }

    // A pruned move is never extended: it is a plain quiet move out of check
    const int ext = extensionOf(t, board, node, m, loop.hit, loop.entry);

    UndoRecord undo;
    board.makeMove(m, undo);
    table.prefetch(board.key);
    const bool givesCheck = markCheck(board, checkKnown, checks);

    // A PV node's first move with the full window; any other move reduced
    // when late and quiet, and searched above the best value found so far
    const int newDepth = node.depth - 1 + ext;
    // A non-PV node's alpha stays beta - 1 (a later value above it is a
    // cut-off), so only a PV node reads it, under the lock: at its split
    // point other threads raise it
    int alpha = beta - 1;
    if (node.nodeType == Pv) {
        SharedScope<Shared> shared(sharing);
        alpha = loop.alpha;
    }
    int v;
    if (node.nodeType == Pv && moveCount == 1) {
        SearchNode child = childNode(node, m, -beta, -alpha, newDepth, Pv);
        v = -pvSearch(t, board, child);
    } else {
        const int R = reductionOf(node, quietMove && !givesCheck, ext, moveCount);
        v = searchLaterMove(t, board, node, m, alpha, newDepth, R);
    }
    board.unmakeMove(undo);

    // Record the result, unless the search was cut short
    SharedScope<Shared> shared(sharing);
    if (shouldStop(t, node)) return MoveOutcome::Stopped;
    t.addNode();
    if (v >= beta) {
        loop.bestValue = v;
        loop.bestMove = m;
        if constexpr (Shared) sharing.cutoff->store(true);
        return MoveOutcome::Cutoff;
    }
    if (v > loop.bestValue) {
        loop.bestValue = v;
        if (v > loop.alpha) {
            loop.alpha = v;
            loop.bestMove = m;
        }
    }
    return MoveOutcome::Searched;
}

}  // namespace

MoveOutcome searchMove(SearchThread& t, Board& board, const SearchNode& node, MoveLoop& loop, CheckTest& checkTest,
                       const Move& m, int moveCount, const Sharing& sharing) {
    return searchMoveOf<true>(t, board, node, loop, checkTest, m, moveCount, sharing);
}

bool searchMoves(SearchThread& t, Board& board, SearchNode& node, MoveLoop& loop) {
    SharedSearch& e = *t.shared;
    const OrderingContext ctx = t.ordering();
    CheckTest checkTest(board);
    Move m;
    while (pickNextMove(ctx, board, node, loop, m)) {
        switch (searchMoveOf<false>(t, board, node, loop, checkTest, m, loop.moveCount, Sharing{})) {
        case MoveOutcome::Stopped: return false;
        case MoveOutcome::Cutoff: return true;
        case MoveOutcome::Pruned: continue;
        case MoveOutcome::Searched: break;
        }

        // Offer the remaining moves to idle threads
        if (node.depth >= MinSplitDepth && e.threadCountSetting > 1 && helpersMayJoin(*t.engine) && !shouldStop(t, node)) {
            if (split(t, board, node, loop)) {
                if (shouldStop(t, node)) return false;
                if (loop.bestValue >= node.beta) return true;
            }
        }
    }
    return true;
}

// Every thread keeps to the main thread's limits, which the root, a ponder
// hit and a longer budget change while helpers search.
bool timeUp(SearchThread& t) {
    if (uint64_t(t.nodes.load(std::memory_order_relaxed)) & t.pollMask.load(std::memory_order_relaxed)) return false;
    return nowMs() >= t.shared->mainSearchThread->deadline.load(std::memory_order_relaxed);
}

// Every search answers with a move of its first iteration: until the main
// thread has finished it, neither the clock, nor a node limit, nor stop ends
// the search (depth 1 takes well under a millisecond). Only quit does.
bool shouldStop(SearchThread& t, const SearchNode& node) {
    SharedSearch& e = *t.shared;
    if (e.searchStopped.load(std::memory_order_relaxed)) return true;
    if (e.quitRequested.load(std::memory_order_relaxed)) return true;
    if (node.splitPoint && node.splitPoint->cutoffAbove()) return true;
    const SearchThread& main = *e.mainSearchThread;
    if (!main.firstIterationDone.load(std::memory_order_relaxed)) return false;
    const bool nodesSpent = e.limits.nodes > 0 && main.nodes.load(std::memory_order_relaxed) >= e.limits.nodes;
    const bool timeSpent = !main.fixedDepth.load(std::memory_order_relaxed) &&
                           !main.noTimeLimit.load(std::memory_order_relaxed) && timeUp(t);
    if (nodesSpent || timeSpent) {
        e.searchStopped.store(true, std::memory_order_relaxed);
        return true;
    }
    return e.stopRequested.load(std::memory_order_relaxed);
}

int zeroWindowSearch(SearchThread& t, Board& board, SearchNode& node) {
    SharedSearch& e = *t.shared;
    const int beta = node.beta;
    const int d = node.depth;
    const int ply = node.ply;

    // Step 1. Stop test
    if (shouldStop(t, node)) return 0;
    t.selDepth = std::max(t.selDepth, ply);

    // Step 2. Quiescence at the horizon
    if (d <= 0) {
        node.depth = 0;
        node.nodeType = NonPv;
        node.alpha = beta - 1;
        return quiescenceSearch(t, board, node);
    }

    // Step 3. Draws and the ply limit
    if (board.isDraw() || ply > MaxSearchPly) return 0;

    // Step 4. Mate distance: no score here can beat a mate already found nearer the root
    if (beta < ply - (MATE - 1)) return beta;
    if (beta > (MATE - 1) - ply) return beta - 1;

    // Step 5. Transposition table
    const uint64_t key = node.excluded ? board.exclusionKeyed() : board.key;
    TTEntry entry;
    bool hit = e.table().probe(key, ply, entry);
    Move hashMove = noneMove;
    if (hit) {
        bool usable = !(!node.nullMoveAllowed && (entry.bound & NullMoveCut)) && entry.depth >= d;
        if (usable && (entry.bound & BoundLower) && entry.value >= beta) return entry.value;
        if (usable && (entry.bound & BoundUpper) && entry.value < beta) return entry.value;
        hashMove = entry.move();
        prefetchTableMoveChild(e.table(), board, hashMove);
    }

    // Step 5a. Endgame tables
    if (!node.excluded && nodeMayProbe(board, d)) {
        const TableProbe probe = probeTables(t, board, key, ply, beta - 1, beta);
        if (probe.settles) return probe.value;
    }

    // Step 6. Static evaluation, while the null move's bucket comes if
    // step 9 may want it
    const bool inCheck = board.inCheck;
    const bool hasPieces = board.hasNonPawnMaterial();
    const bool nullMoveCandidate =
        d >= NullMoveMinDepth && node.nullMoveAllowed && !inCheck && hasPieces && windowExcludesMates(beta);
    if (nullMoveCandidate) e.table().prefetch(board.keyAfterNullMove());
    const StaticEval staticEval = staticEvaluation(t, board, hit, entry, beta - 1, beta);
    const int eval = staticEval.value;
    const bool storable = staticEval.storable;
    const bool mayPrune = node.nullMoveAllowed && !inCheck && windowExcludesMates(beta) && !node.move.isNone();

    // Step 7. Razoring: far below beta near the horizon, ask the quiescence search
    if (d <= RazorMaxDepth && hashMove.isNone() && mayPrune && !board.hasPawnOnSeventh() &&
        eval < beta - (RazorMarginPerDepth * d + RazorMarginBase)) {
        const int r = beta - (RazorMarginPerDepth * d + RazorMarginBase);
        SearchNode q{1, node.move, 0, r - 1, r, 0, ply, NonPv, node.splitPoint};
        int v = quiescenceSearch(t, board, q);
        if (v < r) return v;
    }

    // Step 8. Static null-move pruning
    if (d <= StaticNullMaxDepth && mayPrune && hasPieces && eval - futilityMargin[d][0] >= beta)
        return eval - futilityMargin[d][0];

    // Step 9. Null move search with verification
    uint8_t mateThreat = 0;
    if (nullMoveCandidate && eval >= beta - (d >= NullMoveMarginMinDepth ? NullMoveDeepMargin : 0)) {
        const int R = d <= NullMoveFixedReductionMaxDepth ? NullMoveBaseReduction
                                                      : d / NullMoveReductionStep + NullMoveBaseReduction;
        UndoRecord undo;
        board.makeNullMove(undo);
        SearchNode child{0, noneMove, 0, -beta, 1 - beta, d - R, ply + 1, NonPv, node.splitPoint};
        int v = -zeroWindowSearch(t, board, child);
        board.unmakeNullMove(undo);
        if (shouldStop(t, node)) return 0;
        if (v >= beta) {
            const int r = v < MateBound ? v : beta;
            bool verified = true;
            if (d >= NullVerifyMinDepth) {
                SearchNode verify{0, noneMove, 0, beta - 1, beta, d - R, ply + 1, NonPv, node.splitPoint};
                verified = zeroWindowSearch(t, board, verify) >= beta;
                // A verification cut short verified nothing: its 0 must not
                // go into the table as a bound
                if (shouldStop(t, node)) return 0;
            }
            if (verified) {
                Move none = noneMove;
                e.table().store(key, r, eval, BoundLower | NullMoveCut | evalFlag(storable, eval), none, d, ply);
                return r;
            }
        } else if (v == ply - (MATE - 2)) {
            mateThreat = 1;  // passing lets the opponent mate at once
        }
    }

    // Step 10. Internal iterative deepening for a move to start with
    if (d >= IidMinDepth && hashMove.isNone() && !inCheck && eval >= beta - IidMargin) {
        SearchNode iid{0, noneMove, 0, beta - 1, beta, d / 2, ply, NonPv, node.splitPoint};
        zeroWindowSearch(t, board, iid);
        hit = e.table().probe(key, ply, entry);
        hashMove = hit ? entry.move() : noneMove;
    }

    // Step 11. The move loop
    MoveLoop loop;
    loop.hashMove = hashMove;
    loop.hit = hit;
    loop.entry = entry;
    loop.alpha = beta - 1;
    loop.staticEval = eval;
    loop.mateThreat = mateThreat;
    if (!searchMoves(t, board, node, loop)) return 0;
    const int bestValue = loop.bestValue;
    Move bestMove = loop.bestMove;

    // Step 12. Mates, stalemates and the table
    if (loop.moveCount == 0) return node.excluded ? beta - 1 : inCheck ? ply - MATE : 0;
    if (bestValue < beta) {
        Move none = noneMove;
        e.table().store(key, bestValue, eval, BoundUpper | evalFlag(storable, eval), none, d, ply);
    } else {
        rewardQuietMove(t, board, bestMove, d, ply);
        e.table().store(key, bestValue, eval, BoundLower | evalFlag(storable, eval), bestMove, d, ply);
    }
    return bestValue;
}

int pvSearch(SearchThread& t, Board& board, SearchNode& node) {
    SharedSearch& e = *t.shared;
    const int d = node.depth;
    const int ply = node.ply;

    // Step 1. Stop test
    if (shouldStop(t, node)) return 0;
    t.selDepth = std::max(t.selDepth, ply);

    // Step 2. Quiescence at the horizon
    if (d <= 0) {
        node.depth = 0;
        node.nodeType = Pv;
        return quiescenceSearch(t, board, node);
    }

    // Step 3. Draws and the ply limit
    if (board.isDraw() || ply > MaxSearchPly) return 0;

    // Step 4. Mate distance
    const int origAlpha = node.alpha;
    node.alpha = std::max(node.alpha, ply - MATE);
    node.beta = std::min(node.beta, (MATE - 1) - ply);
    if (node.alpha >= node.beta) return node.alpha;
    const int beta = node.beta;

    // Step 5. Transposition table, for the move only
    const uint64_t key = node.excluded ? board.exclusionKeyed() : board.key;
    TTEntry entry;
    bool hit = e.table().probe(key, ply, entry);
    Move hashMove = hit ? entry.move() : noneMove;
    if (hit) prefetchTableMoveChild(e.table(), board, hashMove);

    // Step 5a. Endgame tables. A win below beta is only a floor of what the
    // node returns and a loss above alpha only a ceiling: the moves are
    // searched above the floor, and the node's value kept under the ceiling
    int tableFloor = -MATE, tableCeiling = MATE;
    if (!node.excluded && nodeMayProbe(board, d)) {
        const TableProbe probe = probeTables(t, board, key, ply, node.alpha, beta);
        if (probe.settles) return probe.value;
        if (probe.bound == BoundLower) {
            tableFloor = probe.value;
            node.alpha = std::max(node.alpha, tableFloor);
        } else if (probe.bound == BoundUpper) {
            tableCeiling = probe.value;
        }
    }

    // Step 6. Static evaluation, for the table and the split offer
    const bool inCheck = board.inCheck;
    const StaticEval staticEval = staticEvaluation(t, board, hit, entry, node.alpha, beta);
    const int eval = staticEval.value;
    const bool storable = staticEval.storable;

    // Step 7. Internal iterative deepening
    if (d >= PvIidMinDepth && hashMove.isNone() && !inCheck) {
        SearchNode iid{0, noneMove, 0, node.alpha, beta, d - PvIidReduction, ply, Pv, node.splitPoint};
        pvSearch(t, board, iid);
        hit = e.table().probe(key, ply, entry);
        hashMove = hit ? entry.move() : noneMove;
    }

    // Step 8. The move loop
    MoveLoop loop;
    loop.hashMove = hashMove;
    loop.hit = hit;
    loop.entry = entry;
    loop.alpha = node.alpha;
    loop.bestValue = tableFloor;
    loop.staticEval = eval;
    if (!searchMoves(t, board, node, loop)) return 0;
    const int bestValue = std::min(loop.bestValue, tableCeiling);
    Move bestMove = loop.bestMove;

    // Step 9. Mates, stalemates and the table. What the tables bound stays
    // a bound: a win no move beat, a value cut down to a loss
    if (loop.moveCount == 0) return node.excluded ? origAlpha : inCheck ? ply - MATE : 0;
    int bound;
    Move stored = noneMove;
    if (bestValue == tableCeiling || (bestValue == tableFloor && bestMove.isNone())) {
        bound = bestValue == tableCeiling ? BoundUpper : BoundLower;
    } else if (bestValue >= beta) {
        bound = BoundLower;
        stored = bestMove;
        rewardQuietMove(t, board, bestMove, d, ply);
    } else if (bestValue <= origAlpha) {
        bound = BoundUpper;
    } else {
        bound = BoundExact;
        stored = bestMove;
    }
    e.table().store(key, bestValue, eval, bound | evalFlag(storable, eval), stored, d, ply);
    return bestValue;
}

int quiescenceSearch(SearchThread& t, Board& board, SearchNode& node) {
    SharedSearch& e = *t.shared;
    int alpha = node.alpha;
    const int beta = node.beta;
    const int origAlpha = alpha;
    const int ply = node.ply;
    const int qd = node.depth;
    const bool pv = node.nodeType == Pv;

    // Step 1. Stop test
    if (shouldStop(t, node)) return 0;

    // Step 2. Draws and the ply limit
    if (board.isDraw() || ply > MaxSearchPly) return 0;

    // Step 3. Transposition table
    TTEntry entry;
    const bool hit = e.table().probe(board.key, ply, entry);
    Move hashMove = noneMove;
    if (hit) {
        hashMove = entry.move();
        if (!pv && (node.nullMoveAllowed || !(entry.bound & NullMoveCut)) && qd <= entry.depth &&
            (((entry.bound & BoundLower) && entry.value >= beta) || ((entry.bound & BoundUpper) && entry.value <= alpha)))
            return entry.value;
        prefetchTableMoveChild(e.table(), board, hashMove);
    }

    // Steps 4 to 6. Stand pat, unless in check, and the delta test
    const bool inCheck = board.inCheck;
    int eval = NoEval;
    bool storable = false;
    int bestValue = -MATE;
    if (!inCheck) {
        const StaticEval standPat = staticEvaluation(t, board, hit, entry, alpha, beta);
        eval = standPat.value;
        storable = standPat.storable;
        if (eval >= beta) {
            if (!hit && storable) {
                Move none = noneMove;
                e.table().store(board.key, eval, eval, EvalValid, none, EvalOnlyDepth, ply);
            }
            return eval;
        }
        int delta = QuiescenceDeltaPerDepth * qd + QuiescenceDeltaBase;
        if (board.hasPawnOnSeventh()) delta *= 2;
        if (eval < alpha - delta && !pv) {
            if (hashMove.isNone() && board.phase <= QuiescencePruningMaxPhase && windowExcludesMates(beta)) {
                if (!hit && storable) {
                    Move none = noneMove;
                    e.table().store(board.key, alpha, eval, EvalValid, none, EvalOnlyDepth, ply);
                }
                return alpha;
            }
        }
        if (pv && eval > alpha) {
            alpha = eval;
            node.alpha = eval;
        }
        bestValue = eval;
    }

    // Step 7. Captures, promotions and (at the first ply) quiet checks
    const OrderingContext ctx = t.ordering();
    MoveIterator list;
    Move bestMove = noneMove;
    int moveCount = 0;
    int searched = 0;
    const Colour us = board.sideToMove;
    const int storeDepth = qd == 0 ? 0 : -1;
    while (true) {
        const Move m = nextQuiescenceMove(ctx, board, list, hashMove, ply, qd);
        if (m.isNone()) break;
        ++moveCount;
        const int promotedType = pieceTypeOf[m.promotion];
        if (promotedType == Rook || promotedType == Bishop) continue;
        const bool isHashMove = m.from == hashMove.from && m.to == hashMove.to && m.promotion == hashMove.promotion;
        const bool droppable = !inCheck && !m.promotes() && !isHashMove;
        const bool prunable = droppable && !pv;
        // Deep down only recaptures on the last move's square go on, at PV
        // nodes too: a PV line of captures would otherwise branch without
        // limit among heavy pieces.
        if (droppable && qd <= QuiescenceRecaptureDepth && m.to != node.move.to) continue;
        if (prunable && m.kind == KindLosingCapture) continue;
        const Piece target = board.capturedOnTarget(m);
        const bool capturesPassedPawn =
            pieceTypeOf[target] == Pawn && !(forwardSpan[us ^ 1][m.to] & board.pieces(us, Pawn));

        // A knight promotion only for its check, and futility of captures
        // that cannot reach alpha, decided before the move is made
        const Piece captured = board.isEnPassantCapture(m) ? pieceOf(us ^ 1, Pawn) : target;
        const int phaseAfter = std::min(board.phase + phaseWeight[pieceTypeOf[captured]], 32);
        const bool piecesAfter = board.nonPawnMaterial() & ~squareBit(m.to);
        const bool mayBeFutile =
            prunable && phaseAfter <= QuiescencePruningMaxPhase && piecesAfter && !capturesPassedPawn;
        const bool checkKnown = promotedType == Knight || mayBeFutile;
        const bool checks = checkKnown && board.givesCheck(m);
        if (promotedType == Knight && !checks) continue;
        if (mayBeFutile && !checks) {
            const int futile = eval + pieceValue[captured] + QuiescenceFutilityMargin;
            if (futile < alpha) {
                bestValue = std::max(bestValue, futile);
                continue;
            }
        }

        UndoRecord undo;
        board.makeMove(m, undo);
        e.table().prefetch(board.key);
        markCheck(board, checkKnown, checks);
        // At a PV node only the first move searched keeps the PV window; the
        // others are tried with a zero window, as zero-window nodes prune, and
        // searched again as PV only when they land inside the window.
        int v = 0;  // set by one of the two searches below; g++ cannot tell under the sanitizers
        if (pv && searched > 0) {
            SearchNode probe{0, m, 0, -alpha - 1, -alpha, qd - 1, ply + 1, NonPv, node.splitPoint};
            v = -quiescenceSearch(t, board, probe);
        }
        if (!pv || searched == 0 || (v > alpha && v < beta)) {
            SearchNode child{0, m, 0, -beta, -alpha, qd - 1, ply + 1, node.nodeType, node.splitPoint};
            v = -quiescenceSearch(t, board, child);
        }
        ++searched;
        board.unmakeMove(undo);
        if (shouldStop(t, node)) return 0;
        t.addNode();

        if (v >= beta) {
            Move cut = m;
            e.table().store(board.key, v, eval, BoundLower | evalFlag(storable, eval), cut, storeDepth, ply);
            return v;
        }
        if (v > bestValue) {
            bestValue = v;
            if (v > alpha) {
                alpha = v;
                node.alpha = v;
                bestMove = m;
            }
        }
    }

    // Steps 8 and 9. Mate, and the table
    if (moveCount == 0 && inCheck) return ply - MATE;
    const bool exact = bestValue > origAlpha;
    Move stored = exact ? bestMove : noneMove;
    e.table().store(board.key, bestValue, eval, (exact ? BoundExact : BoundUpper) | evalFlag(storable, eval), stored,
                    storeDepth, ply);
    return bestValue;
}

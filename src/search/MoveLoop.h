#pragma once
// The move loop of the zero-window and PV nodes, which their split points
// share: the record a node's loop keeps, the rules for one move, and the
// search of one move from pruning to the recorded result. Only the searches,
// the split points and their tests include this header; the root keeps its
// own loop, over the same rules for reductions and re-searches.

#include <atomic>
#include <cstdint>

#include "search/MovePicker.h"
#include "search/Search.h"
#include "search/SearchConstants.h"
#include "search/TranspositionTable.h"

class Board;
class CheckTest;
class SpinLock;
struct SearchThread;

// What the move loop of a node keeps on the node's frame. It is all that
// the node's split point shares with its helpers, which read and write it
// under the owner's lock.
struct MoveLoop {
    MoveIterator picker;
    Move hashMove = noneMove;
    // The table's entry for the node, for the singular extension.
    bool hit = false;
    TTEntry entry = clearedTTEntry;
    int32_t bestValue = -MATE;
    // The value a later move must beat to be the best: beta - 1 at non-PV nodes.
    int32_t alpha = -MATE;
    Move bestMove = noneMove;
    // The moves picked so far, pruned ones included.
    int32_t moveCount = 0;
    int32_t staticEval = NoEval;
    uint8_t mateThreat = 0;
};

// What a move's search at a split point shares with the other threads
// there: the owner's lock, taken to read and record the node's values, and
// the split point's flag, raised with a cut-off to stop their moves.
struct Sharing {
    SpinLock* lock = nullptr;
    std::atomic<bool>* cutoff = nullptr;
};

// ---------------------------------------------------------------------------
// The rules for one move

// A move that a singular-extension test leaves out.
inline bool isLeftOut(const SearchNode& node, const Move& m) { return node.excluded && m.sameSquares(node.move); }
// A check evasion, or a table move whose stored lower bound no other move
// comes near (tested with that move left out): 1, else 0.
int extensionOf(SearchThread& thread, Board& board, const SearchNode& node, const Move& m, bool hit,
                const TTEntry& entry);
// A quiet move open to pruning and reduction: no capture, promotion or
// passed-pawn push, not made in check nor with a mate threat against the node.
bool isPlainQuiet(const Board& board, const Move& m, bool mateThreat);
// Late plain quiet moves of non-PV nodes near the horizon may be pruned
// before they are made, unless they give check.
bool mayPruneBeforeMaking(const SearchNode& node, bool plainQuiet);
// Move-count and futility pruning: true when the move is skipped. A futile
// move raises bestValue to the value it could at best reach.
bool prunedBeforeMaking(const SearchNode& node, int moveCount, int eval, int& bestValue);

// Where the root's rules for its later moves differ from those of the
// other nodes.
struct LateMoveRules {
    // Quiet moves are reduced from this depth and this move number on.
    int reductionMinDepth;
    int reductionMinMoveCount;
    // A zero-window value at or above beta is searched again like one
    // inside the window: at the root a fail-high is a new best move, whose
    // value must be exact.
    bool failHighResearched;
};
constexpr LateMoveRules NodeLateMoves{ReductionMinDepth, 1, false};
constexpr LateMoveRules RootLateMoves{RootReductionMinDepth, RootReductionMinMoveCount, true};

// The late-move reduction of a plain quiet move that gives no check.
int reductionOf(const SearchNode& node, bool quietCandidate, int extension, int moveCount,
                const LateMoveRules& rules = NodeLateMoves);
// Searches a made move other than a PV node's first: a zero window above
// alpha (beta - 1 at non-PV nodes) at the reduced depth; a reduced move that
// beats it again at full depth (by way of depth - 1 when reduced by 3 or
// more); and at a PV node, a value inside the window with the full window.
int searchLaterMove(SearchThread& thread, Board& board, const SearchNode& node, const Move& m, int alpha,
                    int newDepth, int reduction, const LateMoveRules& rules = NodeLateMoves);

// ---------------------------------------------------------------------------
// The loop

// Picks the node's next move that is not left out into `m` and counts it
// in loop.moveCount; false once the moves have run out.
inline bool pickNextMove(const OrderingContext& ctx, const Board& board, const SearchNode& node, MoveLoop& loop,
                         Move& m) {
    do {
        m = nextMove(ctx, board, loop.picker, loop.hashMove, node.ply);
        if (m.isNone()) return false;
    } while (isLeftOut(node, m));
    ++loop.moveCount;
    return true;
}

enum class MoveOutcome { Pruned, Searched, Cutoff, Stopped };

// One move of the node's loop, the moveCount-th: pruned before it is made,
// or extended, made, marked for check, reduced, searched (a PV node's first
// move with the full window), unmade, and its result recorded in `loop`.
// Stopped when the search was cut short: nothing is recorded then, and
// every move still to come would be cut short too. This is the split
// points' entry; the node searches run the same code without the lock.
MoveOutcome searchMove(SearchThread& thread, Board& board, const SearchNode& node, MoveLoop& loop,
                       CheckTest& checkTest, const Move& m, int moveCount, const Sharing& sharing);

// The move loop of a zero-window or PV node searched from its first move:
// every move through searchMove and, after each one searched, the rest
// offered to idle threads. False when the search was stopped.
bool searchMoves(SearchThread& thread, Board& board, SearchNode& node, MoveLoop& loop);

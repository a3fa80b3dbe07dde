#pragma once
// The node searches: the zero-window search of non-PV nodes, the PV search
// and the quiescence search, with the stop test they all poll.

#include <cstdint>

#include "board/Types.h"
#include "search/SearchConstants.h"

class Board;
struct SearchThread;
struct SplitPoint;

enum NodeType : int32_t { Pv = 0, NonPv = 1, Root = 2 };

// Bits of a table entry's bound byte.
enum BoundFlags : int {
    BoundLower = 1,    // the node failed high
    BoundUpper = 2,    // the node failed low
    BoundExact = 4,    // PV and quiescence nodes only
    NullMoveCut = 8,   // the value comes from a null-move cut-off
    EvalValid = 16,    // the entry's staticEval is a full static evaluation
};

// What a parent hands to each child; the child never outlives the parent's frame.
struct SearchNode {
    uint8_t nullMoveAllowed;
    Move move;         // the move that led here; with `excluded`, the move to leave out
    uint8_t excluded;  // singular-extension test: every move but `move`, under the exclusion key
    int32_t alpha;
    int32_t beta;
    int32_t depth;
    int32_t ply;
    int32_t nodeType;
    SplitPoint* splitPoint;  // the split point this node is searched under, inherited by children
};

int zeroWindowSearch(SearchThread& thread, Board& board, SearchNode& node);
int pvSearch(SearchThread& thread, Board& board, SearchNode& node);
int quiescenceSearch(SearchThread& thread, Board& board, SearchNode& node);

// The rules for one move that the node searches' move loops and the move
// loop of split points share.
struct TTEntry;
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
// The late-move reduction of a plain quiet move that gives no check.
int reductionOf(const SearchNode& node, bool quietCandidate, int extension, int moveCount);
// Searches a made move other than a PV node's first: a zero window above
// alpha (beta - 1 at non-PV nodes) at the reduced depth; a reduced move that
// beats it again at full depth (by way of depth - 1 when reduced by 3 or
// more); and at a PV node, a value inside the window with the full window.
int searchLaterMove(SearchThread& thread, Board& board, const SearchNode& node, const Move& m, int alpha,
                    int newDepth, int reduction);

bool shouldStop(SearchThread& thread, const SearchNode& node);
bool timeUp(SearchThread& thread);
// Milliseconds of a steady clock, from an arbitrary origin.
int64_t nowMs();
// The time `ms` after `start`, saturating: a budget taken from the interface
// may be as large as the clock values it was given.
inline int64_t timeAfter(int64_t start, int64_t ms) {
    int64_t sum;
    return __builtin_add_overflow(start, ms, &sum) ? (ms > 0 ? INT64_MAX : INT64_MIN) : sum;
}

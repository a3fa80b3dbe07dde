#pragma once
// The node searches: the zero-window search of non-PV nodes, the PV search
// and the quiescence search, with the stop test they all poll.

#include <cstdint>

#include "board/Types.h"
#include "search/SearchConstants.h"

class Board;
struct SearchThread;
struct SplitPoint;
enum TbResult : int;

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

// The score of a tablebase result for the side to move at `ply`.
int tablebaseValue(TbResult result, int ply);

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

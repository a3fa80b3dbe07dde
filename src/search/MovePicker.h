#pragma once
// The move list and the staged move pickers. Moves are generated lazily: the
// transposition-table move first, before any generation; then the captures
// that do not lose material by exchange; then the killers; then the quiet
// moves by history; last the losing captures, parked below every quiet move.

#include <cstdint>

#include "board/Types.h"

class Board;
class HistoryTable;
struct KillerTable;
class TranspositionTable;

// Picker stages.
enum PickerStage : uint32_t {
    StageTableMove = 0,
    StageGenerateEvasions = 1,
    StageEvasions = 2,
    StageUnused = 3,
    StageGenerateCaptures = 4,
    StageCaptures = 5,
    StageKiller1 = 6,
    StageKiller2 = 7,
    StageGenerateQuiets = 8,
    StageQuiets = 9,
    StageDone = 10,
};

class MoveIterator {
public:
    Move moves[MaxMoves];
    uint64_t len = 0;    // number of moves in `moves`
    uint64_t count = 0;  // the next move to hand out; moves below it are consumed
    uint64_t mark = 0;   // start of the batch being scored
    uint32_t stage = StageTableMove;
    // Which of the table move and the killers this list has already handed
    // out, so that only those are skipped when generation meets them again.
    uint8_t handedOut = 0;
    // The side to move's pinned men, found once the first move is tested.
    Bitboard pinned = 0;
    bool pinnedKnown = false;

    virtual ~MoveIterator() = default;

    void append(int generated) { len += uint64_t(generated); }
};

// Ordering bonus of each move kind, added by the scoring operations.
constexpr int32_t kindBonus[11] = {0, 80000, 60000, 95000, 90000, 45000, 40000, 1000, -12000, 50050, 50000};

// The orderings and the move picker's context: the history counters and the
// killers of the picking thread, and the table whose buckets the picker
// starts loading for the children of the moves it is about to hand out
// (none for perft, which reads no table).
struct OrderingContext {
    const HistoryTable& history;
    const KillerTable& killers;
    const TranspositionTable* table = nullptr;
};

Move pickBest(MoveIterator& list);
void sortByScore(MoveIterator& list);
void sortByValueThenScore(MoveIterator& list, int64_t* values);

void scoreMoves(const OrderingContext& ctx, const Board& board, MoveIterator& list);
void scoreEvasions(const OrderingContext& ctx, const Board& board, MoveIterator& list);

// Both pickers return noneMove once the list is exhausted (stage StageDone).
Move nextMove(const OrderingContext& ctx, const Board& board, MoveIterator& list, const Move& tableMove, int ply);
Move nextQuiescenceMove(const OrderingContext& ctx, const Board& board, MoveIterator& list, const Move& tableMove,
                        int ply, int qd);

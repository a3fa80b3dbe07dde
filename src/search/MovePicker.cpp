#include "search/MovePicker.h"

#include <algorithm>
#include <utility>

#include "board/Attacks.h"
#include "board/Board.h"
#include "board/MoveGen.h"
#include "eval/Parameters.h"
#include "search/History.h"
#include "search/StaticExchange.h"
#include "search/TranspositionTable.h"

namespace {

constexpr uint8_t TableMoveHandedOut = 1;
constexpr uint8_t Killer1HandedOut = 2;
constexpr uint8_t Killer2HandedOut = 4;

// Losing captures are parked this far below their exchange value, beneath
// every quiet move.
constexpr int32_t LosingCaptureOffset = -12000;
// An evasion that loses material by exchange drops this far.
constexpr int32_t LosingEvasionOffset = -10000;

inline bool sameMove(const Move& a, const Move& b) {
    return a.from == b.from && a.to == b.to && a.promotion == b.promotion;
}

inline bool isTableMove(const MoveIterator& list, const Move& m, const Move& tableMove) {
    return (list.handedOut & TableMoveHandedOut) && sameMove(m, tableMove);
}

inline bool isHandedOutKiller(const MoveIterator& list, const OrderingContext& ctx, const Move& m, int ply) {
    return ((list.handedOut & Killer1HandedOut) && sameMove(m, ctx.killers.killers[ply][0])) ||
           ((list.handedOut & Killer2HandedOut) && sameMove(m, ctx.killers.killers[ply][1]));
}

inline int32_t quietScore(const OrderingContext& ctx, const Board& b, const Move& m) {
    const Piece p = b.mailbox[m.from];
    return phasedPieceSquareTable[b.phase][p][m.to] - phasedPieceSquareTable[b.phase][p][m.from] +
           ctx.history.get(p, m.to);
}

// Legality of a generated move. Out of check, a man other than the king
// that is not pinned (or moves along its pin) cannot expose its king; king
// moves (castling among them), en passant and evasions take the full test.
inline bool isLegalHere(const Board& board, MoveIterator& list, const Move& m) {
    if (board.inCheck || m.from == board.kingSquare[board.sideToMove] || board.isEnPassantCapture(m))
        return board.isLegal(m);
    if (!list.pinnedKnown) {
        list.pinned = board.pinnedPieces(board.sideToMove);
        list.pinnedKnown = true;
    }
    return !(list.pinned & squareBit(m.from)) || (lineMask[board.kingSquare[board.sideToMove]][m.from] & squareBit(m.to));
}

// The exchange value of a capture already known to be legal. A king that
// may take cannot be taken back, so its capture simply wins the man.
int legalCaptureExchange(const Board& board, const Move& m) {
    if (pieceTypeOf[board.mailbox[m.from]] == King) return pieceValue[board.mailbox[m.to]];
    return staticExchange(board, m);
}

// The cheap capture just picked is settled by its exchange: a winning one
// is handed out as a good capture; a losing one is put back among the moves
// left, parked below every quiet move, and false is returned.
bool settleCheapCapture(const Board& board, MoveIterator& list) {
    Move& picked = list.moves[list.count - 1];
    const int s = legalCaptureExchange(board, picked);
    if (s < 0) {
        picked.kind = KindLosingCapture;
        picked.score = s + LosingCaptureOffset;
        --list.count;
        return false;
    }
    picked.kind = KindGoodCapture;
    picked.score = s + kindBonus[KindGoodCapture];
    return true;
}

// The capture stage of both pickers: the best move left that is not the
// table move and is legal here, a cheap capture only once its exchange is
// known not to lose. noneMove ends the stage: the list is exhausted or,
// with `losingCapturesWait`, the best move left is a losing capture, which
// stays in the list for the quiet stage. Inlined into each picker, where
// `losingCapturesWait` is a constant: a call would cost each picked move.
[[gnu::always_inline]] inline Move nextCapture(const Board& board, MoveIterator& list, const Move& tableMove,
                                               bool losingCapturesWait) {
    while (list.count < list.len) {
        const Move m = pickBest(list);
        if (isTableMove(list, m, tableMove) || !isLegalHere(board, list, m)) continue;
        if (m.kind == KindCheapCapture) {
            if (!settleCheapCapture(board, list)) continue;
            return list.moves[list.count - 1];
        }
        if (losingCapturesWait && m.kind == KindLosingCapture) {
            --list.count;
            return noneMove;
        }
        return m;
    }
    return noneMove;
}

// The table entry of a move's child is read as soon as the child is
// entered, and is rarely in the cache: its bucket is fetched while the moves
// before it are still being picked and searched. Every batch's moves are
// fetched as the batch is generated, and the killers with the captures,
// which they follow. Fetching the buckets of quiet moves that are then
// pruned unmade costs less than waiting for those of the moves searched.
[[gnu::always_inline]] inline void prefetchChild(const OrderingContext& ctx, const Board& board, const Move& m) {
    if (ctx.table && !m.isNone()) ctx.table->prefetch(board.keyAfter(m));
}

[[gnu::always_inline]] inline void prefetchChildren(const OrderingContext& ctx, const Board& board, const MoveIterator& list) {
    if (ctx.table)
        for (uint64_t i = list.mark; i < list.len; ++i) ctx.table->prefetch(board.keyAfter(list.moves[i]));
}

void generateBatch(MoveIterator& list, int generated) {
    list.mark = list.len;
    list.append(generated);
}

// The table move is tried before anything is generated.
bool tryTableMove(const Board& board, MoveIterator& list, const Move& tableMove) {
    list.stage = board.inCheck ? StageGenerateEvasions : StageGenerateCaptures;
    if (tableMove.isNone() || !board.isValidMove(tableMove)) return false;
    list.handedOut |= TableMoveHandedOut;
    return true;
}

// A killer is tried when it is quiet here and can be played.
bool tryKiller(const Board& board, MoveIterator& list, const Move& killer, const Move& tableMove, uint8_t flag) {
    if (killer.isNone() || sameMove(killer, tableMove) || !board.isValidMove(killer) || board.isCapture(killer))
        return false;
    list.handedOut |= flag;
    return true;
}

}  // namespace

// The best move is moved to the front of what is left, the moves it jumps
// keep their order: among equal scores the move generated first comes first.
Move pickBest(MoveIterator& list) {
    Move* const first = list.moves + list.count;
    Move* const last = list.moves + list.len;
    Move* best = first;
    for (Move* m = first + 1; m < last; ++m)
        if (m->score > best->score) best = m;
    const Move picked = *best;
    for (; best > first; --best) *best = best[-1];
    *first = picked;
    ++list.count;
    return picked;
}

namespace {
// Orders moves[first..last) by descending score, equal scores in list order.
// A move that beats the front goes there; any other stops, at the latest,
// behind the front, so its walk needs no test for the start of the range.
void sortDescending(Move* first, Move* last) {
    for (Move* next = first + 1; next < last; ++next) {
        const Move m = *next;
        Move* slot = next;
        if (m.score > first->score) {
            for (; slot > first; --slot) *slot = slot[-1];
        } else {
            for (; slot[-1].score < m.score; --slot) *slot = slot[-1];
        }
        *slot = m;
    }
}

// Orders what is left of the list, the quiet batch and the losing captures
// parked before it, by descending score, equal scores in list order: the
// order in which repeated pickBest calls would hand them out. Every losing
// capture scores below every quiet move, so the batch is sorted on its own
// and put in front of them, and no quiet move is shifted past them.
void sortQuietStage(MoveIterator& list) {
    Move* const first = list.moves + list.count;
    Move* const batch = list.moves + list.mark;
    Move* const last = list.moves + list.len;
    sortDescending(first, batch);
    sortDescending(batch, last);
    if (first < batch) std::rotate(first, batch, last);
}
}  // namespace

void sortByScore(MoveIterator& list) {
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint64_t i = 1; i < list.len; ++i)
            if (list.moves[i].score > list.moves[i - 1].score) {
                std::swap(list.moves[i], list.moves[i - 1]);
                swapped = true;
            }
    }
}

void sortByValueThenScore(MoveIterator& list, int64_t* values) {
    auto stableDescending = [&](auto keyOf) {
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (uint64_t i = 1; i < list.len; ++i)
                if (keyOf(i) > keyOf(i - 1)) {
                    std::swap(list.moves[i], list.moves[i - 1]);
                    std::swap(values[i], values[i - 1]);
                    swapped = true;
                }
        }
    };
    stableDescending([&](uint64_t i) { return values[i]; });
    stableDescending([&](uint64_t i) { return int64_t(list.moves[i].score); });
}

void scoreMoves(const OrderingContext& ctx, const Board& board, MoveIterator& list) {
    for (uint64_t i = list.mark; i < list.len; ++i) {
        Move& m = list.moves[i];
        if (m.kind == KindUnscored) {
            const Piece captured = board.mailbox[m.to];
            if (captured == Empty) {
                if (board.isEnPassantCapture(m)) {
                    m.score = 0;
                    m.kind = KindGoodCapture;
                } else {
                    m.score = quietScore(ctx, board, m);
                    m.kind = KindQuiet;
                }
            } else {
                m.score = pieceValue[captured] - pieceValue[board.mailbox[m.from]];
                m.kind = m.score >= 0 ? KindGoodCapture : KindCheapCapture;
            }
        }
        m.score += kindBonus[m.kind];
    }
}

namespace {
// scoreMoves for the quiet stage's batch, which holds no capture: the same
// scores without the capture tests.
void scoreQuiets(const OrderingContext& ctx, const Board& board, MoveIterator& list) {
    for (Move* m = list.moves + list.mark; m < list.moves + list.len; ++m) {
        if (m->kind == KindUnscored) {
            m->score = quietScore(ctx, board, *m);
            m->kind = KindQuiet;
        }
        m->score += kindBonus[m->kind];
    }
}
}  // namespace

void scoreEvasions(const OrderingContext& ctx, const Board& board, MoveIterator& list) {
    for (uint64_t i = list.mark; i < list.len; ++i) {
        Move& m = list.moves[i];
        if (m.kind != KindUnscored) {
            m.score += kindBonus[m.kind];
            continue;
        }
        const Piece mover = board.mailbox[m.from];
        const int moverValue = pieceValue[mover];
        // A king's move needs no exchange: where the king could be taken the
        // move is illegal, and an illegal move is never handed out.
        const bool exchangeMatters = pieceTypeOf[mover] != King;
        if (board.isCapture(m)) {
            const int capturedValue = board.mailbox[m.to] == Empty ? pieceValue[WhitePawn] : pieceValue[board.mailbox[m.to]];
            if (capturedValue >= moverValue) {
                m.score = capturedValue - moverValue + kindBonus[KindGoodCapture];
                m.kind = KindGoodCapture;
            } else {
                int s = exchangeMatters ? fullExchange(board, m) : 0;
                m.score = (s < 0 ? s + LosingEvasionOffset : capturedValue - moverValue) + kindBonus[KindCheapCapture];
                m.kind = KindCheapCapture;
            }
        } else {
            int s = exchangeMatters ? fullExchange(board, m) : 0;
            m.score = (s < 0 ? s + LosingEvasionOffset : quietScore(ctx, board, m)) + kindBonus[KindQuiet];
            m.kind = KindQuiet;
        }
    }
}

Move nextMove(const OrderingContext& ctx, const Board& board, MoveIterator& list, const Move& tableMove, int ply) {
    while (true) {
        switch (list.stage) {
            case StageTableMove:
                if (tryTableMove(board, list, tableMove)) return tableMove;
                break;

            case StageGenerateEvasions:
                generateBatch(list, generateEvasions(board, list.moves + list.len, board.sideToMove));
                prefetchChildren(ctx, board, list);
                scoreEvasions(ctx, board, list);
                list.stage = StageEvasions;
                break;

            case StageEvasions:
                while (list.count < list.len) {
                    Move m = pickBest(list);
                    if (!isTableMove(list, m, tableMove) && isLegalHere(board, list, m)) return m;
                }
                list.stage = StageDone;
                break;

            case StageGenerateCaptures:
                generateBatch(list, generateCaptures(board, list.moves + list.len, board.sideToMove));
                prefetchChildren(ctx, board, list);
                if (ply < KillerPlies) {
                    prefetchChild(ctx, board, ctx.killers.killers[ply][0]);
                    prefetchChild(ctx, board, ctx.killers.killers[ply][1]);
                }
                scoreMoves(ctx, board, list);
                list.stage = StageCaptures;
                break;

            case StageCaptures:
                if (const Move m = nextCapture(board, list, tableMove, true); !m.isNone()) return m;
                list.stage = StageKiller1;
                break;

            // Plies beyond the killer table (a deep perft) have no killers.
            case StageKiller1:
                list.stage = StageKiller2;
                if (ply < KillerPlies &&
                    tryKiller(board, list, ctx.killers.killers[ply][0], tableMove, Killer1HandedOut))
                    return ctx.killers.killers[ply][0];
                break;

            case StageKiller2:
                list.stage = StageGenerateQuiets;
                if (ply < KillerPlies &&
                    tryKiller(board, list, ctx.killers.killers[ply][1], tableMove, Killer2HandedOut))
                    return ctx.killers.killers[ply][1];
                break;

            case StageGenerateQuiets:
                generateBatch(list, generateQuiets(board, list.moves + list.len, board.sideToMove));
                scoreQuiets(ctx, board, list);
                prefetchChildren(ctx, board, list);
                sortQuietStage(list);  // the scores of this stage no longer change
                list.stage = StageQuiets;
                break;

            case StageQuiets:
                while (list.count < list.len) {
                    const Move m = list.moves[list.count++];
                    if (isTableMove(list, m, tableMove) || !isLegalHere(board, list, m)) continue;
                    if (isHandedOutKiller(list, ctx, m, ply) && !board.isCapture(m)) continue;
                    return m;
                }
                list.stage = StageDone;
                break;

            default:
                list.stage = StageDone;
                return noneMove;
        }
    }
}

Move nextQuiescenceMove(const OrderingContext& ctx, const Board& board, MoveIterator& list, const Move& tableMove,
                        int ply, int qd) {
    while (true) {
        switch (list.stage) {
            case StageTableMove:
                if (tryTableMove(board, list, tableMove)) return tableMove;
                break;

            case StageGenerateEvasions:
            case StageEvasions:  // in check: all evasions, as in the main picker
                return nextMove(ctx, board, list, tableMove, ply);

            case StageGenerateCaptures: {
                list.mark = list.len;
                const Colour us = board.sideToMove;
                list.append(generateCaptures(board, list.moves + list.len, us));
                list.append(generateQuietPromotions(board, list.moves + list.len, us));
                if (qd == 0) list.append(generateQuietChecks(board, list.moves + list.len, us));
                prefetchChildren(ctx, board, list);
                scoreMoves(ctx, board, list);
                list.stage = StageCaptures;
                break;
            }

            case StageCaptures:
                if (const Move m = nextCapture(board, list, tableMove, false); !m.isNone()) return m;
                list.stage = StageDone;
                break;

            default:
                list.stage = StageDone;
                return noneMove;
        }
    }
}

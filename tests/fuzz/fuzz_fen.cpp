// The FEN reader and writer. Any text may be offered: a refused FEN must
// leave the Board as it was and say why; an accepted one must give a Board
// the engine can search (FuzzSupport's invariants, its own FEN read back as
// the same position) whose moves the generators, the legality tests and the
// evaluation handle.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "eval/EvalTestSupport.h"
#include "eval/Evaluator.h"
#include "eval/Parameters.h"

namespace {

// The Board a refused FEN must leave alone: one with castling rights, an
// en-passant square and a move history, under the standard or the
// Fischer-random castling rules.
Board startingBoard(bool chess960) {
    Board b;
    b.setChess960(chess960);
    std::string why;
    if (!b.setFromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", why))
        fuzz::fail("the starting FEN is refused", why);
    b.playMoveList("a2a4");
    return b;
}

// The evaluation of the colour-flipped position, for its own side to move.
int flippedEvaluation(Evaluator& evaluator, const Board& b) {
    Board flipped;
    flipped.setChess960(b.chess960);
    std::string why;
    if (!flipped.setFromFen(flippedFen(b.toFen()), why)) fuzz::fail("the colour-flipped FEN is refused", why);
    evaluator.pawnEntry(flipped.pawnKey) = PawnCacheEntry{};
    return evaluator.evaluate(flipped, -MATE, MATE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    return 0;
}

namespace {

void checkFen(std::string_view fen, const Board& reference, Evaluator& evaluator) {
    Board b = reference;
    std::string why;
    if (!b.setFromFen(fen, why)) {
        fuzz::require(fuzz::sameBoard(b, reference), "a refused FEN leaves the Board unchanged", why);
        fuzz::require(!why.empty(), "a refused FEN is refused with a reason");
        return;
    }
    fuzz::checkBoard(b, "read");
    // The writer's text is read as itself again: a fixed point after one trip.
    Board again = reference;
    fuzz::require(again.setFromFen(b.toFen(), why) && fuzz::sameBoard(again, b),
                  "a FEN written by the engine reads back as the whole Board", b.toFen());
    fuzz::checkMoves(b, "read");
    fuzz::checkPickers(b, fuzz::hashOf(fen), "read");

    // The evaluation reads every table by the men's squares and counts; the
    // pawn cache must give back what the evaluation computed.
    evaluator.pawnEntry(b.pawnKey) = PawnCacheEntry{};
    const int full = evaluator.evaluate(b, -MATE, MATE);
    fuzz::require(full >= -MATE && full <= MATE, "evaluation within -MATE..MATE", b.toFen());
    fuzz::require(evaluator.evaluate(b, -MATE, MATE) == full, "a cached evaluation equals the first", b.toFen());
    // The colours exchanged, the score is the same. The unstoppable-candidate
    // bonus goes to passers in square order, which favours White; where the
    // scores differ, they agree without it.
    if (flippedEvaluation(evaluator, b) != full) {
        const Score saved = UNSTOPPABLE_CANDIDATE_BONUS;
        UNSTOPPABLE_CANDIDATE_BONUS = 0;
        evaluator.pawnEntry(b.pawnKey) = PawnCacheEntry{};
        const bool symmetric = flippedEvaluation(evaluator, b) == evaluator.evaluate(b, -MATE, MATE);
        UNSTOPPABLE_CANDIDATE_BONUS = saved;
        evaluator.pawnEntry(b.pawnKey) = PawnCacheEntry{};
        fuzz::require(symmetric, "the colour-flipped position evaluates the same", b.toFen());
    }
    for (int alpha : {-400, 0, 400}) {
        const int lazy = evaluator.evaluate(b, alpha, alpha + 1);
        fuzz::require(lazy >= -MATE && lazy <= MATE, "windowed evaluation within -MATE..MATE", b.toFen());
    }
}

}  // namespace

// Every text is read by both rule sets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Board standard = startingBoard(false), chess960 = startingBoard(true);
    static Evaluator evaluator;
    const std::string_view fen(reinterpret_cast<const char*>(data), size);
    checkFen(fen, standard, evaluator);
    checkFen(fen, chess960, evaluator);
    return 0;
}

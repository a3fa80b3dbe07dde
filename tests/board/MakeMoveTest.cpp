// Making and unmaking moves: every incremental member must equal its value
// from scratch after each move, and unmaking must restore the Board exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../BoardHelpers.h"
#include "board/Keys.h"
#include "board/PieceSquareTable.h"

namespace {

using test_boards::boardFrom;

// The first member in which two Boards differ, or "" when they agree.
// keyHistory is compared over the positions reached so far.
std::string firstDifference(const Board& a, const Board& b) {
    // The macro below returns from this function at the first mismatch, so its order of use
    // decides which member gets named. In a loop the text shows the expression as written, such as
    // mailbox[s], with both values but not the index.
    std::ostringstream out;
#define VARLENTO_SAME(member)                                                        \
    if (!(a.member == b.member)) {                                                   \
        out << #member << ": " << a.member << " vs " << b.member;                    \
        return out.str();                                                            \
    }
    VARLENTO_SAME(key)
    VARLENTO_SAME(pawnKey)
    for (int p = 0; p < PieceSlots; ++p) VARLENTO_SAME(pieceBitboards[p])
    for (int c = 0; c < 2; ++c) {
        // Adding 0 to hasCastled here, and to inCheck further down, promotes a narrow type to int,
        // so that the message prints a number.
        VARLENTO_SAME(castleRights[c])
        VARLENTO_SAME(hasCastled[c] + 0)
    }
    VARLENTO_SAME(epSquare)
    VARLENTO_SAME(sideToMove)
    for (int s = 0; s < SquareSlots; ++s) VARLENTO_SAME(mailbox[s])
    for (int c = 0; c < 3; ++c) {
        // Three slots, not two: the NoColour entry must also survive a make and unmake unchanged.
        VARLENTO_SAME(colourBitboards[c])
        VARLENTO_SAME(colourCount[c])
        VARLENTO_SAME(material[c])
        VARLENTO_SAME(pstScore[c])
        VARLENTO_SAME(kingSquare[c])
    }
    // historyPly is compared before the key loop at the end, so that loop can take its bound from
    // a alone. The bound also stops at KeyHistorySize - 1 steps back.
    for (int p = 0; p < PieceSlots; ++p) VARLENTO_SAME(pieceCount[p])
    VARLENTO_SAME(moveCounter)
    VARLENTO_SAME(historyPly)
    VARLENTO_SAME(fiftyCounter)
    VARLENTO_SAME(phase)
    VARLENTO_SAME(inCheck + 0)
    for (int back = 0; back <= std::min(a.historyPly, KeyHistorySize - 1); ++back) VARLENTO_SAME(keyAt(back))
#undef VARLENTO_SAME
    return "";
}

// The first incremental member that disagrees with its value recomputed
// from the mailbox, or "". The phase is compared only when `exactPhase`:
// after a promotion it depends on the path.
std::string firstInconsistency(const Board& b, bool exactPhase) {
    // Everything starts at zero and the scan skips empty squares, so the Empty slot stays 0 here
    // and the Board's own Empty slot has to be 0 as well.
    Bitboard pieces[PieceSlots] = {}, colours[2] = {};
    int counts[PieceSlots] = {}, colourCounts[2] = {}, material[2] = {};
    // Summed as unsigned 32-bit values: a negative table entry wraps modulo 2^32 instead of
    // overflowing a signed sum.
    uint32_t pst[2] = {};
    // The third entry, for NoColour, is never written and must match a kingSquare of NoSquare. A
    // colour without a king would show up as NoSquare too.
    int kings[3] = {NoSquare, NoSquare, NoSquare};
    uint64_t key = 0, pawnKey = 0;
    // Total phase weight of the men on the board. The phase is 40 minus this, clamped to 0..32:
    // bare kings weigh 0 and give 40, which becomes 32.
    int weight = 0;
    for (Square s = 0; s < 64; ++s) {
        const Piece p = b.mailbox[s];
        if (p == Empty) continue;
        // Rejects a corrupt mailbox entry before it is used to index the piece tables below.
        if (p < 0 || p > Empty) return "mailbox holds " + std::to_string(p);
        const Colour c = pieceColourOf[p];
        pieces[p] |= squareBit(s);
        colours[c] |= squareBit(s);
        counts[p] += 1;
        colourCounts[c] += 1;
        material[c] += pieceValue[p];
        pst[c] += uint32_t(pieceSquareTable[p][s]);
        weight += phaseWeight[pieceTypeOf[p]];
        key ^= zobrist::pieceSquare[p][s];
        // A pawn's square key goes into both keys. The pawn key takes nothing else, so it is 0
        // when no pawns are left.
        if (pieceTypeOf[p] == Pawn) pawnKey ^= zobrist::pieceSquare[p][s];
        if (pieceTypeOf[p] == King) kings[c] = s;
    }
    // Each side's rights are 0 to 3, with 1 for king side and 2 for queen side, so the pair gives
    // an index from 0 to 15. White 1 and Black 2 give 1 * 4 + 2 = 6.
    key ^= zobrist::castling[b.castleRights[White] * 4 + b.castleRights[Black]];
    // Only the file enters the key. epSquare is the square of the pawn that double-stepped, which
    // shares its file with the target square behind it.
    if (b.epSquare != NoSquare) key ^= zobrist::enPassant[fileOf(b.epSquare)];
    key ^= zobrist::side[b.sideToMove];

    std::ostringstream out;
#define VARLENTO_CHECK(actual, expected)                                           \
    if (!((actual) == (expected))) {                                               \
        out << #actual << ": " << (actual) << ", from scratch " << (expected);     \
        return out.str();                                                          \
    }
    // The stored key, the Board's own recomputation and the newest history entry are each held
    // against the key built here, so an error common to makeMove and computeKey is still caught.
    VARLENTO_CHECK(b.key, key)
    VARLENTO_CHECK(b.pawnKey, pawnKey)
    VARLENTO_CHECK(b.computeKey(), key)
    VARLENTO_CHECK(b.computePawnKey(), pawnKey)
    VARLENTO_CHECK(b.keyAt(0), key)
    for (int p = 0; p < PieceSlots; ++p) {
        VARLENTO_CHECK(b.pieceBitboards[p], pieces[p])
        VARLENTO_CHECK(b.pieceCount[p], counts[p])
    }
    // Only the two real colours are summed from the mailbox. The NoColour bitboard is checked
    // separately below against its fixed value, all bits set.
    for (int c = 0; c < 2; ++c) {
        VARLENTO_CHECK(b.colourBitboards[c], colours[c])
        VARLENTO_CHECK(b.colourCount[c], colourCounts[c])
        VARLENTO_CHECK(b.material[c], material[c])
        VARLENTO_CHECK(b.pstScore[c], pst[c])
    }
    for (int c = 0; c < 3; ++c) VARLENTO_CHECK(b.kingSquare[c], kings[c])
    VARLENTO_CHECK(b.colourBitboards[NoColour], ~Bitboard(0))
    VARLENTO_CHECK(b.mailbox[NoSquare], int(Empty))
    VARLENTO_CHECK(b.phase >= 0 && b.phase <= 32, true)
    if (exactPhase) VARLENTO_CHECK(b.phase, std::clamp(40 - weight, 0, 32))
    if (b.epSquare != NoSquare) {
        // The pawn that has just double-stepped belongs to the side not to move.
        const Colour mover = b.sideToMove ^ 1;
        // Ranks count from 0: after e2e4 epSquare is 28 on rank index 3, and after d7d5 it is 35
        // on rank index 4.
        VARLENTO_CHECK(b.mailbox[b.epSquare], pieceOf(mover, Pawn))
        VARLENTO_CHECK(rankOf(b.epSquare), mover == White ? 3 : 4)
    }
#undef VARLENTO_CHECK
    return "";
}

// Random games from many positions, null moves mixed in, each made move
// checked against the from-scratch values and each unmade one against the
// Board it was made from.
TEST(MakeMoveTest, RandomGamesKeepEveryMemberConsistentAndUnmakeRestoresTheBoard) {
    struct Start {
        std::string fen;
        bool chess960;
    };
    std::vector<Start> starts;
    // The perft positions are all played under the standard castling rules. The Chess960 starts
    // are listed separately below with their flag set.
    for (const std::string& fen : test_boards::perftPositions()) starts.push_back({fen, false});
    starts.insert(starts.end(), {
        {"r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6 0 1", false},  // promotions both ways, castling, en passant
        {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", false},                   // a pinned en-passant capture
        {"7k/PPPPPP2/8/8/8/8/pppppp2/7K w - - 0 1", false},           // a race of promotions
        {"rnbqkbnr/1ppppppp/q7/8/8/Q7/1PPPPPPP/RNBQKBNR w KQkq - 0 1", false},  // more men than at the start
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 97 1000000000", false},        // huge move counter, fifty rule near
        // Chess960 castlings onto the rook's square, with king or rook already
        // on its target, and a king between two rooks that keep their rights
        {"1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 0 1", true},
        {"1rk3r1/pppppppp/8/8/8/8/PPPPPPPP/1RK3R1 w GBgb - 0 1", true},
        {"2r1kr2/pppppppp/8/8/8/8/PPPPPPPP/2R1KR2 w FCfc - 0 1", true},
        {"rkr5/pppppppp/8/8/8/8/PPPPPPPP/RKR5 w CAca - 0 1", true},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
    });
    constexpr int Games = 6;
    constexpr int MaxPlies = 80;
    // One made move, with its undo record and a full copy of the Board from just before it, for
    // comparison when the move is taken back.
    struct Step {
        bool null;
        UndoRecord undo;
        Board before;
    };
    for (size_t f = 0; f < starts.size(); ++f) {
        const std::string& fen = starts[f].fen;
        for (int game = 0; game < Games; ++game) {
            // The seed depends only on the start and the game, so a failure can be replayed: start
            // 2, game 3 uses 2003. Inserting a start in the middle of the list shifts the seeds of
            // those after it.
            std::mt19937 rng(uint32_t(1000 * f + game));
            Board b = boardFrom(fen, starts[f].chess960);
            // With a raw phase below 0 the stored phase is clamped to 0 and loses the excess. From
            // -6, capturing a pawn of weight 1 makes the stored phase 1, while a fresh count gives
            // -5, clamped to 0.
            bool exactPhase = b.computePhase() >= 0;
            ASSERT_EQ(firstInconsistency(b, exactPhase), "") << fen;
            std::vector<Step> steps;
            // At most one Step is pushed per ply, so the vector never has to grow and copy the
            // Boards it holds.
            steps.reserve(MaxPlies);
            std::string line;
            for (int ply = 0; ply < MaxPlies; ++ply) {
                const std::vector<Move> legal = test_boards::legalMoves(b);
                // Mate and stalemate are what end a game early; the fifty-move counter and
                // repetitions do not stop it.
                if (legal.empty()) break;
                // A null move is tried about one time in eight, and never in check, where passing
                // would leave the king open to capture. The current Board is copied into the Step
                // before anything is made.
                steps.push_back(Step{!b.inCheck && rng() % 8 == 0, {}, b});
                Step& step = steps.back();
                if (step.null) {
                    b.makeNullMove(step.undo);
                    line += "null ";
                } else {
                    const Move m = legal[rng() % legal.size()];
                    // Stays false for the rest of the game, because later captures and moves build
                    // on the path-dependent phase.
                    if (m.promotes()) exactPhase = false;
                    // Has to be asked before makeMove, since the prediction starts from the
                    // position the move is played in.
                    const uint64_t foreseen = b.keyAfter(m);
                    b.makeMove(m, step.undo);
                    line += moveToText(m) + " ";
                    // Foreseen exactly unless a second piece moved or a right went.
                    const bool secondPiece = step.undo.castledSide != 0 ||
                                             (step.undo.capturedSquare != NoSquare && step.undo.capturedSquare != m.to);
                    // Compares the castling index after the move with the one in the saved Board,
                    // so any lost right counts, including one lost by having a rook captured.
                    const bool rightsKept = b.castlingKeyIndex() == step.before.castlingKeyIndex();
                    // Ordinary captures, promotions and double steps must therefore be foreseen
                    // exactly. In the excluded cases the real key is still checked from scratch
                    // below.
                    if (!secondPiece && rightsKept) {
                        ASSERT_EQ(foreseen, b.key) << fen << " after " << line;
                    }
                }
                // Refreshed for the side now to move, because the next ply reads inCheck when
                // deciding whether a null move is allowed.
                b.updateInCheck(b.sideToMove);
                const std::string problem = firstInconsistency(b, exactPhase);
                ASSERT_EQ(problem, "") << fen << " after " << line;
                // Null moves take a place in the key history just as real moves do.
                ASSERT_EQ(b.historyPly, ply + 1);
            }
            // Undo records only fit the position their own move produced, so the game is taken
            // back strictly last move first.
            while (!steps.empty()) {
                const Step& step = steps.back();
                if (step.null)
                    b.unmakeNullMove(step.undo);
                else
                    b.unmakeMove(step.undo);
                // Checked at every step back rather than only at the start of the game, so a
                // failure points to the ply whose undo went wrong.
                ASSERT_EQ(firstDifference(b, step.before), "")
                    << fen << " unmaking ply " << steps.size() << " of " << line;
                // Comes last because step refers to the element being removed.
                steps.pop_back();
            }
        }
    }
}

// One move from a position: the result must be the position of the expected
// FEN (keys and sums included), and unmaking must give the original back.
TEST(MakeMoveTest, SingleMovesReachTheExpectedPosition) {
    // The castled flags are listed by hand because a FEN cannot express them.
    struct Case {
        const char* fen;
        const char* move;
        const char* expected;
        bool whiteCastled, blackCastled;
        int phase;  // -1: the phase of the expected position; promotions give their own
        bool chess960 = false;
    };
    // The expected FENs also pin the counters. The move number rises after every move, White's
    // included, so 1 becomes 2 after e2e4. Castling sets the half-move clock to 0, while a plain
    // king move takes it from 3 to 4.
    const Case cases[] = {
        // double step: en-passant square and key, counters
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 2", false, false, -1},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "e7e5",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", false, false, -1},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "g8f6",
         "rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 1 2", false, false, -1},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3",
         "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 2", false, false, -1},
        // king and rook moves, castling both ways for both sides
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "e1f1", "r3k2r/8/8/8/8/8/8/R4K1R b kq - 4 2", false, false, -1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 0 2", true, false, -1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "e1c1", "r3k2r/8/8/8/8/8/8/2KR3R b kq - 0 2", true, false, -1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 1", "e8g8", "r4rk1/8/8/8/8/8/8/R3K2R w KQ - 0 2", false, true, -1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 1", "e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 0 2", false, true, -1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "a1b1", "r3k2r/8/8/8/8/8/8/1R2K2R b Kkq - 4 2", false, false, -1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "h1h8", "r3k2R/8/8/8/8/8/8/R3K3 b Qq - 0 2", false, false, -1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 1", "a8a1", "4k2r/8/8/8/8/8/8/r3K2R w Kk - 0 2", false, false, -1},
        // en passant both ways
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "e5f6",
         "rnbqkbnr/ppp1p1pp/5P2/3p4/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 4", false, false, -1},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", "4k3/8/8/8/8/4p3/8/4K3 w - - 0 2", false, false, -1},
        // promotions: +capture then -promotion, each step clamped
        {"r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1", "b7a8q", "Q3k3/8/8/8/8/8/8/4K3 b - - 0 2", false, false, 28},
        {"r3k2r/1P6/8/8/8/8/PPP5/R2QK2R w - - 0 1", "b7a8q", "Q3k2r/8/8/8/8/8/PPP5/R2QK2R b - - 0 2", false, false, 22},
        {"rnbqkbnr/pP1ppppp/8/8/8/8/P1PPPPPP/RNBQKBNR w KQkq - 0 1", "b7c8q",
         "rnQqkbnr/p2ppppp/8/8/8/8/P1PPPPPP/RNBQKBNR b KQkq - 0 2", false, false, 0},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 5 1", "b7b8n", "1N2k3/8/8/8/8/8/8/4K3 b - - 0 2", false, false, 31},
        {"4k3/8/8/8/8/8/6p1/4K2R b K - 0 1", "g2h1r", "4k3/8/8/8/8/8/8/4K2r w - - 0 2", false, false, 30},
        // Chess960: king and rook swap squares, one of them stays, the king takes its rook's square
        {"1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 3 1", "f1g1",
         "1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 b gb - 0 2", true, false, -1, true},
        {"1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 3 1", "f1b1",
         "1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/2KR2R1 b gb - 0 2", true, false, -1, true},
        {"1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 b GBgb - 3 1", "f8b8",
         "2kr2r1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GB - 0 2", false, true, -1, true},
        {"4k3/8/8/8/8/8/8/2R1KR2 w FC - 3 1", "e1f1", "4k3/8/8/8/8/8/8/2R2RK1 b - - 0 2", true, false, -1, true},
        {"4k3/8/8/8/8/8/8/1RK3R1 w GB - 3 1", "c1b1", "4k3/8/8/8/8/8/8/2KR2R1 b - - 0 2", true, false, -1, true},
        {"4k3/8/8/8/8/8/8/RKR5 w CA - 3 1", "b1c1", "4k3/8/8/8/8/8/8/R4RK1 b - - 0 2", true, false, -1, true},
        // a castling rook moving or taken gives up its own side's right only
        {"1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 3 1", "g1g2", "1r3kr1/8/8/8/8/8/6R1/1R3K2 b Bgb - 4 2", false, false, -1, true},
        {"1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 3 1", "b1b8", "1R3kr1/8/8/8/8/8/8/5KR1 b Gg - 0 2", false, false, -1, true},
    };
    for (const Case& c : cases) {
        Board b = boardFrom(c.fen, c.chess960);
        const Board before = b;
        // Set up directly from text, so its keys and sums owe nothing to makeMove.
        const Board expected = boardFrom(c.expected, c.chess960);
        UndoRecord u;
        // The move comes from text, not from the move generator. The TextToMove test expects kind
        // 0 even for a promotion, so makeMove has to cope without it.
        b.makeMove(b.textToMove(c.move), u);
        const std::string where = std::string(c.fen) + " " + c.move;
        EXPECT_EQ(b.toFen(), c.expected) << where;
        EXPECT_EQ(b.key, expected.key) << where;
        EXPECT_EQ(b.pawnKey, expected.pawnKey) << where;
        EXPECT_EQ(b.keyAt(0), b.key) << where;
        for (int p = 0; p < PieceSlots; ++p) {
            EXPECT_EQ(b.pieceBitboards[p], expected.pieceBitboards[p]) << where << " piece " << p;
            EXPECT_EQ(b.pieceCount[p], expected.pieceCount[p]) << where << " piece " << p;
        }
        for (int col = 0; col < 3; ++col) {
            EXPECT_EQ(b.colourBitboards[col], expected.colourBitboards[col]) << where;
            EXPECT_EQ(b.colourCount[col], expected.colourCount[col]) << where;
            EXPECT_EQ(b.material[col], expected.material[col]) << where;
            EXPECT_EQ(b.pstScore[col], expected.pstScore[col]) << where;
            EXPECT_EQ(b.kingSquare[col], expected.kingSquare[col]) << where;
        }
        // A promotion does not give back the pawn's weight. In the case expecting 22 the phase
        // starts at 24, gains 2 for the rook and loses 4 for the queen, whereas the resulting
        // position set up from its FEN has 23.
        EXPECT_EQ(b.phase, c.phase < 0 ? expected.phase : c.phase) << where;
        EXPECT_EQ(bool(b.hasCastled[White]), c.whiteCastled) << where;
        EXPECT_EQ(bool(b.hasCastled[Black]), c.blackCastled) << where;
        // The same undo record must bring back everything compared above, and also the castled
        // flags, the clocks and the key history.
        b.unmakeMove(u);
        EXPECT_EQ(firstDifference(b, before), "") << where;
    }
}

TEST(MakeMoveTest, EnPassantCaptureRecordsThePawnOnItsOwnSquare) {
    Board b = boardFrom("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    UndoRecord u;
    b.makeMove(b.textToMove("e5f6"), u);
    EXPECT_EQ(u.capturedPiece, BlackPawn);
    // The pawn stands on f5, 5 + 8 * 4 = 37, not on the capturing move's target f6, which is 45.
    // An undo relying on the target square would put it back on the wrong square.
    EXPECT_EQ(u.capturedSquare, 37);  // f5
    EXPECT_EQ(b.mailbox[37], Empty);
    // All 32 men give phase 0, and the captured pawn adds its weight of 1.
    EXPECT_EQ(b.phase, 1);
}

TEST(MakeMoveTest, NullMovePassesTheTurnAndUnmakes) {
    // Starts with an en-passant square set and a non-zero clock, so that clearing the one and
    // advancing the other both show.
    Board b = boardFrom("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 4 1");
    const Board before = b;
    UndoRecord u;
    b.makeNullMove(u);
    // Passing drops the en-passant square and raises both counters, from 4 1 to 5 2.
    const Board expected = boardFrom("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 5 2");
    EXPECT_EQ(b.toFen(), expected.toFen());
    // Matches only if the side key is switched and the key of the en-passant file taken out.
    EXPECT_EQ(b.key, expected.key);
    EXPECT_EQ(b.keyAt(0), b.key);
    EXPECT_EQ(b.historyPly, 1);
    b.unmakeNullMove(u);
    // The en-passant square and both counters must return, though the null move moved no man.
    EXPECT_EQ(firstDifference(b, before), "");
}

}  // namespace

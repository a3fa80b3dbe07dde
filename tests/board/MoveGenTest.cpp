// The move generators: their order where the move picker relies on it,
// castling and evasion rules, and, over many positions from random play,
// how the five generators relate to each other and to the legal moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../BoardHelpers.h"
#include "search/History.h"
#include "search/MovePicker.h"
#include "search/Perft.h"

namespace {

using test_boards::boardAfter;
using test_boards::boardFrom;
using test_boards::generated;
using test_boards::texts;

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

using Generator = int (*)(const Board&, Move*, Colour);

TEST(MoveGenTest, GenerationOrder) {
    // Pawn moves come first, file by file with the single step ahead of the double, then knight
    // moves by origin and target square. The lists are compared in order, so a reordered generator
    // fails even when its moves are right.
    const std::vector<std::string> startMoves = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                                 "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                                 "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
    struct Case {
        const char* what;
        const char* fen;
        // These moves are played from fen before generating. The en-passant case needs them, since
        // its right arises from the last move, f7f5.
        const char* moves;
        Generator generator;
        std::vector<std::string> expected;
    };
    // The expected lists fix several orders: promotions run queen, knight, rook, bishop; captures
    // go from pawns to knights to rooks; king steps come last. Evasions are pseudo-legal: in the
    // rook check e1e2 is listed although the king stays on the attacked e-file, so callers still
    // have to test legality.
    const Case cases[] = {
        {"start, quiets", StartFen, "", generateQuiets, startMoves},
        {"start, all", StartFen, "", generateAll, startMoves},
        {"start, captures", StartFen, "", generateCaptures, {}},
        {"start, quiet checks", StartFen, "", generateQuietChecks, {}},
        {"promotion captures", "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", generateCaptures,
         {"b7a8q", "b7a8n", "b7a8r", "b7a8b"}},
        {"promotion pushes first, then the king", "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", generateQuiets,
         {"b7b8q", "b7b8n", "b7b8r", "b7b8b", "e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}},
        {"black promotions", "4k3/8/8/8/8/8/6p1/4K2R b - - 0 1", "", generateCaptures,
         {"g2h1q", "g2h1n", "g2h1r", "g2h1b"}},
        {"quiet promotions", "r3k3/1P4P1/8/8/8/8/8/4K3 w - - 0 1", "", generateQuietPromotions,
         {"b7b8q", "b7b8n", "b7b8r", "b7b8b", "g7g8q", "g7g8n", "g7g8r", "g7g8b"}},
        {"en passant", StartFen, "e2e4 d7d5 e4e5 f7f5", generateCaptures, {"e5f6"}},
        {"captures by piece kind, then by square", "3qk3/8/1b3r1R/3N4/4n3/3P1P2/8/4K3 w - - 0 1", "",
         generateCaptures, {"d3e4", "f3e4", "d5b6", "d5f6", "h6f6"}},
        {"evasions of a rook check", "4r2k/8/8/8/8/8/6B1/4K3 w - - 0 1", "", generateEvasions,
         {"g2e4", "e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}},
        {"evasions of a knight check", "4k3/8/8/8/8/3n4/2P5/4K3 w - - 0 1", "", generateEvasions,
         {"c2d3", "e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}},
        {"evasions take the checking pawn en passant", "4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1", "", generateEvasions,
         {"e5d6", "e4d3", "e4e3", "e4f3", "e4d4", "e4f4", "e4d5", "e4f5"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(generated(c.generator, boardAfter(c.fen, c.moves))), c.expected) << c.what;
}

TEST(MoveGenTest, GeneratedKinds) {
    // The a2 pawn shuts in the rook on a1, so the only captures are the four promotions on a8, and
    // a single expected kind covers them all.
    Board b = boardFrom("r3k3/1P6/8/8/8/8/P7/R3K3 w Q - 0 1");
    for (const Move& m : generated(generateCaptures, b)) EXPECT_EQ(m.kind, KindCapturePromotion) << moveToText(m);
    for (const Move& m : generated(generateQuiets, b)) {
        // Promotion is tested first, then castling is recognised by its text. Only the king stands
        // on e1, so no other move can read e1c1.
        const int expected = m.promotes() ? KindPromotion : moveToText(m) == "e1c1" ? KindCastling : KindUnscored;
        EXPECT_EQ(m.kind, expected) << moveToText(m);
        EXPECT_EQ(m.score, 0) << moveToText(m);
    }
}

// Castling under both rule sets: standard chess writes it as the king's
// step of two squares, Chess960 as the king taking its own rook, and the
// king and rook end on g and f (c and d) from wherever they start.
TEST(MoveGenTest, Castling) {
    struct Case {
        const char* what;
        bool chess960;
        const char* fen;
        std::vector<std::string> castlings;
    };
    const Case cases[] = {
        {"king side", false, "4k3/8/8/8/8/8/8/4K2R w K - 0 1", {"e1g1"}},
        {"f1 attacked", false, "4k3/8/8/8/8/8/6b1/4K2R w K - 0 1", {}},
        {"g1 attacked", false, "4k3/8/8/8/8/8/7p/4K2R w K - 0 1", {}},
        {"only the rook attacked", false, "4k3/7r/8/8/8/8/8/4K2R w K - 0 1", {"e1g1"}},
        {"queen side with b1 attacked", false, "4k3/8/8/8/8/n7/8/R3K3 w Q - 0 1", {"e1c1"}},
        {"d1 attacked", false, "4k3/8/8/8/8/4n3/8/R3K3 w Q - 0 1", {}},
        {"c1 attacked", false, "4k3/8/8/8/8/1n6/8/R3K3 w Q - 0 1", {}},
        {"b1 occupied", false, "4k3/8/8/8/8/8/8/RN2K3 w Q - 0 1", {}},
        {"in check", false, "4k3/8/8/8/8/8/8/R3K2r w Q - 0 1", {}},
        {"both ways, king side first", false, "r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", {"e8g8", "e8c8"}},
        {"no rights", false, "r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", {}},
        {"the king lands on its rook's square", true, "4k3/8/8/8/8/8/8/1R3KR1 w GB - 0 1", {"f1g1", "f1b1"}},
        {"the king already on its target", true, "4k3/8/8/8/8/8/8/1RK3R1 w GB - 0 1", {"c1g1", "c1b1"}},
        {"the rook already on its target", true, "4k3/8/8/8/8/8/8/2R1KR2 w FC - 0 1", {"e1f1", "e1c1"}},
        {"the standard array", true, "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"e8h8", "e8a8"}},
        // the other castling rook stands on the queen-side rook's path
        {"a king between two rooks", true, "4k3/8/8/8/8/8/8/RKR5 w CA - 0 1", {"b1c1"}},
        {"the rook's target occupied", true, "4k3/8/8/8/8/8/8/RK1N4 w A - 0 1", {}},
        {"a square the king crosses attacked", true, "4k3/8/8/8/8/8/4r3/1K5R w H - 0 1", {}},
        // the rook leaving b1 would open the rank from a1 to the king on c1
        {"the rook shields the king's target", true, "4k3/8/8/8/8/8/8/qRK3R1 w GB - 0 1", {"c1g1"}},
        {"in check, Chess960", true, "4k3/8/8/2q5/8/8/8/1RK3R1 w GB - 0 1", {}},
    };
    for (const Case& c : cases) {
        const Board b = boardFrom(c.fen, c.chess960);
        for (Generator g : {generateQuiets, generateAll}) {
            std::vector<std::string> castlings;
            for (const Move& m : generated(g, b))
                if (m.kind == KindCastling) castlings.push_back(moveToText(m));
            EXPECT_EQ(castlings, c.castlings) << c.what;
        }
        for (const std::string& text : c.castlings) EXPECT_TRUE(b.isValidMove(b.textToMove(text))) << c.what;
    }
}

// Each rule set knows castling in its own form only; a king step that
// reads like the other form stays a king step.
TEST(MoveGenTest, CastlingTextOfEachRuleSet) {
    struct Case {
        const char* fen;
        bool chess960;
        const char* text;
        bool valid;
    };
    // With Chess960 rules e1g1 is neither a king step, being two squares long, nor a king taking
    // its own rook, so it is refused. f1g1 is a single step and stays valid beside the castling
    // f1h1.
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1h1", false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1h1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1a1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1g1", false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1c1", false},
        {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", true, "f1g1", true},  // the king's step
        {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", true, "f1h1", true},  // castling
    };
    for (const Case& c : cases) {
        const Board b = boardFrom(c.fen, c.chess960);
        EXPECT_EQ(b.isValidMove(b.textToMove(c.text)), c.valid) << c.fen << " " << c.text;
    }
    // f1g1 and f1h1 both put the king on g1; only castling moves the rook.
    Board b = boardFrom("4k3/8/8/8/8/8/8/5K1R w H - 0 1", true);
    b.playMoveList("f1h1");
    // The counters tell the two apart as well: castling resets the fifty counter to 0, while the
    // king's step below raises it to 1. Both give up the castling right.
    EXPECT_EQ(b.toFen(), "4k3/8/8/8/8/8/8/5RK1 b - - 0 2");
    b = boardFrom("4k3/8/8/8/8/8/8/5K1R w H - 0 1", true);
    b.playMoveList("f1g1");
    EXPECT_EQ(b.toFen(), "4k3/8/8/8/8/8/8/6KR b - - 1 2");
}

TEST(MoveGenTest, QuietChecksOfAKnight) {
    // b1a3 and b1c3 check the king on b5; nothing else does.
    Board b = boardFrom("8/8/8/1k6/8/8/8/1N2K3 w - - 0 1");
    EXPECT_EQ(texts(generated(generateQuietChecks, b)), (std::vector<std::string>{"b1a3", "b1c3"}));
}

TEST(MoveGenTest, TwoHundredEighteenMoves) {
    Board b = boardFrom("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
    EXPECT_EQ(test_boards::legalMoves(b).size(), 218u);
    // Both tables are static, so they persist outside the stack frame, and each is cleared before
    // perft uses it to order moves. The count from perft must match the plain list of legal moves.
    static HistoryTable history;
    history.clear();
    static KillerTable killers;
    killers.clearForSearch();
    const OrderingContext ctx{history, killers};
    EXPECT_EQ(perft(ctx, b, 1, 1), 218u);
}

// Positions from random play out of the perft positions, plus a few where
// checks, pins and promotions are certain.
std::vector<Board> sampledPositions() {
    std::vector<std::string> starts = test_boards::perftPositions();
    starts.insert(starts.end(), {
        "r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6 0 1",
        "4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1",
        "4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1",
        "8/2p5/8/KP5r/8/8/8/7k b - - 0 1",
        "3r4/8/8/R2Bk3/8/8/2P5/4K2R w K - 0 1",
        "5k2/8/8/8/8/8/8/4K2R w K - 0 1",
        "2r1k3/8/8/8/8/8/3PPP2/R3K2R w KQ - 0 1",
        "3k4/8/8/8/8/8/8/R3K3 w Q - 0 1",
        "7k/8/8/8/3N4/8/8/Q3K3 w - - 0 1",
        "8/8/8/R1P4k/8/8/8/4K3 w - - 0 1",
        "7k/8/8/8/8/2P5/8/B3K3 w - - 0 1",
        "7k/8/8/8/3R4/8/8/B3K3 w - - 0 1",
        "7k/7B/8/8/8/8/8/4K2R w - - 0 1",
        "7k/1P6/8/8/8/8/8/1R2K3 w - - 0 1",
        "8/RP5k/8/8/8/8/8/4K3 w - - 0 1",  // the discovering push would promote
    });
    std::vector<Board> boards;
    // One generator runs through all starts and games, so adding, removing or moving a start
    // changes every game after it. The totals required at the end of
    // GeneratorsAgreeOverManyPositions can shift with it.
    std::mt19937 rng(7);
    for (const std::string& fen : starts) {
        for (int game = 0; game < 8; ++game) {
            Board b = boardFrom(fen);
            for (int ply = 0; ply < 40; ++ply) {
                // The position is stored before the test for legal moves, so mates and stalemates
                // are part of the sample. Each start gives at most 8 * 40 = 320 positions.
                boards.push_back(b);
                const std::vector<Move> legal = test_boards::legalMoves(b);
                if (legal.empty()) break;
                UndoRecord u;
                b.makeMove(legal[rng() % legal.size()], u);
                // The stored copies are later sorted into in-check and other positions by this
                // flag, so it has to be refreshed after each move.
                b.updateInCheck(b.sideToMove);
            }
        }
    }
    return boards;
}

bool sameMove(const Move& a, const Move& b) {
    // The score is left out on purpose of the comparison: two generators may list the same move
    // with different scores.
    return a.from == b.from && a.to == b.to && a.promotion == b.promotion && a.kind == b.kind;
}

std::vector<std::string> sortedWithKinds(const std::vector<Move>& moves) {
    std::vector<std::string> out;
    // Adding the kind makes a move with the right squares but the wrong kind count as different.
    // Sorting removes the generators' order and brings duplicates side by side, which the
    // adjacent_find checks rely on.
    for (const Move& m : moves) out.push_back(moveToText(m) + ":" + std::to_string(m.kind));
    std::sort(out.begin(), out.end());
    return out;
}

// Does the move, once made, leave the side that made it in check, or give
// check to the other side?
struct After {
    bool ownKingAttacked, givesCheck;
};
After after(Board& b, const Move& m) {
    UndoRecord u;
    // The mover has to be noted before makeMove, which passes the turn to the other side.
    const Colour us = b.sideToMove;
    b.makeMove(m, u);
    // The first argument is the side whose king is tested, not the attacker. The move may be
    // illegal, so the mover's own king can come out attacked. Both answers are taken before the
    // move is undone.
    const After result{b.isSquareAttacked(us, b.kingSquare[us]), b.isSquareAttacked(us ^ 1, b.kingSquare[us ^ 1])};
    b.unmakeMove(u);
    return result;
}

TEST(MoveGenTest, GeneratorsAgreeOverManyPositions) {
    const std::vector<Board> boards = sampledPositions();
    int inCheck = 0, withQuietChecks = 0;
    for (const Board& b : boards) {
        Board work = b;
        const std::string fen = b.toFen();
        const std::vector<Move> all = generated(generateAll, b);

        // Captures and quiet moves split all moves between them.
        std::vector<Move> split = generated(generateCaptures, b);
        for (const Move& m : split) EXPECT_TRUE(b.isCapture(m)) << fen << " " << moveToText(m);
        const std::vector<Move> quiets = generated(generateQuiets, b);
        for (const Move& m : quiets) EXPECT_FALSE(b.isCapture(m)) << fen << " " << moveToText(m);
        split.insert(split.end(), quiets.begin(), quiets.end());
        ASSERT_EQ(sortedWithKinds(split), sortedWithKinds(all)) << fen;

        // No move is listed twice, none lands on an own man, and the
        // legality test agrees with making the move.
        const std::vector<std::string> allSorted = sortedWithKinds(all);
        ASSERT_EQ(std::adjacent_find(allSorted.begin(), allSorted.end()), allSorted.end()) << fen;
        std::vector<Move> legal;
        for (const Move& m : all) {
            EXPECT_NE(pieceColourOf[b.mailbox[m.to]], b.sideToMove) << fen << " " << moveToText(m);
            const bool isLegal = b.isLegal(m);
            EXPECT_EQ(isLegal, !after(work, m).ownKingAttacked) << fen << " " << moveToText(m);
            EXPECT_EQ(b.isValidMove(m), isLegal) << fen << " " << moveToText(m);
            if (isLegal) legal.push_back(m);
        }
        EXPECT_EQ(b.countLegalMoves(), int(legal.size())) << fen;

        // Quiet promotions are exactly the promoting pushes.
        std::vector<Move> promotingPushes;
        for (const Move& m : quiets)
            if (m.promotes()) promotingPushes.push_back(m);
        EXPECT_EQ(sortedWithKinds(generated(generateQuietPromotions, b)), sortedWithKinds(promotingPushes)) << fen;

        // In check, the evasions hold every legal move, each once.
        if (b.inCheck) {
            ++inCheck;
            std::vector<Move> legalEvasions;
            const std::vector<Move> evasions = generated(generateEvasions, b);
            for (const Move& m : evasions) {
                EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Move& x) { return sameMove(x, m); }))
                    << fen << " evasion " << moveToText(m) << " is not pseudo-legal";
                if (b.isLegal(m)) legalEvasions.push_back(m);
            }
            EXPECT_EQ(sortedWithKinds(legalEvasions), sortedWithKinds(legal)) << fen;
            const std::vector<std::string> sorted = sortedWithKinds(evasions);
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << fen;
        }

        // Quiet checks: every quiet, non-promoting move that gives check,
        // castling included, except plain king moves, and nothing else.
        std::vector<Move> expectedChecks;
        for (const Move& m : quiets) {
            const bool plainKingMove = pieceTypeOf[b.mailbox[m.from]] == King && m.kind != KindCastling;
            if (!m.promotes() && !plainKingMove && after(work, m).givesCheck) expectedChecks.push_back(m);
        }
        const std::vector<Move> checks = generated(generateQuietChecks, b);
        if (!checks.empty()) ++withQuietChecks;
        EXPECT_EQ(sortedWithKinds(checks), sortedWithKinds(expectedChecks)) << fen;
    }
    // The sample must exercise the interesting branches.
    EXPECT_GT(inCheck, 50);
    EXPECT_GT(withQuietChecks, 300);
}

}  // namespace

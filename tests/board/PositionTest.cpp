// Questions asked of a position: attacked squares, legality, validity of
// moves from elsewhere, draws, and playing a move list from text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../BoardHelpers.h"

namespace {

using test_boards::boardAfter;
using test_boards::boardFrom;

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

Square sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

TEST(PositionTest, IsSquareAttacked) {
    struct Case {
        const char* fen;
        Colour defender;
        Square square;
        bool attacked;
    };
    const Case cases[] = {
        {StartFen, White, NoSquare, false},
        {StartFen, White, sq("e6"), true},  // black pawns
        {StartFen, Black, sq("e3"), true},  // white pawns
        {StartFen, White, sq("e4"), false},
        {StartFen, Black, sq("f3"), true},  // knight g1
        {StartFen, Black, sq("e2"), true},  // king, queen, bishop, knight all defend it
        // pawn attacks point the mover's way only
        {"4k3/8/8/3p4/8/8/8/4K3 w - - 0 1", White, sq("c4"), true},
        {"4k3/8/8/3p4/8/8/8/4K3 w - - 0 1", White, sq("e4"), true},
        {"4k3/8/8/3p4/8/8/8/4K3 w - - 0 1", White, sq("c6"), false},
        {"4k3/8/8/3p4/8/8/8/4K3 w - - 0 1", White, sq("d4"), false},
        // sliders stop at the first man, whoever owns it
        {"4k3/8/8/8/8/8/4P3/4R1K1 w - - 0 1", Black, sq("e3"), false},
        {"4k3/8/8/8/8/8/4P3/4R1K1 w - - 0 1", Black, sq("e2"), true},
        {"4k3/8/8/r7/8/8/8/4K3 w - - 0 1", White, sq("h5"), true},
        {"4k3/8/8/r3N3/8/8/8/4K3 w - - 0 1", White, sq("h5"), false},
        {"4k3/8/8/8/8/8/8/b3K3 w - - 0 1", White, sq("h8"), true},
        {"4k3/8/8/8/3P4/8/8/b3K3 w - - 0 1", White, sq("h8"), false},
        {"4k3/8/8/8/8/8/8/q3K3 w - - 0 1", White, sq("a8"), true},
        {"4k3/8/8/8/8/8/8/q3K3 w - - 0 1", White, sq("h8"), true},
        {"4k3/8/8/8/8/8/8/q3K3 w - - 0 1", White, sq("b3"), false},
        // kings and knights
        {"4k3/8/8/3n4/8/8/8/4K3 w - - 0 1", White, sq("e3"), true},
        {"4k3/8/8/3n4/8/8/8/4K3 w - - 0 1", White, sq("d4"), false},
        {"4k3/8/8/3n4/8/8/8/4K3 w - - 0 1", White, sq("d7"), true},
        {"4k3/8/8/3n4/8/8/8/4K3 w - - 0 1", White, sq("d6"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boardFrom(c.fen).isSquareAttacked(c.defender, c.square), c.attacked)
            << c.fen << " square " << c.square;
}

// Legal moves of positions where pins and checks decide, against lists
// worked out by hand.
TEST(PositionTest, LegalMovesUnderPinsAndChecks) {
    struct Case {
        const char* fen;
        const char* moves;  // played first, may be empty
        std::vector<std::string> legal;
    };
    const Case cases[] = {
        // the knight on e2 is pinned by the rook on e8
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "", {"e1d1", "e1d2", "e1f1", "e1f2"}},
        // capturing en passant would empty the fifth rank between king and rook
        {"8/2p5/8/KP5r/8/8/8/7k b - - 0 1", "c7c5", {"a5a4", "a5a6", "a5b6", "b5b6"}},
        // the same capture is fine when no rook waits behind
        {"8/2p5/8/KP6/8/8/8/7k b - - 0 1", "c7c5", {"a5a4", "a5a6", "a5b6", "b5b6", "b5c6"}},
        // in check along the first rank: stepping along the line stays in check
        {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "", {"e1d2", "e1e2", "e1f2"}},
        // a king may not step next to the other king, nor take a defended man
        {"8/8/8/8/8/2k5/1r6/K7 w - - 0 1", "", {}},
        {"8/8/8/8/8/1k6/1r6/K7 w - - 0 1", "", {}},
        {"8/8/8/8/8/8/1r6/K3k3 w - - 0 1", "", {"a1b2"}},
        // double check: only the king moves
        {"4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1", "", {"e1e2", "e1f2"}},
        // the pawn that gives check can be taken en passant
        {"4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1", "",
         {"e4d3", "e4d4", "e4d5", "e4e3", "e4f3", "e4f4", "e4f5", "e5d6"}},
    };
    for (const Case& c : cases) {
        Board b = boardAfter(c.fen, c.moves);
        std::vector<std::string> expected = c.legal;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(test_boards::sortedTexts(test_boards::legalMoves(b)), expected) << c.fen << " " << c.moves;
    }
}

TEST(PositionTest, IsValidMove) {
    struct Case {
        const char* fen;
        const char* moves;
        Move move;  // from text unless `text` is empty
        const char* text;
        bool valid;
    };
    const Move none{};
    const Case cases[] = {
        {StartFen, "", none, "e2e4", true},
        {StartFen, "", none, "e2e3", true},
        {StartFen, "", none, "g1f3", true},
        {StartFen, "", none, "e2e5", false},  // too far
        {StartFen, "", none, "e7e5", false},  // not the side to move
        {StartFen, "", none, "e3e4", false},  // empty square
        {StartFen, "", none, "e1e2", false},  // onto an own man
        {StartFen, "", none, "d1h5", false},  // blocked
        {StartFen, "", none, "g1g3", false},  // not a knight move
        {StartFen, "", none, "e2d3", false},  // diagonal step onto an empty square
        {StartFen, "", none, "e1g1", false},  // castling through men
        {StartFen, "", Move{0, 0, 0, 0, 0}, "", false},              // a cleared killer slot
        {StartFen, "", Move{NoSquare, 28, Empty, 0, 0}, "", false},
        {StartFen, "", Move{12, NoSquare, Empty, 0, 0}, "", false},
        {StartFen, "", Move{12, 28, WhiteQueen, 0, 0}, "", false},  // promotion on a plain push
        // castling: allowed at first, no longer once the king has moved
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "", none, "e1g1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "", none, "e1c1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1 e8f8 f1e1 f8e8", none, "e1g1", false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1 e8f8 f1e1 f8e8", none, "e1c1", false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h2 a8a7", none, "e1g1", false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h2 a8a7", none, "e1c1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1d1", none, "e8c8", false},  // d8 attacked
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1d1", none, "e8g8", true},
        {"r3k2r/8/8/8/8/8/5b2/R3K2R w KQkq - 0 1", "", none, "e1g1", false},  // in check
        // pawn pushes onto or through a man
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "", none, "e2e3", false},
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "", none, "e2e4", false},
        {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", "", none, "e2e4", false},
        {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", "", none, "e2e3", true},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e3 e8e7", none, "e3e5", false},  // double step off the start rank
        // the seventh rank needs a promotion, and a proper one
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", none, "b7b8", false},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", none, "b7b8q", true},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", none, "b7b8n", true},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", Move{49, 57, WhiteKing, 0, 0}, "", false},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", Move{49, 57, WhitePawn, 0, 0}, "", false},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", Move{49, 57, BlackQueen, 0, 0}, "", false},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "", Move{4, 12, WhiteQueen, 0, 0}, "", false},
        {"4k3/8/8/8/8/8/1p6/4K3 b - - 0 1", "", none, "b2b1r", true},
        {"4k3/8/8/8/8/8/1p6/4K3 b - - 0 1", "", none, "b2b1", false},
        // en passant only onto the target square of the pawn that has just double-stepped
        {StartFen, "e2e4 d7d5 e4e5 f7f5", none, "e5f6", true},
        {StartFen, "e2e4 d7d5 e4e5 f7f5", none, "e5d6", false},
        {StartFen, "e2e4 d7d5 e4e5 f7f5 g1f3 a7a6", none, "e5f6", false},
        // legality decides last: pinned men and kings walking into check
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "", none, "e2c3", false},
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "", none, "e1f1", true},
        {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "", none, "e1f1", false},
        {"8/2p5/8/KP5r/8/8/8/7k b - - 0 1", "c7c5", none, "b5c6", false},
    };
    for (const Case& c : cases) {
        Board b = boardAfter(c.fen, c.moves);
        const Move m = c.text[0] ? b.textToMove(c.text) : c.move;
        EXPECT_EQ(b.isValidMove(m), c.valid) << c.fen << " after \"" << c.moves << "\": " << c.text
                                             << (c.text[0] ? std::string() : moveToText(m));
    }
}

TEST(PositionTest, Draws) {
    struct Case {
        const char* fen;
        const char* moves;
        bool draw;
    };
    const Case cases[] = {
        {"8/8/4k3/8/8/4K3/8/8 w - - 0 1", "", true},
        {"8/8/4k3/8/8/4K3/8/5B2 w - - 0 1", "", true},
        {"8/8/4k3/8/8/4K3/8/5N2 b - - 0 1", "", true},
        {"8/8/4k3/8/8/4K3/8/4NB2 w - - 0 1", "", false},
        {"8/3n4/4k3/8/8/4K3/8/5N2 w - - 99 80", "", false},
        {"8/3n4/4k3/8/8/4K3/8/5N2 w - - 100 80", "", true},
        {"8/3n4/4k3/8/8/4K3/8/5N2 w - - 98 80", "f1g3", false},
        {"8/3n4/4k3/8/8/4K3/8/5N2 w - - 99 80", "f1g3", true},
        {"8/8/4k3/8/8/3K4/4P3/8 w - - 99 80", "", false},
        {"8/8/4k3/8/8/3K4/4P3/8 w - - 100 80", "", true},
        {"8/8/4k3/8/8/3K4/4P3/8 w - - 99 80", "e2e3", false},  // a pawn move resets the count
        // a mate given on the hundredth half-move ends the game; a check that is not mate is drawn
        {"7k/8/6K1/8/8/8/8/R7 w - - 99 80", "a1a8", false},
        {"7k/8/6K1/8/8/8/8/R7 w - - 99 80", "a1b1", true},
        {"7k/8/5K2/8/8/8/8/R7 w - - 99 80", "a1a8", true},
        // repetition: the position four plies back
        {StartFen, "g1f3 g8f6 f3g1", false},
        {StartFen, "g1f3 g8f6 f3g1 f6g8", true},
        {StartFen, "g1f3 g8f6 f3g1 f6g8 b1c3", false},
        {StartFen, "g1f3 g8f6 f3g1 f6g8 e2e4 e7e5", false},
        {StartFen, "g1f3 b8c6 f3g1 c6b8 g1f3 g8f6 f3g1 f6g8", true},
        // kings walking triangles: the position returns after six plies, not four
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1d1 e8d8 d1d2 d8d7 d2e1", false},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1d1 e8d8 d1d2 d8d7 d2e1 d7e8", true},
        // the clock exceeds the plies since set-up: only those are scanned
        {"r3k3/8/8/8/8/8/8/4K2R w - - 50 1", "", false},
        {"r3k3/8/8/8/8/8/8/4K2R w - - 50 1", "h1h2 a8a7 h2h1", false},
        {"r3k3/8/8/8/8/8/8/4K2R w - - 50 1", "h1h2 a8a7 h2h1 a7a8", true},
        {"r3k3/8/8/8/8/8/8/4K2R w - - 3 1", "h1h2 a8a7 h2h1 a7a8", true},
        {"r3k3/8/8/8/8/8/8/4K2R w - - 0 1", "h1h2 a8a7 h2h1 a7a8", true},
        // full-move numbers that no key history could hold
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1000000000", "g1f3 g8f6 f3g1 f6g8", true},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 -7", "g1f3 g8f6 f3g1 f6g8", true},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0", "g1f3 g8f6 f3g1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boardAfter(c.fen, c.moves).isDraw(), c.draw) << c.fen << " after \"" << c.moves << "\"";
}

// A long game of knight walks with a pawn move now and then, well past
// the size of the key history, played by playMoveList. Repetitions must be
// reported exactly: a position is repeated when the same placement and
// side to move occurred an even number of plies (at least four) back
// since the last pawn move.
TEST(PositionTest, LongGameKeepsRepetitionDetectionExact) {
    std::mt19937 rng(2024);
    Board game = boardFrom(StartFen);
    std::vector<std::string> moves;
    int knightPliesSincePawn = 0;
    while (moves.size() < 1500) {
        const bool pawnTime = knightPliesSincePawn >= 90;
        std::vector<Move> choices;
        for (const Move& m : test_boards::legalMoves(game)) {
            const Piece p = game.mailbox[m.from];
            const int rank = rankOf(m.to);
            const bool ownHalf = game.sideToMove == White ? rank <= 2 : rank >= 5;
            const bool pawnStep = pieceTypeOf[p] == Pawn && std::abs(m.to - m.from) == 8 &&
                                  (game.sideToMove == White ? rank <= 3 : rank >= 4);
            if (game.mailbox[m.to] != Empty) continue;
            if (pawnTime ? pawnStep : pieceTypeOf[p] == Knight && ownHalf) choices.push_back(m);
        }
        if (choices.empty()) break;
        const Move m = choices[rng() % choices.size()];
        moves.push_back(moveToText(m));
        UndoRecord u;
        game.makeMove(m, u);
        game.updateInCheck(game.sideToMove);
        knightPliesSincePawn = pawnTime ? (game.sideToMove == White ? 0 : knightPliesSincePawn) : knightPliesSincePawn + 1;
    }
    ASSERT_GT(moves.size(), size_t(KeyHistorySize + 100)) << "the game must outgrow the key history";

    // The whole list at once reaches the same position.
    std::string all;
    for (const std::string& m : moves) all += m + "  ";
    Board whole = boardFrom(StartFen);
    EXPECT_EQ(whole.playMoveList(all), int(moves.size()));
    EXPECT_EQ(whole.toFen(), game.toFen());
    EXPECT_EQ(whole.key, game.key);

    // Move by move, against placements and sides remembered here.
    Board b = boardFrom(StartFen);
    auto placementAndSide = [](const Board& x) {
        std::string fen = x.toFen();
        return fen.substr(0, fen.find(' ', fen.find(' ') + 1));
    };
    std::vector<std::string> seen = {placementAndSide(b)};
    size_t lastPawnMove = 0;
    int repetitions = 0, fresh = 0;
    for (size_t ply = 1; ply <= moves.size(); ++ply) {
        const bool pawnMove = pieceTypeOf[b.mailbox[b.textToMove(moves[ply - 1]).from]] == Pawn;
        ASSERT_EQ(b.playMoveList(moves[ply - 1]), 1) << moves[ply - 1];
        if (pawnMove) lastPawnMove = ply;
        seen.push_back(placementAndSide(b));
        bool repeated = false;
        for (size_t back = 4; back <= ply - lastPawnMove; back += 2) repeated |= seen[ply - back] == seen[ply];
        ASSERT_EQ(b.isDraw(), repeated) << "ply " << ply << " " << seen[ply];
        (repeated ? repetitions : fresh) += 1;
    }
    // Both answers must have been given often.
    EXPECT_GT(repetitions, 100);
    EXPECT_GT(fresh, 100);
}

TEST(PositionTest, PlayMoveListStopsAtTheFirstBadToken) {
    struct Case {
        const char* moves;
        int played;
        const char* fenAfter;
    };
    const Case cases[] = {
        {"e2e4 e7e5", 2, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 3"},
        {"  e2e4    e7e5  ", 2, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 3"},
        {"", 0, StartFen},
        {"e2e4 zz9 e7e5", 1, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 2"},
        {"e2", 0, StartFen},
        {"i2i4", 0, StartFen},
        {"e3e4 e2e4", 0, StartFen},                                   // no man on e3
        {"e2e4 e2e4", 1, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 2"},  // e2 is empty now
        {"e2e4 d2d4", 1, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 2"},  // not Black's pawn
        {"e2e4 e7e5 e1e3", 2, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 3"},
        // the king may not walk into the queen's line
        {"e2e4 f7f6 d1h5 e8f7 g1f3", 3, "rnbqkbnr/ppppp1pp/5p2/7Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 1 4"},
        {"e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1", 7, "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 0 8"},
        {"e2e4 e7e5 e1g1", 2, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 3"},
    };
    for (const Case& c : cases) {
        Board b = boardFrom(StartFen);
        EXPECT_EQ(b.playMoveList(c.moves), c.played) << c.moves;
        EXPECT_EQ(b.toFen(), c.fenAfter) << c.moves;
        EXPECT_EQ(b.key, b.computeKey()) << c.moves;
    }
}

}  // namespace

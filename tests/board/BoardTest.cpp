// Board set-up from FEN and back, the diagram, move text and the attack
// tables the Board is built on.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../BoardHelpers.h"
#include "board/Attacks.h"

namespace {

using test_boards::boardFrom;

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

Square sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

Bitboard squares(std::initializer_list<const char*> names) {
    Bitboard b = 0;
    for (const char* n : names) b |= squareBit(sq(n));
    return b;
}

class BoardTest : public testing::Test {
protected:
    static void SetUpTestSuite() { initEngineTables(); }
};

TEST_F(BoardTest, StartPositionMembers) {
    Board b = boardFrom(StartFen);
    EXPECT_EQ(b.phase, 0);
    EXPECT_EQ(b.material[White], 20030);
    EXPECT_EQ(b.material[Black], 20030);
    EXPECT_EQ(b.colourCount[White], 16);
    EXPECT_EQ(b.colourCount[Black], 16);
    EXPECT_EQ(b.kingSquare[White], 4);
    EXPECT_EQ(b.kingSquare[Black], 60);
    EXPECT_EQ(b.kingSquare[NoColour], NoSquare);
    EXPECT_EQ(b.castleRights[White], 3);
    EXPECT_EQ(b.castleRights[Black], 3);
    EXPECT_EQ(b.epSquare, NoSquare);
    EXPECT_EQ(b.sideToMove, White);
    EXPECT_EQ(b.moveCounter, 1);
    EXPECT_EQ(b.fiftyCounter, 0);
    EXPECT_EQ(b.keyAt(0), b.key);
    EXPECT_EQ(b.mailbox[NoSquare], Empty);
    EXPECT_EQ(b.pieceBitboards[Empty], 0ULL);
    EXPECT_EQ(b.colourBitboards[NoColour], ~Bitboard(0));
    EXPECT_EQ(b.pieceCount[WhitePawn], 8);
    EXPECT_EQ(b.pieceCount[BlackQueen], 1);
}

// FEN text that reads back unchanged.
TEST_F(BoardTest, FenRoundTrips) {
    std::vector<std::string> fens = test_boards::perftPositions();
    fens.insert(fens.end(), {
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "r3k2r/8/8/8/8/8/8/R3K2R w Qk - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 7 42",
        "8/8/8/4k3/8/8/8/4K3 b - - 99 300",
    });
    for (const std::string& fen : fens) EXPECT_EQ(boardFrom(fen).toFen(), fen);
}

// FEN text that is accepted but written back in its normal form.
TEST_F(BoardTest, FenNormalisation) {
    struct Case {
        const char* fen;
        const char* written;
    };
    const Case cases[] = {
        // placement alone: Black to move, no rights, counters 0
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b - - 0 0"},
        // a move list where the counters would be: both read as 0
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - moves e2e4",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0"},
        // "QK" does not contain "KQ": king side only
        {"r3k2r/8/8/8/8/8/8/R3K2R w QKkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1"},
        // rights without king and rook at home are dropped
        {"4k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K2R w K - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R4K1R w kq - 0 1"},
        {"1r2k2r/8/8/8/8/8/8/R3K1R1 b KQkq - 0 1", "1r2k2r/8/8/8/8/8/8/R3K1R1 b Qk - 0 1"},
        // a character that is neither a digit nor a letter describes no square
        {"4k3/8/8/8/8/8/8/4K3. w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        // a negative half-move clock reads as 0
        {"4k3/8/8/8/8/8/8/4K3 w - - -3 10", "4k3/8/8/8/8/8/8/4K3 w - - 0 10"},
    };
    for (const Case& c : cases) {
        const Board read = boardFrom(c.fen), normal = boardFrom(c.written);
        EXPECT_EQ(read.toFen(), c.written) << c.fen;
        // The same men counted the same way: nothing is kept of a passed-over character.
        for (int p = 0; p < PieceSlots; ++p) {
            EXPECT_EQ(read.pieceBitboards[p], normal.pieceBitboards[p]) << c.fen << " piece " << p;
            EXPECT_EQ(read.pieceCount[p], normal.pieceCount[p]) << c.fen << " piece " << p;
        }
        for (int colour = 0; colour < 3; ++colour)
            EXPECT_EQ(read.colourCount[colour], normal.colourCount[colour]) << c.fen << " colour " << colour;
    }
}

TEST_F(BoardTest, EnPassantFieldNamesTheDoubleSteppedPawn) {
    Board b = boardFrom("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(b.epSquare, 28);
    EXPECT_EQ(b.epTargetSquare(), 20);
    Board w = boardFrom("rnbqkbnr/ppp1pppp/8/3p4/8/8/PPPPPPPP/RNBQKBNR w KQkq d6 0 2");
    EXPECT_EQ(w.epSquare, 35);
}

// An en-passant field that no double step can explain reads as "-".
TEST_F(BoardTest, EnPassantFieldIsSanitised) {
    struct Case {
        const char* fen;
        Square epSquare;
    };
    const Case cases[] = {
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", 28},
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3extra 0 1", 28},
        {"4k3/8/8/8/4P3/8/8/4K3 b - z9 0 1", NoSquare},  // not a square
        {"4k3/8/8/8/4P3/8/8/4K3 b - e 0 1", NoSquare},   // too short
        {"4k3/8/8/8/4P3/8/8/4K3 b - e9 0 1", NoSquare},
        {"4k3/8/8/8/4P3/8/8/4K3 w - e3 0 1", NoSquare},   // White to move: the target must be on rank 6
        {"4k3/8/8/8/3P4/8/8/4K3 b - e3 0 1", NoSquare},   // no pawn in front of the target
        {"4k3/8/8/8/4p3/8/8/4K3 b - e3 0 1", NoSquare},   // the pawn is Black's own
        {"4k3/8/8/8/4P3/4N3/8/4K3 b - e3 0 1", NoSquare}, // the target is occupied
        {"4k3/8/8/8/4P3/8/4N3/4K3 b - e3 0 1", NoSquare}, // the pawn's start square is occupied
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 35},
        {"4k3/3p4/8/3pP3/8/8/8/4K3 w - d6 0 1", NoSquare},
    };
    for (const Case& c : cases) {
        Board b = boardFrom(c.fen);
        EXPECT_EQ(b.epSquare, c.epSquare) << c.fen;
        EXPECT_EQ(b.key, b.computeKey()) << c.fen;
    }
}

TEST_F(BoardTest, CastlingField) {
    struct Case {
        const char* field;
        int white, black;
    };
    const Case cases[] = {{"KQkq", 3, 3}, {"Qk", 2, 1}, {"-", 0, 0}, {"QK", 1, 0},
                          {"kq", 0, 3},   {"Kq", 1, 2}, {"", 0, 0}};
    for (const Case& c : cases) {
        Board b = boardFrom(std::string("r3k2r/8/8/8/8/8/8/R3K2R w ") + c.field + " - 0 1");
        EXPECT_EQ(b.castleRights[White], c.white) << c.field;
        EXPECT_EQ(b.castleRights[Black], c.black) << c.field;
        EXPECT_EQ(b.key, b.computeKey()) << c.field;
    }
}

// Chess960 castling fields: X-FEN (K and Q for the outermost rook, a file
// letter for another) and Shredder-FEN in, Shredder letters out. In standard
// chess the Shredder letters of the corner rooks are read too, and KQkq written.
TEST_F(BoardTest, CastlingFieldForms) {
    struct Case {
        const char* fen;
        bool chess960;
        int white, black;
        const char* written;  // the castling field of toFen
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, 3, 3, "HAha"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", true, 3, 3, "HAha"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", false, 3, 3, "KQkq"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Hq - 0 1", false, 1, 2, "Kq"},
        // two rooks on one side: K names the outer one, a letter the inner one
        {"1r2k1rr/8/8/8/8/8/8/1R2K1RR w KQkq - 0 1", true, 3, 3, "HBhb"},
        {"1r2k1rr/8/8/8/8/8/8/1R2K1RR w GQgq - 0 1", true, 3, 3, "GBgb"},
        {"1r2k1rr/8/8/8/8/8/8/1R2K1RR w GHk - 0 1", true, 1, 1, "Gh"},
        {"rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1", true, 3, 3, "GAga"},
        {"rk4r1/8/8/8/8/8/8/RK4R1 w Kq - 0 1", true, 1, 2, "Ga"},
        // letters that name no castling rook give no right
        {"4k3/8/8/8/8/8/8/4K2R w AQk - 0 1", true, 0, 0, "-"},
        {"4k3/8/8/8/8/8/4K3/7R w H - 0 1", true, 0, 0, "-"},
        // a Chess960 array read by the standard rules keeps no right
        {"1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1", false, 0, 0, "-"},
        {"1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1", true, 3, 3, "GBgb"},
    };
    for (const Case& c : cases) {
        Board b = boardFrom(c.fen, c.chess960);
        EXPECT_EQ(b.castleRights[White], c.white) << c.fen;
        EXPECT_EQ(b.castleRights[Black], c.black) << c.fen;
        std::istringstream fields(b.toFen());
        std::string placement, side, castling;
        fields >> placement >> side >> castling;
        EXPECT_EQ(castling, c.written) << c.fen;
        EXPECT_EQ(b.key, b.computeKey()) << c.fen;
    }
}

// Switching the rules reads the position again: rights the new rules cannot
// express are dropped, the others kept.
TEST_F(BoardTest, SwitchingToAndFromChess960) {
    Board standard = boardFrom("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    standard.setChess960(true);
    EXPECT_EQ(standard.toFen(), "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1");
    standard.setChess960(false);
    EXPECT_EQ(standard.toFen(), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Board fischer = boardFrom("1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1", true);
    fischer.setChess960(false);
    EXPECT_EQ(fischer.toFen(), "1r3kr1/8/8/8/8/8/8/1R3KR1 w - - 0 1");
    EXPECT_EQ(fischer.key, fischer.computeKey());
}

TEST_F(BoardTest, PhaseAndPawnKeyOfSparsePositions) {
    Board kings = boardFrom("8/8/4k3/8/8/3K4/8/8 w - - 0 1");
    EXPECT_EQ(kings.phase, 32);
    EXPECT_EQ(kings.computePhase(), 40);
    EXPECT_EQ(kings.pawnKey, 0ULL);
    // More men than the start position: the phase stays at 0.
    Board heavy = boardFrom("rnbqkbnr/1ppppppp/q7/8/8/Q7/1PPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(heavy.phase, 0);
    EXPECT_LT(heavy.computePhase(), 0);
}

TEST_F(BoardTest, FullMoveNumberIsClamped) {
    struct Case {
        const char* counters;
        int fifty, moveCounter;
    };
    const Case cases[] = {
        {"0 1", 0, 1},
        {"0 0", 0, 0},
        {"12 -5", 12, -5},
        {"0 123abc", 0, 123},
        {"0 2000000000", 0, 1000000000},
        {"0 99999999999999999999", 0, 1000000000},
        {"0 -99999999999", 0, -1000000000},
        {"99999999999 7", 1000000000, 7},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        Board b = boardFrom(std::string("4k3/8/8/8/8/8/8/4K3 w - - ") + c.counters);
        EXPECT_EQ(b.fiftyCounter, c.fifty) << c.counters;
        EXPECT_EQ(b.moveCounter, c.moveCounter) << c.counters;
    }
}

// Reads `fen` into a Board holding the second perft position, under the
// standard or the Fischer-random rules; expects the FEN refused and the Board
// exactly as it was, and returns the reason.
std::string refusalOf(std::string_view fen, bool chess960 = false) {
    Board b = boardFrom(test_boards::perftPositions()[1], chess960);
    const Board before = b;
    std::string why;
    EXPECT_FALSE(b.setFromFen(fen, why)) << fen;
    EXPECT_EQ(b.toFen(), before.toFen()) << fen;
    EXPECT_EQ(b.key, before.key) << fen;
    EXPECT_EQ(b.material[White], before.material[White]) << fen;
    EXPECT_EQ(b.pieceCount[WhiteKing], 1) << fen;
    EXPECT_EQ(b.keyAt(0), before.keyAt(0)) << fen;
    return why;
}

// A refused FEN leaves the Board exactly as it was and says why.
TEST_F(BoardTest, RefusedFens) {
    const char* refused[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",  // 65 squares
        "8/8/8/8/8/8/8/9 w - - 0 1",
        "4k3/8/8/8/8/8/8/4K4 w - - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1R w KQkq - 0 1",
        "k7/8/8/8/8/8/8/7K9 w - - 0 1",
        "99999999/8/8/8/8/8/8/8 w - - 0 1",
        "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",  // two white kings
        "4k3/8/8/8/8/8/8/8 w - - 0 1",     // no white king
        "8/8/8/8/8/8/8/4K3 w - - 0 1",     // no black king
        "",
        "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",  // pawn on rank 8
        "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",  // pawn on rank 1
        "4k3/8/8/8/8/8/8/4K2r b - - 0 1",  // White is in check with Black to move
        "4k3/8/8/8/8/3n4/8/4K3 b - - 0 1",
        "4K3/8/8/8/8/8/8/4k2R w - - 0 1",  // Black is in check with White to move
        "4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - - 0 1",  // a second queen with eight pawns
        "4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1",   // nine pawns
        "rrrk4/8/8/8/8/8/pppppppp/4K3 w - - 0 1",  // a third rook with eight pawns
        "4k3/8/8/8/8/8/PPPPPPP1/NNNNK3 w - - 0 1", // two extra knights with seven pawns
    };
    for (const char* fen : refused) EXPECT_FALSE(refusalOf(fen).empty()) << fen;
}

// Text that would be misread is refused under both castling rule sets, and
// the reason names the fault.
TEST_F(BoardTest, MisreadFensAreRefusedWithTheirReason) {
    struct Case {
        const char* fen;
        const char* why;
    };
    const Case cases[] = {
        // a rank one square short: the rest of the board would shift and lose a rook
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1", "rank 1 describes 7 squares, not 8"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1", "rank 1 describes 9 squares, not 8"},
        // a short rank made up by a long one: 64 squares in all
        {"4k3/7/9/8/8/8/8/4K3 w - - 0 1", "rank 7 describes 7 squares, not 8"},
        {"4k3/8/8//8/8/8/4K3 w - - 0 1", "rank 5 describes 0 squares, not 8"},
        {"4k3/8/8/8/8/8/4K3 w - - 0 1", "the placement has 7 ranks, not 8"},
        {"4k3/8/8/8/8/8/8/8/4K3 w - - 0 1", "the placement has 9 ranks, not 8"},
        {"", "the placement has 1 rank, not 8"},
        {"rnbqkbnr/ppppXppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "'X' on rank 7 is not a piece letter"},
        {"4k3/8/8/8/8/8/8/x3K3 w - - 0 1", "'x' on rank 1 is not a piece letter"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", "the side to move must be w or b"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR white", "the side to move must be w or b"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w XYZ - 0 1",
         "the castling field must be - or letters of KQkq, A-H and a-h"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQIq - 0 1",
         "the castling field must be - or letters of KQkq, A-H and a-h"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq- - 0 1",
         "the castling field must be - or letters of KQkq, A-H and a-h"},
    };
    for (bool chess960 : {false, true})
        for (const Case& c : cases) EXPECT_EQ(refusalOf(c.fen, chess960), c.why) << c.fen << " chess960 " << chess960;
}

// The borderline cases next to the refused ones.
TEST_F(BoardTest, AcceptedBorderlineFens) {
    const char* accepted[] = {
        "4k3/8/8/8/8/8/8/4K2r w - - 0 1",           // the side to move may be in check
        "4k3/8/8/8/8/8/PPPPPPP1/QQ2K3 w - - 0 1",   // one promoted queen, seven pawns
        "4k3/8/8/8/8/8/1PPPPPPP/BBBK4 w - - 0 1",
        "7k/8/8/8/8/8/8/K7 w - - 0 1",
        "4k3/8/8/8/8/8/8/4K3 w",                    // the fields after the side to move missing
        "4k3/8/8/8/8/8/8/4K3 w Ga - 0 1",           // Chess960 letters under the standard rules: no right
    };
    for (const char* fen : accepted) {
        Board b;
        std::string why;
        EXPECT_TRUE(b.setFromFen(fen, why)) << fen << ": " << why;
    }
}

TEST_F(BoardTest, DiagramOfTheStartPosition) {
    Board b = boardFrom(StartFen);
    std::istringstream lines(b.diagram("info "));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 18u);
    const std::string rule = "info " + std::string(34, '_');
    EXPECT_EQ(rows[0], rule);
    EXPECT_EQ(rows[1], "info 8| r | n | b | q | k | b | n | r |");
    EXPECT_EQ(rows[2], rule);
    EXPECT_EQ(rows[9], "info 4|   |   |   |   |   |   |   |   |");
    EXPECT_EQ(rows[15], "info 1| R | N | B | Q | K | B | N | R |");
    EXPECT_EQ(rows[16], rule);
    EXPECT_EQ(rows[17], "info     a   b   c   d   e   f   g   h ");
}

TEST_F(BoardTest, MoveToText) {
    struct Case {
        Move move;
        const char* text;
    };
    const Case cases[] = {
        {noneMove, ""},
        {Move{sq("e2"), NoSquare, Empty, 0, 0}, ""},
        {Move{sq("e2"), sq("e4"), Empty, 0, 0}, "e2e4"},
        {Move{sq("e1"), sq("g1"), Empty, 0, KindCastling}, "e1g1"},
        {Move{sq("b7"), sq("b8"), WhiteKnight, 0, KindPromotion}, "b7b8n"},
        {Move{sq("g2"), sq("g1"), BlackKnight, 0, KindPromotion}, "g2g1n"},
        {Move{sq("e7"), sq("e8"), WhiteQueen, 0, KindPromotion}, "e7e8q"},
        {Move{sq("a2"), sq("b1"), BlackRook, 0, KindCapturePromotion}, "a2b1r"},
        {Move{sq("h7"), sq("h8"), WhiteBishop, 0, KindPromotion}, "h7h8b"},
    };
    for (const Case& c : cases) EXPECT_EQ(moveToText(c.move), c.text);
}

TEST_F(BoardTest, TextToMove) {
    Board white = boardFrom("4k3/4P3/8/8/8/8/8/4K3 w - - 0 1");
    Board black = boardFrom("4k3/8/8/8/8/8/4p3/4K3 b - - 0 1");
    struct Case {
        const Board* board;
        const char* text;
        Square from, to;
        Piece promotion;
    };
    const Case cases[] = {
        {&white, "e7e8q", sq("e7"), sq("e8"), WhiteQueen},
        {&white, "e7e8Q", sq("e7"), sq("e8"), WhiteQueen},
        {&white, "e7e8n", sq("e7"), sq("e8"), WhiteKnight},
        {&white, "e7e8R", sq("e7"), sq("e8"), WhiteRook},
        {&white, "e7e8b", sq("e7"), sq("e8"), WhiteBishop},
        {&white, "e7e8k", sq("e7"), sq("e8"), Empty},
        {&white, "e1e2", sq("e1"), sq("e2"), Empty},
        {&black, "e2e1q", sq("e2"), sq("e1"), BlackQueen},
        {&black, "e2d1N", sq("e2"), sq("d1"), BlackKnight},
        {&white, "e2", sq("e2"), NoSquare, Empty},
        {&white, "i2i4", NoSquare, NoSquare, Empty},
    };
    for (const Case& c : cases) {
        Move m = c.board->textToMove(c.text);
        EXPECT_EQ(m.from, c.from) << c.text;
        EXPECT_EQ(m.to, c.to) << c.text;
        EXPECT_EQ(m.promotion, c.promotion) << c.text;
        EXPECT_EQ(m.score, 0) << c.text;
        EXPECT_EQ(m.kind, 0) << c.text;
    }
}

TEST_F(BoardTest, AttackTableSpotChecks) {
    struct Case {
        const char* what;
        Bitboard actual, expected;
    };
    const Case cases[] = {
        {"rook a1, empty board", rookAttacks(sq("a1"), 0), (fileMask[0] | rankMask[0]) & ~squareBit(0)},
        {"rook a1, blocker a4", rookAttacks(sq("a1"), squares({"a4"})),
         squares({"a2", "a3", "a4", "b1", "c1", "d1", "e1", "f1", "g1", "h1"})},
        {"rook a1, blockers a4 c1 a7", rookAttacks(sq("a1"), squares({"a4", "c1", "a7"})),
         squares({"a2", "a3", "a4", "b1", "c1"})},
        {"bishop d4, f6 b2", bishopAttacks(sq("d4"), squares({"f6", "b2"})),
         squares({"e5", "f6", "c3", "b2", "c5", "b6", "a7", "e3", "f2", "g1"})},
        {"queen h8, g7", queenAttacks(sq("h8"), squares({"g7"})),
         squares({"g7", "g8", "f8", "e8", "d8", "c8", "b8", "a8", "h7", "h6", "h5", "h4", "h3", "h2", "h1"})},
        {"knight b1", knightAttacks(sq("b1")), squares({"a3", "c3", "d2"})},
        {"knight e4", knightAttacks(sq("e4")), squares({"d6", "f6", "c5", "g5", "c3", "g3", "d2", "f2"})},
        {"king a1", kingAttacks(sq("a1")), squares({"a2", "b1", "b2"})},
        {"white pawn a2", pawnAttacks(White, sq("a2")), squares({"b3"})},
        {"white pawn e4", pawnAttacks(White, sq("e4")), squares({"d5", "f5"})},
        {"black pawn h7", pawnAttacks(Black, sq("h7")), squares({"g6"})},
        {"white pawn on rank 8", pawnAttacks(White, sq("d8")), 0},
        {"black pawn on rank 1", pawnAttacks(Black, sq("d1")), 0},
        {"white push h2", pawnPush(White, sq("h2")), squares({"h3"})},
        {"black push a7", pawnPush(Black, sq("a7")), squares({"a6"})},
        {"forward span white a7", forwardSpan[White][sq("a7")], squares({"a8", "b8"})},
        {"forward span black b3", forwardSpan[Black][sq("b3")], squares({"a2", "b2", "c2", "a1", "b1", "c1"})},
        {"front file black d2", frontFile[Black][sq("d2")], squares({"d1"})},
        {"front file white h6", frontFile[White][sq("h6")], squares({"h7", "h8"})},
        {"support white d4", supportSquares[White][sq("d4")],
         squares({"c1", "c2", "c3", "c4", "e1", "e2", "e3", "e4"})},
        {"support black a6", supportSquares[Black][sq("a6")], squares({"b6", "b7", "b8"})},
        {"neighbour files of a5", neighbourFiles[sq("a5")], fileMask[1]},
        {"front file, no square", frontFile[White][NoSquare], 0},
        {"forward span, no square", forwardSpan[Black][NoSquare], 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST_F(BoardTest, Distances) {
    struct Case {
        Square a, b;
        int distance;
    };
    const Case cases[] = {{sq("a1"), sq("h8"), 7}, {sq("e4"), sq("e4"), 0}, {sq("b2"), sq("c6"), 4},
                          {NoSquare, sq("a1"), 8}, {sq("a8"), NoSquare, 8},  {NoSquare, NoSquare, 0}};
    for (const Case& c : cases) EXPECT_EQ(distance(c.a, c.b), c.distance) << c.a << "-" << c.b;
}

// The magic lookups against a ray walk, for every occupancy of every mask:
// one bad multiplier lets two occupancies share a slot.
TEST_F(BoardTest, SliderLookupsMatchRayWalksForEveryOccupancy) {
    const int rookDirs[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    const int bishopDirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    auto onBoard = [](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; };
    auto walk = [&](Square s, Bitboard occ, const int (*dirs)[2]) {
        Bitboard attacks = 0;
        for (int d = 0; d < 4; ++d)
            for (int f = fileOf(s) + dirs[d][0], r = rankOf(s) + dirs[d][1]; onBoard(f, r);
                 f += dirs[d][0], r += dirs[d][1]) {
                attacks |= squareBit(makeSquare(f, r));
                if (occ & squareBit(makeSquare(f, r))) break;
            }
        return attacks;
    };
    // The squares that can block: each ray without its last square.
    auto blockers = [&](Square s, const int (*dirs)[2]) {
        Bitboard squares = 0;
        for (int d = 0; d < 4; ++d)
            for (int f = fileOf(s) + dirs[d][0], r = rankOf(s) + dirs[d][1]; onBoard(f + dirs[d][0], r + dirs[d][1]);
                 f += dirs[d][0], r += dirs[d][1])
                squares |= squareBit(makeSquare(f, r));
        return squares;
    };
    uint64_t noise = 0x9E3779B97F4A7C15ULL;
    auto check = [&](Square s, const int (*dirs)[2], bool rook) {
        const Bitboard relevant = blockers(s, dirs);
        Bitboard subset = 0;
        do {
            noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
            // Men elsewhere, the ray ends included, must not change the result.
            const Bitboard occ = subset | (noise & ~relevant);
            const Bitboard lookup = rook ? rookAttacks(s, occ) : bishopAttacks(s, occ);
            if (lookup != walk(s, occ, dirs)) {
                ADD_FAILURE() << (rook ? "rook" : "bishop") << " on " << s << ", occupancy 0x" << std::hex << occ;
                return;
            }
            subset = (subset - relevant) & relevant;
        } while (subset);
    };
    for (Square s = 0; s < 64; ++s) {
        check(s, rookDirs, true);
        check(s, bishopDirs, false);
    }
}

}  // namespace

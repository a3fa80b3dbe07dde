// The staged move pickers: what they hand out, in which order and of which
// kind, and that every legal move comes out exactly once.

#include "search/MovePicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../BoardHelpers.h"
#include "eval/Parameters.h"
#include "search/History.h"
#include "search/StaticExchange.h"

namespace {

using test_boards::boardFrom;
using test_boards::sortedTexts;
using test_boards::texts;

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// White: PxN on d5 wins a knight, NxP on h5 takes an undefended pawn.
constexpr const char* CapturesFen = "4k3/8/8/3n3p/4P3/6N1/8/4K3 w - - 0 1";
// White: QxP on d5 loses the queen to the pawn on e6.
constexpr const char* LosingCaptureFen = "4k3/8/4p3/3p4/3Q4/8/8/4K3 w - - 0 1";
constexpr const char* PromotionFen = "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1";
constexpr const char* EnPassantFen = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3";
// White in check from the rook on e8; the bishop can block on e4.
constexpr const char* RookCheckFen = "4r2k/8/8/8/8/8/6B1/4K3 w - - 0 1";
// White in check from the pawn on d5, which can be taken en passant.
constexpr const char* PawnCheckFen = "4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1";

struct Handed {
    Move move;
    uint32_t stageAfter;
};

class MovePickerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { initEngineTables(); }
    void SetUp() override {
        history.clear();
        killers.clearForSearch();
    }

    // Everything the picker hands out, until it reports the end.
    std::vector<Handed> drain(const Board& b, const Move& tableMove = noneMove, int ply = 1) {
        MoveIterator list;
        std::vector<Handed> out;
        for (;;) {
            const Move m = nextMove(ctx, b, list, tableMove, ply);
            if (m.isNone()) break;
            out.push_back({m, list.stage});
            if (out.size() > 400) break;
        }
        EXPECT_EQ(list.stage, StageDone);
        return out;
    }
    std::vector<Handed> drainQuiescence(const Board& b, int qd, const Move& tableMove = noneMove) {
        MoveIterator list;
        std::vector<Handed> out;
        for (;;) {
            const Move m = nextQuiescenceMove(ctx, b, list, tableMove, 1, qd);
            if (m.isNone()) break;
            out.push_back({m, list.stage});
            if (out.size() > 400) break;
        }
        return out;
    }
    static std::vector<Move> moves(const std::vector<Handed>& handed) {
        std::vector<Move> out;
        for (const Handed& h : handed) out.push_back(h.move);
        return out;
    }
    // The picker must hand out each legal move once, and nothing else.
    static void expectAllLegalOnce(const Board& b, const std::vector<Handed>& handed, const std::string& what) {
        EXPECT_EQ(sortedTexts(moves(handed)), sortedTexts(test_boards::legalMoves(b))) << what;
    }
    Move killer(const Board& b, const char* text, int kind) {
        Move m = b.textToMove(text);
        m.kind = kind;
        return m;
    }

    HistoryTable history;
    KillerTable killers;
    OrderingContext ctx{history, killers};
};

int pieceSquareGain(const Board& b, const Move& m) {
    const Piece p = b.mailbox[m.from];
    return phasedPieceSquareTable[b.phase][p][m.to] - phasedPieceSquareTable[b.phase][p][m.from];
}

// Without history, quiet moves by their piece-square gain; equal gains in
// the order of generation.
TEST_F(MovePickerTest, QuietMovesOfTheStartPositionByScore) {
    const Board b = boardFrom(StartFen);
    const std::vector<std::string> generatedOrder = texts(test_boards::generated(generateQuiets, b));
    auto generatedAt = [&](const Move& m) {
        return std::find(generatedOrder.begin(), generatedOrder.end(), moveToText(m)) - generatedOrder.begin();
    };
    const std::vector<Handed> handed = drain(b);
    expectAllLegalOnce(b, handed, "start");
    int ties = 0;
    for (size_t i = 0; i < handed.size(); ++i) {
        const Move& m = handed[i].move;
        EXPECT_EQ(m.kind, KindQuiet) << moveToText(m);
        if (i == 0) continue;
        const Move& previous = handed[i - 1].move;
        EXPECT_LE(pieceSquareGain(b, m), pieceSquareGain(b, previous)) << moveToText(m);
        if (pieceSquareGain(b, m) == pieceSquareGain(b, previous)) {
            ++ties;
            EXPECT_LT(generatedAt(previous), generatedAt(m)) << moveToText(previous) << " " << moveToText(m);
        }
    }
    EXPECT_GT(ties, 0) << "the piece-square tables should give some moves equal gains";
}

TEST_F(MovePickerTest, HistoryDecidesTheQuietOrder) {
    const Board b = boardFrom(StartFen);
    const std::vector<std::string> chosen = {"h2h3", "b1a3", "e2e4", "g1f3", "a2a4"};
    for (size_t i = 0; i < chosen.size(); ++i) {
        const Move m = b.textToMove(chosen[i]);
        history.add(b.mailbox[m.from], m.to, int32_t(100000 * (chosen.size() - i)));
    }
    const std::vector<std::string> handed = texts(moves(drain(b)));
    ASSERT_EQ(handed.size(), 20u);
    EXPECT_EQ(std::vector<std::string>(handed.begin(), handed.begin() + 5), chosen);
}

// Moves tagged by their from-square, to follow them through the sorts.
TEST_F(MovePickerTest, SortsAndPickBestKeepEqualScoresInListOrder) {
    const int scores[] = {5, 9, 5, 7, 9};
    auto fill = [&](MoveIterator& list) {
        list.len = 5;
        for (int i = 0; i < 5; ++i) list.moves[i] = Move{i, 63, Empty, scores[i], KindQuiet};
    };
    auto order = [](const MoveIterator& list) {
        std::vector<int> from;
        for (uint64_t i = 0; i < list.len; ++i) from.push_back(list.moves[i].from);
        return from;
    };
    MoveIterator byScore;
    fill(byScore);
    sortByScore(byScore);
    EXPECT_EQ(order(byScore), (std::vector<int>{1, 4, 3, 0, 2}));

    MoveIterator byValue;
    fill(byValue);
    int64_t values[] = {1, 2, 3, 4, 0};
    sortByValueThenScore(byValue, values);
    EXPECT_EQ(order(byValue), (std::vector<int>{1, 4, 3, 2, 0}));
    EXPECT_EQ(std::vector<int64_t>(values, values + 5), (std::vector<int64_t>{2, 0, 4, 3, 1}));

    MoveIterator picked;
    fill(picked);
    std::vector<int> handedOut;
    while (picked.count < picked.len) handedOut.push_back(pickBest(picked).from);
    EXPECT_EQ(handedOut, (std::vector<int>{1, 4, 3, 0, 2}));
}

// The first and last moves handed out, in order and with their kinds, in
// positions built for each ordering rule.
TEST_F(MovePickerTest, OrderAndKinds) {
    struct Expect {
        const char* move;
        int kind;
    };
    struct Case {
        const char* what;
        const char* fen;
        std::vector<Expect> first, last;
    };
    const Case cases[] = {
        {"pawn takes knight, then knight takes pawn", CapturesFen,
         {{"e4d5", KindGoodCapture}, {"g3h5", KindGoodCapture}}, {}},
        {"knight takes a defended pawn: after the quiet moves", "4k3/8/6p1/3n3p/4P3/6N1/8/4K3 w - - 0 1",
         {{"e4d5", KindGoodCapture}}, {{"g3h5", KindLosingCapture}}},
        {"queen takes a pawn defended by a pawn", LosingCaptureFen, {}, {{"d4d5", KindLosingCapture}}},
        {"rook takes a pawn defended from e6", "4k3/8/4p3/3p4/8/8/8/3RK3 w - - 0 1", {},
         {{"d1d5", KindLosingCapture}}},
        {"losing captures by what they lose, the queen's last", "4k3/8/2p1p3/3p3R/8/8/8/K2Q4 w - - 0 1", {},
         {{"h5d5", KindLosingCapture}, {"d1d5", KindLosingCapture}}},
        {"en passant", EnPassantFen, {{"e5f6", KindGoodCapture}}, {}},
        {"promotions with capture, then without", PromotionFen,
         {{"b7a8q", KindCapturePromotion},
          {"b7a8n", KindCapturePromotion},
          {"b7a8r", KindCapturePromotion},
          {"b7a8b", KindCapturePromotion},
          {"b7b8q", KindPromotion},
          {"b7b8n", KindPromotion},
          {"b7b8r", KindPromotion},
          {"b7b8b", KindPromotion}},
         {}},
        {"even captures, then castling before the quiet moves", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         {{"a1a8", KindGoodCapture}, {"h1h8", KindGoodCapture}, {"e1g1", KindCastling}, {"e1c1", KindCastling}},
         {}},
        // in check: captures of the checker first, a block that loses the bishop last
        {"evasions of a pawn check", PawnCheckFen, {{"e5d6", KindGoodCapture}, {"e4d5", KindCheapCapture}}, {}},
        {"evasions of a rook check", RookCheckFen, {}, {{"g2e4", KindQuiet}}},
    };
    for (const Case& c : cases) {
        const Board b = boardFrom(c.fen);
        const std::vector<Handed> handed = drain(b);
        expectAllLegalOnce(b, handed, c.what);
        ASSERT_GE(handed.size(), c.first.size() + c.last.size()) << c.what;
        auto check = [&](const Expect& e, const Move& m) {
            EXPECT_EQ(moveToText(m), e.move) << c.what;
            EXPECT_EQ(m.kind, e.kind) << c.what << " " << e.move;
        };
        for (size_t i = 0; i < c.first.size(); ++i) check(c.first[i], handed[i].move);
        for (size_t i = 0; i < c.last.size(); ++i)
            check(c.last[i], handed[handed.size() - c.last.size() + i].move);
    }
}

TEST_F(MovePickerTest, LosingCapturesComeAfterEveryQuietMove) {
    const Board b = boardFrom(LosingCaptureFen);
    const std::vector<Handed> handed = drain(b);
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(moveToText(handed.back().move), "d4d5");
    EXPECT_EQ(handed.back().stageAfter, StageQuiets);
    for (size_t i = 0; i + 1 < handed.size(); ++i) EXPECT_EQ(handed[i].move.kind, KindQuiet) << i;
}

TEST_F(MovePickerTest, StaticExchange) {
    struct Case {
        const char* fen;
        const char* move;
        int exchange, full;
    };
    const Case cases[] = {
        {CapturesFen, "e4d5", 315, 415},                              // the knight is not defended
        {CapturesFen, "g3h5", 100, 100},
        {"4k3/8/6p1/3n3p/4P3/6N1/8/4K3 w - - 0 1", "g3h5", -315, -315},
        {LosingCaptureFen, "d4d5", -1180, -1180},
        {"4k3/8/4p3/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", -540, -540},  // the pawn behind diagonally counts
        {"4k3/8/2p5/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", -540, -540},
        {"4k3/8/8/2pp4/8/8/8/3RK3 w - - 0 1", "d1d5", 100, 100},     // c5 defends only b4 and d4
        {"3r2k1/8/8/3p4/8/8/3R4/3R2K1 w - - 0 1", "d2d5", 100, 100},  // the rook behind joins in
        {"3r2k1/3r4/8/3p4/8/8/3R4/3R2K1 w - - 0 1", "d2d5", -540, -540},
        {"4k3/3p4/8/8/8/8/8/3QK3 w - - 0 1", "d1d7", -1180, -1180},   // the king takes back
        {"4k3/3p4/8/8/8/8/3R4/3QK3 w - - 0 1", "d2d7", 100, 100},     // not when the queen covers d7
        {"3qk3/8/8/8/8/8/8/3RK3 w - - 0 1", "d1d8", 640, 640},        // the king takes back
        {"3q3k/8/8/8/8/8/8/3RK3 w - - 0 1", "d1d8", 640, 1280},       // the shortcut stops at the gain
        {EnPassantFen, "e5f6", 0, 0},
        {"4k3/8/8/3p4/8/5N2/8/4K3 w - - 0 1", "f3e5", 0, 0},          // a quiet move onto a safe square
        {"4k3/8/3p4/8/8/5N2/8/4K3 w - - 0 1", "f3e5", -415, -415},   // and onto one a pawn guards
    };
    for (const Case& c : cases) {
        const Board b = boardFrom(c.fen);
        const Move m = b.textToMove(c.move);
        EXPECT_EQ(staticExchange(b, m), c.exchange) << c.fen << " " << c.move;
        EXPECT_EQ(fullExchange(b, m), c.full) << c.fen << " " << c.move;
    }
}

TEST_F(MovePickerTest, TableMove) {
    struct Case {
        const char* what;
        const char* fen;
        Move tableMove;  // from `text` unless it is empty
        const char* text;
        const char* first;
        bool generatedBeforeFirst;
    };
    const Case cases[] = {
        {"valid, quiet", StartFen, noneMove, "g1h3", "g1h3", false},
        {"valid, a capture", CapturesFen, noneMove, "g3h5", "g3h5", false},
        {"valid, an underpromotion", PromotionFen, noneMove, "b7b8n", "b7b8n", false},
        {"valid, castling", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", noneMove, "e1c1", "e1c1", false},
        {"valid, in check", RookCheckFen, noneMove, "g2e4", "g2e4", false},
        {"no square", StartFen, Move{NoSquare, 28, Empty, 0, KindTableMove}, "", nullptr, true},
        {"no target", StartFen, Move{12, NoSquare, Empty, 0, KindTableMove}, "", nullptr, true},
        {"not playable here", StartFen, noneMove, "e2e5", nullptr, true},
        {"not legal here", RookCheckFen, noneMove, "g2f3", nullptr, true},
    };
    for (const Case& c : cases) {
        const Board b = boardFrom(c.fen);
        Move table = c.text[0] ? b.textToMove(c.text) : c.tableMove;
        table.kind = KindTableMove;
        MoveIterator list;
        const Move first = nextMove(ctx, b, list, table, 1);
        if (c.first) {
            EXPECT_EQ(moveToText(first), c.first) << c.what;
        }
        EXPECT_EQ(list.len > 0, c.generatedBeforeFirst) << c.what;
        expectAllLegalOnce(b, drain(b, table), c.what);
    }
}

TEST_F(MovePickerTest, KillersAreTriedAfterTheCapturesAndNotRepeated) {
    const Board b = boardFrom(CapturesFen);
    killers.killers[1][0] = killer(b, "e1d2", KindKiller1);
    killers.killers[1][1] = killer(b, "g3f5", KindKiller2);
    const std::vector<Handed> handed = drain(b);
    expectAllLegalOnce(b, handed, "captures position");
    ASSERT_GE(handed.size(), 4u);
    EXPECT_EQ(texts({handed[0].move, handed[1].move}), (std::vector<std::string>{"e4d5", "g3h5"}));
    EXPECT_EQ(moveToText(handed[2].move), "e1d2");
    EXPECT_EQ(handed[2].move.kind, KindKiller1);
    EXPECT_EQ(handed[2].stageAfter, StageKiller2);
    EXPECT_EQ(moveToText(handed[3].move), "g3f5");
    EXPECT_EQ(handed[3].move.kind, KindKiller2);
    EXPECT_EQ(handed[3].stageAfter, StageGenerateQuiets);
}

// A perft deeper than the killer table asks for plies past its end. Behind
// the table lies a killer that fits the position; a picker that read it would
// hand it out as a killer.
TEST_F(MovePickerTest, NoKillersBeyondTheKillerTable) {
    const Board b = boardFrom(CapturesFen);
    struct {
        KillerTable table;
        Move beyond[2 * 8];
    } guarded;
    guarded.table.clearForSearch();
    for (Move& m : guarded.beyond) m = killer(b, "e1d2", KindKiller1);
    const OrderingContext deep{history, guarded.table};
    for (int ply : {KillerPlies, KillerPlies + 3}) {
        MoveIterator list;
        std::vector<Handed> handed;
        for (Move m; !(m = nextMove(deep, b, list, noneMove, ply)).isNone() && handed.size() <= 400;)
            handed.push_back({m, list.stage});
        expectAllLegalOnce(b, handed, "ply " + std::to_string(ply));
        for (const Handed& h : handed) EXPECT_NE(h.move.kind, KindKiller1) << moveToText(h.move);
    }
}

TEST_F(MovePickerTest, KillersThatDoNotFitThePosition) {
    struct Case {
        const char* what;
        const char* fen;
        const char* killer1;
        const char* killer2;
        std::vector<std::string> firstMoves;  // the start of what the picker hands out
    };
    const Case cases[] = {
        // a capture here: handed out as a capture, not as a killer
        {"killer is a capture", CapturesFen, "g3h5", "e1d2", {"e4d5", "g3h5", "e1d2"}},
        // not playable here, or the table move already
        {"killer not valid", CapturesFen, "e2e4", "e1f2", {"e4d5", "g3h5", "e1f2"}},
        // a killer that is an underpromotion: the other promotions still come
        {"killer is a promotion", PromotionFen, "b7b8r", "",
         {"b7a8q", "b7a8n", "b7a8r", "b7a8b", "b7b8r", "b7b8q", "b7b8n", "b7b8b"}},
    };
    for (const Case& c : cases) {
        const Board b = boardFrom(c.fen);
        killers.clearForSearch();
        if (c.killer1[0]) killers.killers[1][0] = killer(b, c.killer1, KindKiller1);
        if (c.killer2[0]) killers.killers[1][1] = killer(b, c.killer2, KindKiller2);
        const std::vector<Handed> handed = drain(b);
        expectAllLegalOnce(b, handed, c.what);
        ASSERT_GE(handed.size(), c.firstMoves.size()) << c.what;
        std::vector<std::string> start = texts(moves(handed));
        start.resize(c.firstMoves.size());
        EXPECT_EQ(start, c.firstMoves) << c.what;
    }
    // A killer that is the table move comes out once, as the table move.
    const Board b = boardFrom(CapturesFen);
    killers.clearForSearch();
    killers.killers[1][0] = killer(b, "e1d2", KindKiller1);
    Move table = b.textToMove("e1d2");
    table.kind = KindTableMove;
    const std::vector<Handed> handed = drain(b, table);
    expectAllLegalOnce(b, handed, "killer is the table move");
    EXPECT_EQ(moveToText(handed.front().move), "e1d2");
    // Killers are kept per ply: those of another ply are not tried early.
    killers.clearForSearch();
    killers.killers[2][0] = killer(b, "e1d2", KindKiller1);
    const std::vector<Handed> otherPly = drain(b, noneMove, 1);
    for (const Handed& h : otherPly) EXPECT_NE(h.move.kind, KindKiller1);
}

TEST_F(MovePickerTest, InCheckOnlyEvasionsAndNoKillers) {
    for (const char* fen : {RookCheckFen, PawnCheckFen, "4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1"}) {
        const Board b = boardFrom(fen);
        ASSERT_TRUE(b.inCheck);
        const std::vector<Move> legal = test_boards::legalMoves(b);
        ASSERT_FALSE(legal.empty());
        killers.killers[1][0] = legal.back();
        killers.killers[1][0].kind = KindKiller1;
        killers.killers[1][1] = killer(b, "e1e2", KindKiller2);
        const std::vector<Handed> handed = drain(b);
        expectAllLegalOnce(b, handed, fen);
        for (const Handed& h : handed) {
            EXPECT_NE(h.move.kind, KindKiller1) << fen;
            EXPECT_NE(h.move.kind, KindKiller2) << fen;
            EXPECT_EQ(h.stageAfter, StageEvasions) << fen;
        }
    }
}

// The quiescence picker: promotions and winning captures, then the quiet
// checks (only at the first quiescence ply), losing captures last.
TEST_F(MovePickerTest, QuiescenceOrder) {
    // a7a8 promotes with check, c4xd5 wins a knight, Qxh6 loses the queen to
    // g7xh6; h3c8 and b1b8 are the quiet checks.
    const Board b = boardFrom("7k/P5p1/7p/3n4/2P5/7Q/8/1R4K1 w - - 0 1");
    const std::vector<std::string> promotionsAndGains = {"a7a8q", "a7a8n", "a7a8r", "a7a8b", "c4d5"};

    const std::vector<Move> atFirstPly = moves(drainQuiescence(b, 0));
    ASSERT_EQ(atFirstPly.size(), 8u) << ::testing::PrintToString(texts(atFirstPly));
    EXPECT_EQ(texts(std::vector<Move>(atFirstPly.begin(), atFirstPly.begin() + 5)), promotionsAndGains);
    EXPECT_EQ(sortedTexts(std::vector<Move>(atFirstPly.begin() + 5, atFirstPly.begin() + 7)),
              (std::vector<std::string>{"b1b8", "h3c8"}));
    EXPECT_GE(atFirstPly[5].score, atFirstPly[6].score);
    EXPECT_EQ(moveToText(atFirstPly[7]), "h3h6");
    EXPECT_EQ(atFirstPly[7].kind, KindLosingCapture);

    std::vector<std::string> deeper = promotionsAndGains;
    deeper.push_back("h3h6");
    EXPECT_EQ(texts(moves(drainQuiescence(b, -1))), deeper);
}

TEST_F(MovePickerTest, QuiescenceHandsOutCheckingCastlingAndAllEvasions) {
    const Board castle = boardFrom("5k2/8/8/8/8/8/8/4K2R w K - 0 1");
    const std::vector<Move> checks = moves(drainQuiescence(castle, 0));
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(moveToText(checks.front()), "e1g1");
    EXPECT_EQ(checks.front().kind, KindCastling);
    EXPECT_EQ(sortedTexts(checks), (std::vector<std::string>{"e1g1", "h1f1", "h1h8"}));

    for (int qd : {0, -3}) {
        const Board b = boardFrom(RookCheckFen);
        expectAllLegalOnce(b, drainQuiescence(b, qd), "quiescence in check");
    }
    // The table move first, then the rest without it.
    const Board b = boardFrom(CapturesFen);
    Move table = b.textToMove("g3h5");
    table.kind = KindTableMove;
    const std::vector<std::string> handed = texts(moves(drainQuiescence(b, -1, table)));
    EXPECT_EQ(handed, (std::vector<std::string>{"g3h5", "e4d5"}));
}

}  // namespace

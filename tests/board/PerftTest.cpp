// Perft through the staged move picker against the published leaf counts.
// Depths up to about five million leaves run here; the deeper counts are in
// tests/integration/perft_suite.epd.

#include "search/Perft.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../BoardHelpers.h"
#include "search/History.h"
#include "search/MovePicker.h"

namespace {

constexpr uint64_t UnitTestLeafLimit = 5'000'000;

struct PerftCase {
    const char* name;
    const char* fen;
    std::vector<uint64_t> counts;  // depth 1, 2, ...
    bool chess960 = false;
};

void PrintTo(const PerftCase& c, std::ostream* out) { *out << c.fen; }

const PerftCase perftCases[] = {
    {"Start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902, 197281, 4865609, 119060324}},
    {"CastlingAndPins", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {48, 2039, 97862, 4085603, 193690690}},
    {"RookEndgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624, 11030083}},
    {"Promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333, 15833292}},
    {"PromotionOnD8", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487, 89941194}},
    {"QuietMiddlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     {46, 2079, 89890, 3894594, 164075551}},
    // Chess960, counts from an independent engine: a middlegame with both
    // castlings left, the king castling onto its rook's square, a king that
    // stays on its target while a1 forbids the rook to leave b1, and a king
    // between two rooks that keep their rights.
    {"Chess960Middlegame", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
     {21, 528, 12189, 326672}, true},
    {"Chess960KingOntoRook", "1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 0 1", {24, 576, 13542, 318338}, true},
    {"Chess960ShieldingRook", "1rk3r1/pppppppp/8/8/8/8/1PPPPPPP/qRK3R1 w GBgb - 0 1", {21, 652, 12885, 406729}, true},
    {"Chess960KingBetweenRooks", "rkr5/pppppppp/8/8/8/8/PPPPPPPP/RKR5 w CAca - 0 1", {22, 484, 10720, 237384}, true},
    {"Chess960RookOnTarget", "2r1kr2/pppppppp/8/8/8/8/PPPPPPPP/2R1KR2 w FCfc - 0 1", {24, 576, 13494, 316086}, true},
};

class PerftTest : public testing::TestWithParam<PerftCase> {
protected:
    static void SetUpTestSuite() { initEngineTables(); }
};

TEST_P(PerftTest, LeafCounts) {
    const PerftCase& c = GetParam();
    static HistoryTable history;
    static KillerTable killers;
    history.clear();
    killers.clearForSearch();
    const OrderingContext ctx{history, killers};
    Board b = test_boards::boardFrom(c.fen, c.chess960);
    const std::string fenBefore = b.toFen();
    const uint64_t keyBefore = b.key;
    for (size_t depth = 1; depth <= c.counts.size() && c.counts[depth - 1] <= UnitTestLeafLimit; ++depth) {
        EXPECT_EQ(perft(ctx, b, int(depth), 1), c.counts[depth - 1]) << c.fen << " depth " << depth;
        EXPECT_EQ(b.toFen(), fenBefore);
        EXPECT_EQ(b.key, keyBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(KnownPositions, PerftTest, testing::ValuesIn(perftCases),
                         [](const testing::TestParamInfo<PerftCase>& test) { return std::string(test.param.name); });

}  // namespace

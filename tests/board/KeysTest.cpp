// The random generator and the Zobrist keys drawn from it: the values are
// fixed by the seed and the draw order, so they are pinned here.

#include <gtest/gtest.h>

#include "../BoardHelpers.h"
#include "board/Keys.h"

namespace {

class KeysTest : public testing::Test {
protected:
    static void SetUpTestSuite() { initEngineTables(); }
};

TEST_F(KeysTest, GeneratorReproducesTheReferenceSequenceAfterEveryReseed) {
    // The keys have already consumed the generator; seeding starts it afresh.
    const uint32_t expected[] = {1067595299U, 955945823U, 477289528U, 4107218783U, 4228976476U};
    for (int round = 0; round < 2; ++round) {
        seedGenerator();
        for (uint32_t value : expected) EXPECT_EQ(nextRandom32(), value) << "round " << round;
    }
}

TEST_F(KeysTest, SixtyFourBitDrawPutsTheFirstOutputInTheUpperHalf) {
    seedGenerator();
    EXPECT_EQ(nextRandom64(), (uint64_t(1067595299U) << 32) | 955945823U);
    EXPECT_EQ(nextRandom64(), (uint64_t(477289528U) << 32) | 4107218783U);
}

TEST_F(KeysTest, KeyTablesFollowTheDrawOrder) {
    EXPECT_EQ(zobrist::pieceSquare[WhitePawn][0], 0x3FA2362338FA935FULL);
    EXPECT_EQ(zobrist::side[White], 0x3B8D26E4AD93E204ULL);
    EXPECT_EQ(zobrist::side[Black], 0x7CCCA9B2BF2026ECULL);
    EXPECT_EQ(zobrist::side[NoColour], 0ULL);
    EXPECT_EQ(zobrist::exclusionKey, 0x5204102813875737ULL);
}

TEST_F(KeysTest, StartPositionKeys) {
    Board b = test_boards::boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(b.key, 0x575C6C86FADB6238ULL);
    EXPECT_EQ(b.pawnKey, 0xC8AD8A7761B0E23BULL);
    EXPECT_EQ(b.computeKey(), 0x575C6C86FADB6238ULL);
    EXPECT_EQ(b.exclusionKeyed(), 0x575C6C86FADB6238ULL ^ 0x5204102813875737ULL);
    Board fresh;
    EXPECT_EQ(fresh.key, 0x575C6C86FADB6238ULL);
}

}  // namespace

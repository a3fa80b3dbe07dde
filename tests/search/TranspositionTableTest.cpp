#include "search/TranspositionTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "uci/Uci.h"

namespace {

constexpr uint64_t MB = uint64_t(1) << 20;

TEST(TranspositionTableSize, IsLargestPowerOfTwoNotAboveRequest) {
    struct Case {
        uint64_t requestedMb;
        uint64_t tableMb;
    };
    // A request of 0 still gets 1 MB, and 3 rounds down to 2. UINT64_MAX megabytes cannot be
    // expressed in bytes; the answer is 2^43 MB, which is 2^63 bytes, the largest power of two
    // that a uint64_t holds.
    const Case cases[] = {{0, 1},       {1, 1},       {2, 2},       {3, 2},
                          {100, 64},    {128, 128},   {4096, 4096}, {UINT64_MAX, uint64_t(1) << 43}};
    for (const Case& c : cases)
        EXPECT_EQ(TranspositionTable::tableBytesFor(c.requestedMb), c.tableMb * MB) << "Hash " << c.requestedMb;
}

TEST(TranspositionTableSize, CreationAllocatesAndStartsFresh) {
    TranspositionTable tt(128);
    EXPECT_EQ(tt.sizeMb, 128u);
    EXPECT_EQ(tt.name, "DefaultHashTable");
    // 128 MB over 2097152 buckets is 64 bytes each, so with the 64-byte alignment checked below a
    // bucket never straddles two 64-byte blocks. The mask is the count less one, which works only
    // because the count is a power of two.
    EXPECT_EQ(tt.bucketCount, 2097152u);
    EXPECT_EQ(tt.mask, 2097151u);
    EXPECT_EQ(tt.generation, 0);
    EXPECT_EQ(tt.stores(), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tt.buckets.get()) % 64, 0u);
}

// A refused table says why and has no buckets; the interpreter then ends
// the process, saying so, rather than search without one.
TEST(TranspositionTableSizeDeathTest, FailedAllocationEndsWithStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators abort on such a request instead of refusing it";
#endif
    const TranspositionTable refused(UINT64_MAX);
    EXPECT_FALSE(refused.allocationFault.empty());
    EXPECT_EQ(refused.bucketCount, 0u);
    EXPECT_EQ(refused.buckets.get(), nullptr);

    requireTable(TranspositionTable(1));  // a table that stands: nothing happens
    EXPECT_EXIT(requireTable(refused), testing::ExitedWithCode(1),
                "Failed to allocate memory for transposition table: " + refused.allocationFault);
}

class TranspositionTableTest : public testing::Test {
protected:
    // Each test gets a fresh table of 1 MB, which is 16384 buckets, so bucket numbers in these
    // tests must stay below that to remain distinct.
    TranspositionTable tt{1};

    // Keys whose index selects `bucket`; distinct `n` give distinct checks.
    uint64_t keyInBucket(uint64_t bucket, uint64_t n) const { return bucket << 32 | uint32_t((n + 1) * 0x9e3779b9u); }

    // The move is taken by value because the table's store writes a known move back into its
    // argument. Tests that need to see that write call tt.store directly with a variable of their
    // own.
    void store(uint64_t key, int depth, Move move = noneMove, int value = 0) {
        tt.store(key, value, 0, 0, move, depth, 0);
    }

    bool present(uint64_t key) const {
        TTEntry e;
        return tt.probe(key, 0, e);
    }
};

TEST_F(TranspositionTableTest, ProbeReturnsEveryStoredField) {
    const uint64_t key = keyInBucket(77, 3);
    // Only the squares and the promotion survive storage: the score of 999 comes back as 0 and the
    // kind as KindTableMove.
    Move move = {12, 28, WhiteQueen, 999, KindQuiet};
    tt.newSearch();
    tt.store(key, -123, 456, 5, move, -7, 0);

    TTEntry e;
    ASSERT_TRUE(tt.probe(key, 0, e));
    EXPECT_EQ(e.check, uint32_t(key));
    EXPECT_EQ(e.value, -123);
    EXPECT_EQ(e.staticEval, 456);
    EXPECT_EQ(e.bound, 5);
    EXPECT_EQ(e.depth, -7);
    EXPECT_EQ(e.age, 1);
    const Move m = e.move();
    EXPECT_EQ(m.from, 12);
    EXPECT_EQ(m.to, 28);
    EXPECT_EQ(m.promotion, WhiteQueen);
    EXPECT_EQ(m.score, 0);
    EXPECT_EQ(m.kind, KindTableMove);
}

// Keys that agree in every bit the index reads, the whole upper half, are
// still told apart by their lower halves.
TEST_F(TranspositionTableTest, CheckUsesTheBitsTheIndexDoesNot) {
    const uint64_t upper = uint64_t(0xdeadbeef) << 32;
    store(upper | 1, 5, {12, 28, Empty, 0, 0});
    EXPECT_TRUE(present(upper | 1));
    EXPECT_FALSE(present(upper | 2));
    // Differs from the stored key in the top bit of the lower half alone, so a check that dropped
    // that bit would report a false hit.
    EXPECT_FALSE(present(upper | 0x80000001u));
    // Keys that differ only above the index bits land in the same bucket as
    // other positions: each takes a slot of its own.
    store((upper ^ (uint64_t(1) << 63)) | 2, 6);
    EXPECT_TRUE(present(upper | 1));
    EXPECT_TRUE(present((upper ^ (uint64_t(1) << 63)) | 2));
}

TEST_F(TranspositionTableTest, MissReturnsClearedEntry) {
    store(keyInBucket(5, 0), 3, {12, 28, Empty, 0, 0}, 77);
    // The first key misses in a bucket that holds another position, the second in an empty bucket.
    // Setting value to 1 beforehand shows that a miss overwrites the caller's entry, and the
    // neighbour's 77 must not leak into it.
    for (uint64_t key : {keyInBucket(5, 1), keyInBucket(6, 0)}) {
        TTEntry e;
        e.value = 1;
        EXPECT_FALSE(tt.probe(key, 0, e));
        EXPECT_EQ(e.check, 0u);
        EXPECT_EQ(e.value, -15000);
        EXPECT_EQ(e.staticEval, -15000);
        EXPECT_EQ(e.depth, -80);
        EXPECT_EQ(e.bound, 0);
        EXPECT_TRUE(e.move().isNone());
        EXPECT_EQ(e.promotion, Empty);
        EXPECT_EQ(e.age, 0);
    }
}

// Filling a bucket shows where each store went: once four positions are in,
// the next store replaces the lowest slot among equals.
TEST_F(TranspositionTableTest, StoresFillSlotsInOrderAndReuseTheirOwn) {
    const uint64_t a = keyInBucket(9, 0), b = keyInBucket(9, 1), c = keyInBucket(9, 2), d = keyInBucket(9, 3);
    store(a, 4, noneMove, 1);
    store(a, 4, noneMove, 2);  // same position: its own slot, no second copy
    store(b, 4);
    store(c, 4);
    store(d, 4);
    TTEntry e;
    ASSERT_TRUE(tt.probe(a, 0, e));
    EXPECT_EQ(e.value, 2);
    EXPECT_TRUE(present(b) && present(c) && present(d));

    store(keyInBucket(9, 4), 4);
    EXPECT_FALSE(present(a)) << "slot 0 holds the first position and goes first on a tie";
    EXPECT_TRUE(present(b) && present(c) && present(d));
}

TEST_F(TranspositionTableTest, ReplacementPrefersOlderThenShallowerThenLowerSlot) {
    struct Case {
        const char* what;
        int depths[4];
        unsigned olderSlots;  // bit i: slot i was written by the previous search
        int victim;
    };
    const Case cases[] = {
        {"all equal: lowest slot", {5, 5, 5, 5}, 0, 0},
        {"shallowest", {5, 3, 7, 3}, 0, 1},
        {"depth compared signed", {5, 5, -1, 5}, 0, 2},
        {"older beats shallower", {1, 1, 1, 20}, 0b1000, 3},
        {"shallowest among the older", {1, 9, 8, 1}, 0b0110, 2},
    };
    for (const Case& c : cases) {
        tt.clear();
        uint64_t keys[5];
        for (int i = 0; i < 5; ++i) keys[i] = keyInBucket(40, i);
        // Writing into an empty bucket in order puts key i in slot i, which lets the loop below
        // read the victim's slot from the missing key.
        for (int i = 0; i < 4; ++i) store(keys[i], c.depths[i]);
        // Slots not marked older are stored again in place and so take the new age. With 0b0110
        // slots 1 and 2 keep the old one, and slot 2 goes because its depth 8 is below 9, although
        // slots 0 and 3 are at depth 1.
        tt.newSearch();
        for (int i = 0; i < 4; ++i)
            if (!(c.olderSlots >> i & 1)) store(keys[i], c.depths[i]);

        store(keys[4], 10);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(present(keys[i]), i != c.victim) << c.what << ", slot " << i;
        EXPECT_TRUE(present(keys[4])) << c.what;
    }
}

TEST_F(TranspositionTableTest, StoreWithoutMoveKeepsKnownMove) {
    const uint64_t key = keyInBucket(3, 0);
    store(key, 2, {12, 28, Empty, 50, KindQuiet});

    // The argument is an output as well: the caller's empty move comes back as the one the slot
    // already held.
    Move none = noneMove;
    tt.store(key, 10, 0, 0, none, 6, 0);
    EXPECT_EQ(none.from, 12);
    EXPECT_EQ(none.to, 28);
    EXPECT_EQ(none.promotion, Empty);
    EXPECT_EQ(none.score, 0);
    EXPECT_EQ(none.kind, KindTableMove);

    TTEntry e;
    ASSERT_TRUE(tt.probe(key, 0, e));
    EXPECT_EQ(e.depth, 6);
    EXPECT_EQ(e.from, 12);
    EXPECT_EQ(e.to, 28);
}

// The fifth store evicts another position, whose move may not even be legal for the new one, so 12
// to 28 must not be carried over.
TEST_F(TranspositionTableTest, ReplacedSlotTakesTheGivenMoveNotTheVictims) {
    for (int i = 0; i < 4; ++i) store(keyInBucket(8, i), 3, {12, 28, Empty, 0, 0});
    Move none = noneMove;
    const uint64_t fresh = keyInBucket(8, 4);
    tt.store(fresh, 0, 0, 0, none, 3, 0);
    EXPECT_TRUE(none.isNone());
    EXPECT_EQ(none.kind, KindUnscored);

    TTEntry e;
    ASSERT_TRUE(tt.probe(fresh, 0, e));
    EXPECT_TRUE(e.move().isNone());
}

// Mates and tablebase wins alike (from PlyCountedBound on): a win the tables
// proved at ply 6 reads three plies further at ply 9, and the scores just
// below the band, the largest an evaluation could give, stay as stored.
TEST_F(TranspositionTableTest, MateAndTablebaseScoresAreHeldRelativeToTheNode) {
    struct Case {
        int value;
        int storePly;
        int probePly;
        int expected;
    };
    const Case cases[] = {
        {14990, 6, 6, 14990},   {14990, 6, 4, 14992},   {14990, 6, 0, 14996},  {-14990, 6, 0, -14996},
        {-14990, 6, 6, -14990}, {-14990, 6, 2, -14994}, {14899, 6, 0, 14905},  {-14899, 6, 0, -14905},
        {14900, 3, 0, 14903},   {500, 9, 1, 500},       {14594, 6, 9, 14591},  {-14594, 6, 9, -14591},
        {14594, 6, 1, 14599},   {14499, 6, 0, 14499},   {-14499, 6, 0, -14499}, {14400, 2, 40, 14400},
    };
    int n = 0;
    for (const Case& c : cases) {
        const uint64_t key = keyInBucket(100 + n++, 0);
        Move m = noneMove;
        tt.store(key, c.value, 0, 0, m, 1, c.storePly);
        TTEntry e;
        ASSERT_TRUE(tt.probe(key, c.probePly, e));
        EXPECT_EQ(e.value, c.expected) << c.value << " stored at ply " << c.storePly << ", probed at " << c.probePly;
    }
}

TEST_F(TranspositionTableTest, ClearAndNewSearchManageGenerationAndStoreCount) {
    tt.newSearch();
    tt.newSearch();
    EXPECT_EQ(tt.generation, 2);
    for (int i = 0; i < 3; ++i) store(keyInBucket(i, 0), 1);
    EXPECT_EQ(tt.stores(), 3u);

    tt.clear();
    EXPECT_EQ(tt.generation, 0);
    // Clearing drops the entries but not the store count; only the next newSearch sets that to 0.
    EXPECT_EQ(tt.stores(), 3u);
    EXPECT_FALSE(present(keyInBucket(0, 0)));

    tt.newSearch();
    EXPECT_EQ(tt.generation, 1);
    EXPECT_EQ(tt.stores(), 0u);

    tt.generation = 65535;
    tt.newSearch();
    EXPECT_EQ(tt.generation, 0);
}

// Every field of an entry is a function of its check, so any hit that mixes
// two writes shows up as a field that does not match. The to-square and the
// promotion hardly vary, so that mixed halves differ mostly in depth, bound,
// from-square and scores, which a check must still notice.
struct DerivedEntry {
    int value, staticEval, depth, bound;
    Move move;
};

// The value stays within -10000 to 10000, below the mate range, so a probe returns it without any
// ply adjustment. Depth runs from -20 to 107, which covers negative depths too.
DerivedEntry deriveFrom(uint32_t check) {
    uint64_t h = uint64_t(check) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 29;
    return {int(h % 20001) - 10000,
            int(h >> 16 & 0x3fff) - 8000,
            int(h >> 32 & 0x7f) - 20,
            int(h >> 40 & 0xff),
            {int(h >> 48 & 63), (h >> 54 & 1) ? 28 : 36, Empty, 0, 0}};
}

TEST(TranspositionTableConcurrency, ConcurrentStoresAndProbesNeverMixEntries) {
    TranspositionTable tt(1);
    constexpr int Threads = 8;
    constexpr int Operations = 200000;
    // A few buckets, so that writers keep colliding on the same slots.
    constexpr uint64_t Buckets = 4;

    std::atomic<int64_t> hits{0}, mixed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937_64 random(1234 + t);
            // Local counters are added to the shared atomics once, at the end, so counting does
            // not synchronise the threads between operations.
            int64_t ownHits = 0, ownMixed = 0;
            for (int i = 0; i < Operations; ++i) {
                // Checks run from 1 to 64, leaving out 0, the check of a cleared entry. With 4
                // buckets that makes 256 keys for 16 slots, so entries are replaced constantly.
                const uint64_t check = (random() % 64) + 1;
                const uint64_t key = (random() % Buckets) << 32 | check;
                const DerivedEntry d = deriveFrom(uint32_t(check));
                if (random() & 1) {
                    Move m = d.move;
                    tt.store(key, d.value, d.staticEval, d.bound, m, d.depth, 0);
                    continue;
                }
                TTEntry e;
                if (!tt.probe(key, 0, e)) continue;
                ++ownHits;
                if (e.value != d.value || e.staticEval != d.staticEval || e.depth != d.depth ||
                    e.bound != d.bound || e.from != d.move.from || e.to != d.move.to ||
                    e.promotion != d.move.promotion)
                    ++ownMixed;
            }
            hits += ownHits;
            mixed += ownMixed;
        });
    }
    for (std::thread& th : threads) th.join();
    // Without a single hit the next check would pass without having tested anything.
    EXPECT_GT(hits.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace

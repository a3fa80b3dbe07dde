#pragma once
// The transposition table: positions already searched, with their score,
// depth, bound flags, static evaluation and best move, shared by every search
// thread without locks.
//
// Each 16-byte entry is kept as two 64-bit words that are read and written
// separately, so a reader may see the halves of two different writes. The
// first word is stored XORed with a scramble of the second; decoding a torn
// pair therefore yields a check that matches no probed key (except with
// probability about 2^-32), and the torn pair reads as some other position.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "board/SystemPages.h"
#include "board/Types.h"
#include "search/SearchConstants.h"

// A decoded entry.
struct TTEntry {
    uint32_t check;  // lower half of the position key; 0 marks an empty slot
    int16_t value;
    int16_t staticEval;
    int16_t depth;
    uint8_t bound;
    uint8_t from;
    uint8_t to;
    uint8_t promotion;
    uint16_t age;

    Move move() const { return {from, to, promotion, 0, KindTableMove}; }
};

constexpr TTEntry clearedTTEntry = {0, -MATE, -MATE, -80, 0, NoSquare, NoSquare, Empty, 0};

struct alignas(16) TTSlot {
    std::atomic<uint64_t> scrambled;  // check | value | staticEval, XORed with scramble(data)
    std::atomic<uint64_t> data;       // depth | bound | from | to | promotion | age

    TTSlot();  // the cleared entry
};

struct alignas(64) TTBucket {
    TTSlot slots[4];
};

static_assert(sizeof(TTSlot) == 16 && sizeof(TTBucket) == 64);

class TranspositionTable {
public:
    uint64_t sizeMb;
    std::string name;
    uint64_t bucketCount = 0;
    uint64_t mask = 0;
    PageArray<TTBucket> buckets;
    // The stores of this search, counted by each thread on a cache line of
    // its own: one counter bumped by every thread would keep moving the line
    // beside mask and buckets, which every probe reads.
    struct alignas(64) StoreCounter {
        std::atomic<uint64_t> count{0};
    };
    static constexpr int StoreCounters = 17;  // one per search thread; other threads count in the first
    StoreCounter storeCounters[StoreCounters];
    // Written only between searches, read by the searching threads.
    uint16_t generation = 0;
    // Why the system refused the table's pages; empty while the table stands.
    std::string allocationFault;

    // A table whose pages were refused has no buckets and must not be used:
    // see allocationFault.
    explicit TranspositionTable(uint64_t requestedMb);
    virtual ~TranspositionTable() = default;
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;

    // Bytes taken by a table asked for with requestedMb megabytes: the largest
    // power of two of megabytes not above it, at least one megabyte.
    static uint64_t tableBytesFor(uint64_t requestedMb);

    // Sizes, allocates and clears; on failure leaves no buckets and sets
    // allocationFault.
    void allocate();
    void clear();
    void newSearch();
    // The stores made since newSearch, for the fill estimate.
    uint64_t stores() const;
    // The counter that the calling thread's stores go to, from now on.
    static void countStoresIn(int counter);

    // Storing without a move keeps the move known for the position and
    // hands it back in `move` as a table move.
    void store(uint64_t key, int value, int staticEval, int bound, Move& move, int depth, int ply);
    bool probe(uint64_t key, int ply, TTEntry& entry) const;
    // Starts loading the bucket of a position about to be searched. A
    // function that only prefetches must be inlined where it is called
    // ([[gnu::always_inline]]): g++ takes it for one without effect and
    // drops its calls.
    void prefetch(uint64_t key) const { __builtin_prefetch(&bucketOf(key)); }

    // The upper half of the key picks the bucket and the lower half is the
    // check, so that every bit of the check tells positions of one bucket
    // apart (a 2^21-bucket table would leave only 11 bits if they overlapped).
    static uint32_t checkOf(uint64_t key) { return uint32_t(key); }
    TTBucket& bucketOf(uint64_t key) const { return buckets[uint32_t(key >> 32) & mask]; }

private:
    void countStore();
};

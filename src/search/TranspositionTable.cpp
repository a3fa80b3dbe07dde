#include "search/TranspositionTable.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>


namespace {

// Building or clearing a large table is bound by memory writes, which one
// thread does not saturate: body(first, last) runs over parts of the buckets
// on a few threads at once, one for each 16 MB up to eight. A thread that
// cannot be started leaves its part to the calling thread.
template <class Body>
void overBuckets(uint64_t count, Body body) {
    constexpr uint64_t BucketsPerThread = uint64_t(1) << 18;
    const uint64_t processors = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t parts = std::clamp<uint64_t>(count / BucketsPerThread, 1, std::min<uint64_t>(processors, 8));
    std::vector<std::thread> helpers;
    uint64_t done = count;  // the first bucket that a helper thread took on
    for (uint64_t part = parts - 1; part >= 1; --part) {
        const uint64_t first = count * part / parts;
        try {
            helpers.emplace_back(body, first, done);
        } catch (const std::system_error&) {
            break;
        }
        done = first;
    }
    body(0, done);
    for (std::thread& helper : helpers) helper.join();
}

// Keeps the table's byte count, and the bucket count derived from it, within
// 64 bits for any requested size; a request that large fails to allocate.
constexpr uint64_t MaxTableMb = uint64_t(1) << 43;

// Word layouts, lowest bits first.
//   info: staticEval 0..15, value 16..31, check 32..63
//   data: depth 0..15, bound 16..23, from 24..31, to 32..39, promotion 40..47, age 48..63
uint64_t packInfo(uint32_t check, int value, int staticEval) {
    return uint64_t(check) << 32 | uint64_t(uint16_t(value)) << 16 | uint64_t(uint16_t(staticEval));
}

uint64_t packData(int depth, int bound, int from, int to, int promotion, uint16_t age) {
    return uint64_t(uint16_t(depth)) | uint64_t(uint8_t(bound)) << 16 | uint64_t(uint8_t(from)) << 24 |
           uint64_t(uint8_t(to)) << 32 | uint64_t(uint8_t(promotion)) << 40 | uint64_t(age) << 48;
}

uint32_t storedCheck(uint64_t info) { return uint32_t(info >> 32); }
int16_t depthOf(uint64_t data) { return int16_t(uint16_t(data)); }
uint16_t ageOf(uint64_t data) { return uint16_t(data >> 48); }

// A bijective mix in which every bit of the data word reaches the check bits.
// A plain XOR would leave the check untouched by a torn depth, bound or
// from-square, so such a pair would still match and read garbled values.
uint64_t scramble(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

struct SlotWords {
    uint64_t info;
    uint64_t data;
};

SlotWords readSlot(const TTSlot& slot) {
    uint64_t data = slot.data.load(std::memory_order_relaxed);
    uint64_t scrambled = slot.scrambled.load(std::memory_order_relaxed);
    return {scrambled ^ scramble(data), data};
}

void writeSlot(TTSlot& slot, uint64_t info, uint64_t data) {
    slot.data.store(data, std::memory_order_relaxed);
    slot.scrambled.store(info ^ scramble(data), std::memory_order_relaxed);
}

TTEntry decode(SlotWords w) {
    return {storedCheck(w.info),
            int16_t(uint16_t(w.info >> 16)),
            int16_t(uint16_t(w.info)),
            depthOf(w.data),
            uint8_t(w.data >> 16),
            uint8_t(w.data >> 24),
            uint8_t(w.data >> 32),
            uint8_t(w.data >> 40),
            ageOf(w.data)};
}

const uint64_t clearedInfo = packInfo(clearedTTEntry.check, clearedTTEntry.value, clearedTTEntry.staticEval);
const uint64_t clearedData = packData(clearedTTEntry.depth, clearedTTEntry.bound, clearedTTEntry.from,
                                      clearedTTEntry.to, clearedTTEntry.promotion, clearedTTEntry.age);

}  // namespace

TTSlot::TTSlot() : scrambled(clearedInfo ^ scramble(clearedData)), data(clearedData) {}


TranspositionTable::TranspositionTable(uint64_t requestedMb) : sizeMb(requestedMb), name("DefaultHashTable") {
    allocate();
}

uint64_t TranspositionTable::tableBytesFor(uint64_t requestedMb) {
    uint64_t mb = requestedMb <= 1 ? 1 : std::min(std::bit_floor(requestedMb), MaxTableMb);
    return mb << 20;
}

void TranspositionTable::allocate() {
    buckets.reset();
    uint64_t bytes = tableBytesFor(sizeMb);
    // Pages of its own: a smaller Hash must not leave the old table resident.
    void* const start = mapPages(bytes);
    if (!start) {
        allocationFault = std::strerror(errno);
        bucketCount = mask = 0;
        return;
    }
    allocationFault.clear();
    bucketCount = bytes / sizeof(TTBucket);
    mask = bucketCount - 1;
    // Constructing the buckets writes the cleared entry everywhere, which is
    // all that clear() would add.
    TTBucket* first = reinterpret_cast<TTBucket*>(start);
    overBuckets(bucketCount, [first](uint64_t from, uint64_t to) {
        for (uint64_t i = from; i < to; ++i) new (first + i) TTBucket;
    });
    buckets = PageArray<TTBucket>(first, UnmapPages{bytes});
    generation = 0;
}

void TranspositionTable::clear() {
    generation = 0;
    TTBucket* const all = buckets.get();
    overBuckets(bucketCount, [all](uint64_t from, uint64_t to) {
        for (uint64_t i = from; i < to; ++i)
            for (TTSlot& slot : all[i].slots) writeSlot(slot, clearedInfo, clearedData);
    });
}

namespace {
thread_local int storeCounter = 0;
}  // namespace

// A counter is written by its own thread, except that threads outside the
// search share the first: a lost increment only blurs the estimate.
void TranspositionTable::countStore() {
    std::atomic<uint64_t>& c = storeCounters[storeCounter].count;
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void TranspositionTable::countStoresIn(int counter) { storeCounter = counter >= 0 && counter < StoreCounters ? counter : 0; }

void TranspositionTable::newSearch() {
    ++generation;
    for (StoreCounter& c : storeCounters) c.count.store(0, std::memory_order_relaxed);
}

uint64_t TranspositionTable::stores() const {
    uint64_t total = 0;
    for (const StoreCounter& c : storeCounters) total += c.count.load(std::memory_order_relaxed);
    return total;
}

void TranspositionTable::store(uint64_t key, int value, int staticEval, int bound, Move& move, int depth, int ply) {
    // Mates and tablebase wins are held as distances from this node, so that
    // the entry stays right when the position recurs at another ply.
    if (value >= PlyCountedBound)
        value += ply;
    else if (value <= -PlyCountedBound)
        value -= ply;

    const uint32_t check = checkOf(key);
    TTBucket& bucket = bucketOf(key);
    const uint64_t info = packInfo(check, value, staticEval);

    for (TTSlot& slot : bucket.slots) {
        SlotWords old = readSlot(slot);
        uint32_t oldCheck = storedCheck(old.info);
        if (oldCheck != 0 && oldCheck != check) continue;
        if (move.isNone()) {
            TTEntry known = decode(old);
            move = known.move();
        }
        writeSlot(slot, info, packData(depth, bound, move.from, move.to, move.promotion, generation));
        countStore();
        return;
    }

    // Every slot holds another position: replace the oldest, then the
    // shallowest, the lowest slot on ties.
    TTSlot* victim = &bucket.slots[0];
    SlotWords victimWords = readSlot(*victim);
    for (int i = 1; i < 4; ++i) {
        SlotWords w = readSlot(bucket.slots[i]);
        uint16_t age = ageOf(w.data), victimAge = ageOf(victimWords.data);
        if (age < victimAge || (age == victimAge && depthOf(w.data) < depthOf(victimWords.data))) {
            victim = &bucket.slots[i];
            victimWords = w;
        }
    }
    writeSlot(*victim, info, packData(depth, bound, move.from, move.to, move.promotion, generation));
    countStore();
}

bool TranspositionTable::probe(uint64_t key, int ply, TTEntry& entry) const {
    const uint32_t check = checkOf(key);
    const TTBucket& bucket = bucketOf(key);
    for (const TTSlot& slot : bucket.slots) {
        SlotWords w = readSlot(slot);
        if (storedCheck(w.info) != check) continue;
        entry = decode(w);
        if (entry.value >= PlyCountedBound)
            entry.value = int16_t(entry.value - ply);
        else if (entry.value <= -PlyCountedBound)
            entry.value = int16_t(entry.value + ply);
        return true;
    }
    entry = clearedTTEntry;
    return false;
}

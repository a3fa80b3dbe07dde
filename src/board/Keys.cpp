/*
 * Fills the Zobrist tables from one generator shared by the whole program. seedGenerator() must
 * run before initKeys(), as the tables hold zeros until they are drawn. Each table entry joins two
 * successive 32-bit outputs, so one extra draw in between shifts every later key.
 */
#include "board/Keys.h"

namespace zobrist {
uint64_t pieceSquare[PieceSlots][SquareSlots];
uint64_t side[3];
uint64_t enPassant[8];
uint64_t castling[16];
uint64_t exclusionKey;
}  // namespace zobrist

namespace {

// The 32-bit Mersenne Twister, MT19937, with its published constants.
class MersenneTwister {
public:
    void seed(uint32_t s) {
        state[0] = s;
        for (index = 1; index < N; ++index)
            state[index] = 1812433253U * (state[index - 1] ^ (state[index - 1] >> 30)) + uint32_t(index);
    }

    void seedByArray(const uint32_t* key, int length) {
        seed(19650218U);
        int i = 1, j = 0;
        // With the four-word key this makes 624 rounds, j cycling through 0 to 3, so each key word
        // is mixed in 156 times.
        for (int k = N > length ? N : length; k; --k) {
            state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1664525U)) + key[j] + uint32_t(j);
            ++i;
            ++j;
            if (i >= N) {
                // Slot 0 takes the last word because the next round, at i = 1, reads state[i - 1].
                state[0] = state[N - 1];
                i = 1;
            }
            if (j >= length) j = 0;
        }
        for (int k = N - 1; k; --k) {
            state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1566083941U)) - uint32_t(i);
            ++i;
            if (i >= N) {
                state[0] = state[N - 1];
                i = 1;
            }
        }
        // A set top bit guarantees a nonzero state; from all zeros the recurrence would yield only
        // zeros.
        state[0] = 0x80000000U;
        index = N;
    }

    uint32_t next() {
        if (index >= N) {
            // N + 1 marks a generator never seeded, while N means only that the block is used up.
            if (index == N + 1) seed(5489U);
            regenerate();
        }
        uint32_t y = state[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680U;
        y ^= (y << 15) & 0xEFC60000U;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr int N = 624;
    static constexpr int M = 397;
    static constexpr uint32_t MatrixA = 0x9908B0DFU;
    static constexpr uint32_t UpperMask = 0x80000000U;
    static constexpr uint32_t LowerMask = 0x7FFFFFFFU;

    void regenerate() {
        auto twist = [](uint32_t upper, uint32_t lower) {
            uint32_t y = (upper & UpperMask) | (lower & LowerMask);
            return (y >> 1) ^ ((y & 1U) ? MatrixA : 0U);
        };
        int k = 0;
        // Works in place: the first 227 words read old words 397 ahead, the rest read words
        // already renewed 227 behind.
        for (; k < N - M; ++k) state[k] = state[k + M] ^ twist(state[k], state[k + 1]);
        for (; k < N - 1; ++k) state[k] = state[k + (M - N)] ^ twist(state[k], state[k + 1]);
        state[N - 1] = state[M - 1] ^ twist(state[N - 1], state[0]);
        index = 0;
    }

    uint32_t state[N] = {};
    int index = N + 1;  // not seeded yet
};

MersenneTwister generator;

}  // namespace

void seedGenerator() {
    const uint32_t key[4] = {0x123, 0x234, 0x345, 0x456};
    generator.seedByArray(key, 4);
}

uint32_t nextRandom32() { return generator.next(); }

uint64_t nextRandom64() {
    // Drawn in its own statement, since two calls within one expression would have no fixed order.
    uint64_t upper = nextRandom32();
    return (upper << 32) | nextRandom32();
}

void initKeys() {
    using namespace zobrist;
    for (auto& piece : pieceSquare)
        for (auto& k : piece) k = nextRandom64();
    side[White] = nextRandom64();
    side[Black] = nextRandom64();
    // Zero leaves a key unchanged under XOR, and no draw is spent on it.
    side[NoColour] = 0;
    for (auto& k : enPassant) k = nextRandom64();
    for (auto& k : castling) k = nextRandom64();
    exclusionKey = nextRandom64();
}

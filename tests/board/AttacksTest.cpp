// The slider attack tables against a walk along the rays, for every square
// and every set of blockers on its rays, also with men added where they
// cannot change the attacks: on the last square of each ray, on the slider's
// own square and everywhere off its rays.

#include <gtest/gtest.h>

#include "../TestInit.h"
#include "board/Attacks.h"

namespace {

bool onBoard(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

// Each ray square by square, up to and including the first occupied square.
Bitboard walkedAttacks(Square s, Bitboard occ, const int (*directions)[2]) {
    Bitboard attacks = 0;
    for (int d = 0; d < 4; ++d) {
        for (int f = fileOf(s) + directions[d][0], r = rankOf(s) + directions[d][1]; onBoard(f, r);
             f += directions[d][0], r += directions[d][1]) {
            attacks |= squareBit(makeSquare(f, r));
            if (occ & squareBit(makeSquare(f, r))) break;
        }
    }
    return attacks;
}

// The last square of each ray from s.
Bitboard rayEnds(Square s, const int (*directions)[2]) {
    Bitboard ends = 0;
    for (int d = 0; d < 4; ++d) {
        int f = fileOf(s), r = rankOf(s);
        while (onBoard(f + directions[d][0], r + directions[d][1])) f += directions[d][0], r += directions[d][1];
        if (makeSquare(f, r) != s) ends |= squareBit(makeSquare(f, r));
    }
    return ends;
}

constexpr int Straight[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
constexpr int Diagonal[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

TEST(AttacksTest, SlidersMatchTheRaysForEveryBlockerSet) {
    initEngineTables();
    struct Slider {
        const char* name;
        Bitboard (*lookup)(Square, Bitboard);
        const int (*directions)[2];
    };
    const Slider sliders[] = {{"bishop", bishopAttacks, Diagonal}, {"rook", rookAttacks, Straight}};
    for (const Slider& slider : sliders) {
        for (Square s = 0; s < 64; ++s) {
            const Bitboard rays = walkedAttacks(s, 0, slider.directions);
            const Bitboard ends = rayEnds(s, slider.directions);
            const Bitboard blockers = rays & ~ends;
            Bitboard occ = 0;
            do {
                for (Bitboard extra : {Bitboard(0), ends | squareBit(s), ~blockers}) {
                    const Bitboard board = occ | extra;
                    ASSERT_EQ(slider.lookup(s, board), walkedAttacks(s, board, slider.directions))
                        << slider.name << " on " << s << ", occupancy " << std::hex << board;
                }
                occ = (occ - blockers) & blockers;
            } while (occ);
        }
    }
}

}  // namespace

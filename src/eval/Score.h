#pragma once
// A Score packs a middlegame and an endgame value into one 32-bit integer,
// mg * 65536 + eg with eg read as a signed 16-bit quantity. Sums, differences
// and small multiples of packed values are plain integer operations, so the
// evaluation accumulates packed values and unpacks only the final difference.
// Both halves must stay within -32768..32767.

#include <cstdint>

using Score = int32_t;

// A negative endgame half borrows one from the middlegame half.
constexpr Score makeScore(int mg, int eg) { return Score((uint32_t(mg) << 16) + uint32_t(eg)); }

constexpr int endgameOf(Score s) { return int16_t(uint16_t(uint32_t(s))); }

// The added bit gives back the borrow of a negative endgame half.
constexpr int middlegameOf(Score s) { return (s >> 16) + ((s >> 15) & 1); }

// Phase 0 is the full middlegame, 32 the bare endgame; each product is
// divided separately, truncating toward zero.
constexpr int interpolate(Score s, int phase) {
    return phase * endgameOf(s) / 32 + middlegameOf(s) * (32 - phase) / 32;
}

// Accumulators of packed Scores. They wrap modulo 2^32 instead of
// overflowing, so even a parameters file of extreme values or a huge move
// counter cannot make a sum undefined; the bits are those of the plain
// signed sum whenever that sum fits, and Score(sum) reads them back.
using ScoreSum = uint32_t;

// n copies of s, wrapping like the accumulators.
constexpr ScoreSum times(int n, Score s) { return ScoreSum(n) * ScoreSum(s); }

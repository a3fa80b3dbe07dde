#pragma once
// Attack tables and board geometry masks. Everything here is built once at
// start-up and read-only afterwards, shared by all threads without locks.

#include "board/Types.h"

// Builders, called by start-up. The fixed tables and masks are filled by
// initGeometry(), which runs before the slider tables.
void initGeometry();
void initSliderTables();
void initDistanceTable();

namespace attack_tables {
extern Bitboard knight[64];
extern Bitboard king[64];
extern Bitboard pawn[2][64];
extern Bitboard pawnPushTable[2][64];
}  // namespace attack_tables

// Processors with a fast parallel bit extract take a slider's table slot
// from it; AMD's before Zen 3 have it only in slow microcode.
#if defined(__BMI2__) && !defined(__znver1__) && !defined(__znver2__) && !defined(__bdver4__)
#include <immintrin.h>
#define VARLENTO_PEXT_SLIDERS 1
#endif

// A slider's attacks from one square. Each square has one slot of the
// attack table per subset of its relevant squares (so the tables take
// little of the cache), found from the occupancy by bit extraction or by
// magic multiplication: the relevant squares, times the multiplier, shifted
// down.
struct SliderMagic {
    Bitboard mask;  // the squares that can block, the last square of each ray excluded
    Bitboard multiplier;
    const Bitboard* attacks;
    int shift;  // 64 minus the number of squares in the mask

    uint64_t slot(Bitboard occ) const {
#ifdef VARLENTO_PEXT_SLIDERS
        return _pext_u64(occ, mask);
#else
        return ((occ & mask) * multiplier) >> shift;
#endif
    }
    Bitboard attacksWith(Bitboard occ) const { return attacks[slot(occ)]; }
};

namespace attack_tables {
extern SliderMagic bishopMagics[64];
extern SliderMagic rookMagics[64];
}  // namespace attack_tables

inline Bitboard knightAttacks(Square s) { return attack_tables::knight[s]; }
inline Bitboard kingAttacks(Square s) { return attack_tables::king[s]; }
inline Bitboard pawnAttacks(Colour c, Square s) { return attack_tables::pawn[c][s]; }
inline Bitboard pawnPush(Colour c, Square s) { return attack_tables::pawnPushTable[c][s]; }

inline Bitboard bishopAttacks(Square s, Bitboard occ) { return attack_tables::bishopMagics[s].attacksWith(occ); }
inline Bitboard rookAttacks(Square s, Bitboard occ) { return attack_tables::rookMagics[s].attacksWith(occ); }
inline Bitboard queenAttacks(Square s, Bitboard occ) { return bishopAttacks(s, occ) | rookAttacks(s, occ); }

// Masks. The colour-indexed pawn-structure masks have 65 entries per colour;
// entry 64 is empty.
extern Bitboard fileMask[8];
extern Bitboard rankMask[8];
extern Bitboard fileLine[64];        // the file through s, without s
extern Bitboard rankLine[64];        // the rank through s, without s
extern Bitboard diagonalLine[64];    // the a1-h8 diagonal through s, without s
extern Bitboard antiDiagonalLine[64];  // the h1-a8 diagonal through s, without s
extern Bitboard neighbourFiles[SquareSlots];
extern Bitboard frontFile[2][SquareSlots];
extern Bitboard forwardSpan[2][SquareSlots];
extern Bitboard supportSquares[2][SquareSlots];
extern int distanceTable[SquareSlots][SquareSlots];
// For two squares on one file, rank or diagonal: the squares strictly
// between them, and the whole line through both. Empty otherwise.
extern Bitboard betweenMask[64][64];
extern Bitboard lineMask[64][64];

constexpr Bitboard boardHalf[2] = {0x00000000FFFFFFFFULL, 0xFFFFFFFF00000000ULL};
constexpr Bitboard seventhRank[2] = {0x00FF000000000000ULL, 0x000000000000FF00ULL};
constexpr Bitboard lastRank[2] = {0xFF00000000000000ULL, 0x00000000000000FFULL};
constexpr Bitboard FileA = 0x0101010101010101ULL;
constexpr Bitboard FileH = 0x8080808080808080ULL;

inline int distance(Square a, Square b) { return distanceTable[a][b]; }

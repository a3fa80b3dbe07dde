/*
 * Builds the lookup tables for piece attacks and board geometry by walking plain (file, rank)
 * steps over the board. The walks are slow but run once at start-up; afterwards a lookup is an
 * array read. initGeometry() makes the file masks first and derives the pawn-structure masks from
 * them, then the lines between pairs of squares. initSliderTables() packs the bishop and rook
 * attack sets of all squares one after another into two shared arrays, found through the same
 * SliderMagic::slot() that later lookups use.
 */
#include "board/Attacks.h"

#include <algorithm>
#include <cstdlib>

namespace attack_tables {
Bitboard knight[64];
Bitboard king[64];
Bitboard pawn[2][64];
Bitboard pawnPushTable[2][64];
SliderMagic bishopMagics[64];
SliderMagic rookMagics[64];
}  // namespace attack_tables

Bitboard fileMask[8];
Bitboard rankMask[8];
Bitboard fileLine[64];
Bitboard rankLine[64];
Bitboard diagonalLine[64];
Bitboard antiDiagonalLine[64];
// This and the other pawn-structure masks have an entry 64 that initGeometry() does not write: it
// stays zero from static initialisation, so a lookup with index 64 gives an empty mask.
Bitboard neighbourFiles[SquareSlots];
Bitboard frontFile[2][SquareSlots];
Bitboard forwardSpan[2][SquareSlots];
Bitboard supportSquares[2][SquareSlots];
int distanceTable[SquareSlots][SquareSlots];
Bitboard betweenMask[64][64];
Bitboard lineMask[64][64];

namespace {

// One slot per subset of each square's relevant squares: 2^5 to 2^9 for a
// bishop, 2^10 to 2^12 for a rook.
constexpr int BishopSlots = 5248;
// The 4 corner squares have 12 relevant squares, the 24 other edge squares 11 and the 36 inner
// squares 10: 4 * 4096 + 24 * 2048 + 36 * 1024 = 102400.
constexpr int RookSlots = 102400;
Bitboard bishopTable[BishopSlots];
Bitboard rookTable[RookSlots];

// Multipliers for the shift of 64 minus the mask's size: every occupancy of
// a mask that lands on the same slot has the same attack set.
constexpr Bitboard bishopMultipliers[64] = {
    0x10102002004A1420ULL, 0x8020040400584008ULL, 0x10510800811201C8ULL, 0x5204042080000088ULL,
    0x2204106880000002ULL, 0x1401042004000000ULL, 0x0400880410042004ULL, 0x0028208200A02020ULL,
    0x1500241990010E00ULL, 0x8001200182020A40ULL, 0x40004101030B0000ULL, 0x8002041042000100ULL,
    0x4010011041020038ULL, 0x0000010421044000ULL, 0x1500210808020A00ULL, 0x8000088400880520ULL,
    0x0405004010040100ULL, 0x1005823210040108ULL, 0x2708008102040011ULL, 0x4048200404009100ULL,
    0x0018104101400024ULL, 0x0003000601190101ULL, 0x8004803108491000ULL, 0x8014241200820800ULL,
    0x0006E080100C3040ULL, 0x0501044A11041800ULL, 0x9020300008004045ULL, 0x0894080000220040ULL,
    0x1001010083104000ULL, 0x5004030040900080ULL, 0x000400422C012400ULL, 0x0002128698404812ULL,
    0x1010108404900440ULL, 0x0928021182084100ULL, 0x2006080409020024ULL, 0x1010202020180080ULL,
    0xA010008200202200ULL, 0x2098015100019004ULL, 0x0002041440810811ULL, 0x802A02020000B098ULL,
    0x0009015090004060ULL, 0x4000821082081001ULL, 0x0100210040420800ULL, 0x0800004010488A00ULL,
    0x2000081104004040ULL, 0x4C8E029015000082ULL, 0x0420340322224842ULL, 0x1298260043400210ULL,
    0x0000822802400008ULL, 0x00008A0101600000ULL, 0x3040003412080021ULL, 0x3040290220884800ULL,
    0x4A1500401041004AULL, 0x8010200282020781ULL, 0x0020203142209091ULL, 0x0070300600902110ULL,
    0x0040808800B62048ULL, 0x0000810400C44420ULL, 0x00080400440C0441ULL, 0x8340080020840411ULL,
    0x0000000104208200ULL, 0x0000800810D00080ULL, 0x0400530411080200ULL, 0x4040702400932244ULL,
};
// Indexed by square, a1 first. Each multiplier belongs to its square's mask, so a change to
// relevantMask() calls for new ones: the fill does not check for two occupancies with different
// attacks on one slot. Where slots come from bit extraction, these numbers do not affect the
// result.
constexpr Bitboard rookMultipliers[64] = {
    0x1080004008801020ULL, 0x0840092002C03000ULL, 0x1900200010400900ULL, 0x0880100008000480ULL,
    0x4200100420080200ULL, 0x8100020100080400ULL, 0x0200040110886200ULL, 0x0200008040220411ULL,
    0x0404800084400220ULL, 0x0000401000402000ULL, 0x0086001081220440ULL, 0x0408800800100280ULL,
    0x000A001201040820ULL, 0x8848800200840080ULL, 0x4001000100040200ULL, 0x0442000102105084ULL,
    0x9080010020804100ULL, 0x0040404000201009ULL, 0x0000808010002009ULL, 0x2200090021D00100ULL,
    0x0008008008040080ULL, 0x0004004002010040ULL, 0x0011040008015042ULL, 0x00000A0001768104ULL,
    0x0000800080204009ULL, 0x2010004140002001ULL, 0x9800200280100080ULL, 0x1000100080080080ULL,
    0x0442000A00049020ULL, 0x2100040080020080ULL, 0x0800120400900148ULL, 0x0010040A00128541ULL,
    0x2800804000800030ULL, 0x1010002000400041ULL, 0x4000200011004100ULL, 0x0610008410800800ULL,
    0x0400802402800800ULL, 0xC100020080800400ULL, 0x0002000802000401ULL, 0x0182085882000401ULL,
    0x0220204000808000ULL, 0x2860100040024022ULL, 0x0001002004110040ULL, 0x99101042000A0020ULL,
    0x0004080004008080ULL, 0x0010040002008080ULL, 0x2012004881020004ULL, 0x8300842444820011ULL,
    0x0088403882010200ULL, 0x0820400080210100ULL, 0x0110910040A00300ULL, 0x0801100280080480ULL,
    0x0242009008200600ULL, 0x1002000489500200ULL, 0x0040800200010080ULL, 0x0091800041000080ULL,
    0x0000209300488001ULL, 0x04C1002414824001ULL, 0x020020000B001041ULL, 0x7000100004200901ULL,
    0x8002002004100802ULL, 0x30010002084C0007ULL, 0x0888221800813004ULL, 0x4000002840840112ULL,
};

// File and rank are tested apart, so a step off the h-file is refused and does not wrap round to
// the a-file of the next rank.
bool onBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Squares reached from s by the given (file, rank) steps, one step each.
Bitboard stepTargets(Square s, const int (*steps)[2], int count) {
    Bitboard targets = 0;
    for (int i = 0; i < count; ++i) {
        // Steps that leave the board are dropped. A knight on a1 keeps only (1, 2) and (2, 1),
        // giving b3 and c2.
        int f = fileOf(s) + steps[i][0], r = rankOf(s) + steps[i][1];
        if (onBoard(f, r)) targets |= squareBit(makeSquare(f, r));
    }
    return targets;
}

// Steps are (file, rank) pairs. Their order does not matter, since the rays are joined into one
// set.
constexpr int RookDirections[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
constexpr int BishopDirections[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};

// Walks each ray square by square, stopping after the first occupied square.
Bitboard slidingAttacks(Square s, Bitboard occ, const int (*directions)[2]) {
    Bitboard attacks = 0;
    for (int d = 0; d < 4; ++d) {
        int f = fileOf(s) + directions[d][0], r = rankOf(s) + directions[d][1];
        while (onBoard(f, r)) {
            Square t = makeSquare(f, r);
            // Added before the occupancy test, so the blocking piece's square belongs to the
            // attack set whatever its colour.
            attacks |= squareBit(t);
            if (occ & squareBit(t)) break;
            f += directions[d][0];
            r += directions[d][1];
        }
    }
    return attacks;
}

// The empty-board rays without their last square, which can never block.
Bitboard relevantMask(Square s, const int (*directions)[2]) {
    Bitboard mask = 0;
    for (int d = 0; d < 4; ++d) {
        int f = fileOf(s) + directions[d][0], r = rankOf(s) + directions[d][1];
        // Looks one step ahead: a square counts only if the ray goes on beyond it. A rook on a1
        // gets a2 to a7 and b1 to g1, 12 squares, hence 4096 table slots.
        while (onBoard(f + directions[d][0], r + directions[d][1])) {
            mask |= squareBit(makeSquare(f, r));
            f += directions[d][0];
            r += directions[d][1];
        }
    }
    return mask;
}

// Sets up the square's magic and fills its part of the table, which starts
// at `table`; returns the end of that part.
Bitboard* fillSliderTable(SliderMagic& magic, Square s, Bitboard multiplier, Bitboard* table,
                          const int (*directions)[2]) {
    magic.mask = relevantMask(s, directions);
    magic.multiplier = multiplier;
    magic.attacks = table;
    const int n = popCount(magic.mask);
    // Keeps the top n bits of the product, so slots run from 0 to 2^n - 1. With 12 relevant
    // squares the shift is 52.
    magic.shift = 64 - n;
    // Every subset of the mask, by the carry-rippler walk.
    Bitboard occ = 0;
    do {
        // slot() reads the mask, multiplier and shift, so all three must be set before this loop.
        table[magic.slot(occ)] = slidingAttacks(s, occ, directions);
        // Subtracting the mask carries through the bits outside it and so steps to the next
        // subset. For mask 101 in binary the walk is 000, 001, 100, 101 and back to 000, which
        // ends the loop. The empty set is both start and end, hence the test at the bottom.
        occ = (occ - magic.mask) & magic.mask;
    } while (occ);
    return table + (Bitboard(1) << n);
}

// Runs from s both ways to the edges of the board and leaves s itself out.
Bitboard lineThrough(Square s, int df, int dr) {
    Bitboard line = 0;
    for (int sign : {1, -1}) {
        int f = fileOf(s) + sign * df, r = rankOf(s) + sign * dr;
        while (onBoard(f, r)) {
            line |= squareBit(makeSquare(f, r));
            f += sign * df;
            r += sign * dr;
        }
    }
    return line;
}

}  // namespace

void initGeometry() {
    using namespace attack_tables;
    constexpr int KnightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    constexpr int KingSteps[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    constexpr int WhitePawnSteps[2][2] = {{-1, 1}, {1, 1}};
    constexpr int BlackPawnSteps[2][2] = {{-1, -1}, {1, -1}};
    constexpr int WhitePushStep[1][2] = {{0, 1}};
    constexpr int BlackPushStep[1][2] = {{0, -1}};

    for (int i = 0; i < 8; ++i) {
        // A square's number is 8 * rank + file, so moving one file to the right shifts by one bit
        // and one rank up by eight.
        fileMask[i] = FileA << i;
        rankMask[i] = Bitboard(0xFF) << (8 * i);
    }
    for (Square s = 0; s < 64; ++s) {
        knight[s] = stepTargets(s, KnightSteps, 8);
        king[s] = stepTargets(s, KingSteps, 8);
        // A pawn on its last rank neither attacks nor pushes: it has promoted.
        pawn[White][s] = rankOf(s) == 7 ? 0 : stepTargets(s, WhitePawnSteps, 2);
        pawn[Black][s] = rankOf(s) == 0 ? 0 : stepTargets(s, BlackPawnSteps, 2);
        // One step forward, whatever stands there. The double step from the start rank is not
        // included.
        pawnPushTable[White][s] = stepTargets(s, WhitePushStep, 1);
        pawnPushTable[Black][s] = stepTargets(s, BlackPushStep, 1);

        fileLine[s] = lineThrough(s, 0, 1);
        rankLine[s] = lineThrough(s, 1, 0);
        diagonalLine[s] = lineThrough(s, 1, 1);
        antiDiagonalLine[s] = lineThrough(s, 1, -1);

        int f = fileOf(s), r = rankOf(s);
        // The edge tests keep the index inside fileMask: the a-file has only the b-file beside it,
        // the h-file only the g-file.
        neighbourFiles[s] = (f > 0 ? fileMask[f - 1] : 0) | (f < 7 ? fileMask[f + 1] : 0);
        // The ranks strictly above s. On rank index 3 the shift is 32, leaving indexes 4 to 7. The
        // top rank is treated apart because a shift by 64 is undefined; the same holds for the
        // bottom rank in the next line.
        Bitboard above = r < 7 ? ~Bitboard(0) << (8 * (r + 1)) : 0;
        Bitboard below = r > 0 ? ~Bitboard(0) >> (8 * (8 - r)) : 0;
        frontFile[White][s] = fileMask[f] & above;
        frontFile[Black][s] = fileMask[f] & below;
        forwardSpan[White][s] = (fileMask[f] | neighbourFiles[s]) & above;
        forwardSpan[Black][s] = (fileMask[f] | neighbourFiles[s]) & below;
        // The complement of `above` includes the square's own rank, so for White on e4 this is d1
        // to d4 and f1 to f4.
        supportSquares[White][s] = neighbourFiles[s] & ~above;
        supportSquares[Black][s] = neighbourFiles[s] & ~below;
    }
    for (Square a = 0; a < 64; ++a) {
        for (Square b = 0; b < 64; ++b) {
            betweenMask[a][b] = lineMask[a][b] = 0;
            if (a == b) continue;
            const int df = fileOf(b) - fileOf(a), dr = rankOf(b) - rankOf(a);
            // Not on one file, rank or diagonal, such as a1 and b3: both masks stay empty.
            if (df != 0 && dr != 0 && std::abs(df) != std::abs(dr)) continue;
            const int stepF = (df > 0) - (df < 0), stepR = (dr > 0) - (dr < 0);
            // The end is tested before a square is added, so neighbours have nothing between them,
            // and a1 to d4 gives b2 and c3. Since the squares are aligned, the walk is bound to
            // reach b.
            for (int f = fileOf(a) + stepF, r = rankOf(a) + stepR; makeSquare(f, r) != b; f += stepF, r += stepR)
                betweenMask[a][b] |= squareBit(makeSquare(f, r));
            // lineThrough() leaves out its starting square, so a is put back; b already lies on
            // the line.
            lineMask[a][b] = lineThrough(a, stepF, stepR) | squareBit(a);
        }
    }
}

// Each square's part begins where the last one ended, so the part sizes must add up to exactly
// BishopSlots and RookSlots.
void initSliderTables() {
    using namespace attack_tables;
    Bitboard* bishopPart = bishopTable;
    Bitboard* rookPart = rookTable;
    for (Square s = 0; s < 64; ++s) {
        bishopPart = fillSliderTable(bishopMagics[s], s, bishopMultipliers[s], bishopPart, BishopDirections);
        rookPart = fillSliderTable(rookMagics[s], s, rookMultipliers[s], rookPart, RookDirections);
    }
}

void initDistanceTable() {
    // The number of king moves between two squares on an empty board: the larger of the file and
    // rank differences. From a1 to c8 they are 2 and 7, so the distance is 7.
    for (Square a = 0; a < SquareSlots; ++a)
        for (Square b = 0; b < SquareSlots; ++b)
            distanceTable[a][b] = std::max(std::abs(fileOf(a) - fileOf(b)), std::abs(rankOf(a) - rankOf(b)));
}

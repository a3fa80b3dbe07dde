#include "board/Attacks.h"

#include <algorithm>
#include <cstdlib>

namespace attack_tables {
Bitboard knight[64];
Bitboard king[64];
Bitboard pawn[2][64];
Bitboard pawnPushTable[2][64];
Bitboard bishopMask[64];
Bitboard rookMask[64];
Bitboard bishopTable[64 * 512];
Bitboard rookTable[64 * 4096];

// Magic multipliers for the fixed shifts 55 and 52: every occupancy of a
// square's mask that lands on the same slot has the same attack set.
const Bitboard bishopMagic[64] = {
    0x00140820A1000802ULL, 0x062221680202A000ULL, 0x2012000808081000ULL, 0x0010229880088000ULL,
    0x1148404004C00012ULL, 0x000A00AC0C040001ULL, 0x0000104918200002ULL, 0x0000040008840410ULL,
    0x0158009000422850ULL, 0x0114041012022020ULL, 0x0200010016204000ULL, 0x0008040102121800ULL,
    0x8100202908000020ULL, 0x0A00204430042188ULL, 0x14080C4028080902ULL, 0x0003002688100500ULL,
    0x40400A0404001550ULL, 0x0000220124042840ULL, 0x0021020081840018ULL, 0x8304800140400240ULL,
    0x1001000424080080ULL, 0x0210240220C02000ULL, 0x048010000D020100ULL, 0x3E04884022034408ULL,
    0x0006108040888400ULL, 0x1FA1200014342050ULL, 0x00008A0100802050ULL, 0x5282080404004088ULL,
    0x0008840203802002ULL, 0xC000880811040040ULL, 0x41002A0004020201ULL, 0x00002A0000808490ULL,
    0x0000A01000090200ULL, 0x4A00822802012400ULL, 0x0004003010A12100ULL, 0x1049110802040040ULL,
    0x04280A0401141100ULL, 0x8408AB0232041002ULL, 0x2510208814209190ULL, 0x0616024810000280ULL,
    0x01310020500A2490ULL, 0x18010382C0401002ULL, 0x02020A0080805001ULL, 0x410028908608A804ULL,
    0x8000021034401010ULL, 0x0008405004800008ULL, 0xE0480014A8086088ULL, 0x4404010048100209ULL,
    0x0002010260040020ULL, 0x00042110D0080008ULL, 0x88404100C0100400ULL, 0x00300D20D80A0010ULL,
    0x0000000120510010ULL, 0xC000090501020400ULL, 0x02410C8032100400ULL, 0x0008180100140200ULL,
    0x8400090010041212ULL, 0x211800110C006540ULL, 0xC091810100678100ULL, 0x0000800C1008482EULL,
    0x0820A20400491080ULL, 0x0022080490100048ULL, 0x4804030030010201ULL, 0x0144083088009042ULL,
};
const Bitboard rookMagic[64] = {
    0x0080004000538420ULL, 0x101001E01801C012ULL, 0x0080081154008020ULL, 0x0C00400400802012ULL,
    0x1400400400200213ULL, 0x1100080081000400ULL, 0x0440180880004001ULL, 0x0100004082003100ULL,
    0x1001040310002001ULL, 0x0000041020221800ULL, 0x0412400800428030ULL, 0x0108808008001000ULL,
    0x4002200100024511ULL, 0x400020690204000BULL, 0x21404401001502A0ULL, 0x8442600404200040ULL,
    0x4014410480044200ULL, 0x0408800401104000ULL, 0x0400040104004008ULL, 0x1014001802100010ULL,
    0x200640140800010AULL, 0x0001408002210602ULL, 0x080800801041A502ULL, 0x0100100408210080ULL,
    0x0094410040228400ULL, 0x2028010008400400ULL, 0x0000084C01008402ULL, 0x8010002012044011ULL,
    0x008A000200042001ULL, 0x0840440142008100ULL, 0x0020880041102600ULL, 0x2100B10105020208ULL,
    0x1040002010800040ULL, 0x0024822405801005ULL, 0x8810200014040840ULL, 0x05010800180C0002ULL,
    0x4000200882000110ULL, 0x0202244901041080ULL, 0x0108400104281200ULL, 0x4010083901800240ULL,
    0x0000400020148000ULL, 0x2010004000802400ULL, 0x0010200100410008ULL, 0x0010041484040040ULL,
    0x0204090200120020ULL, 0x00A0243302800A00ULL, 0x000000C288044010ULL, 0x8400408001001822ULL,
    0x0080004054210300ULL, 0x0024100040810029ULL, 0x0020020890280809ULL, 0x00810A0202200830ULL,
    0x6000204080080801ULL, 0x084D260002010088ULL, 0x4091200442000090ULL, 0x0002102104318010ULL,
    0x008001604080D701ULL, 0x2262001104082482ULL, 0x09A00040141808E9ULL, 0x0006201004420002ULL,
    0x0008001404020101ULL, 0x00200110020002CAULL, 0x1008288400420009ULL, 0x2289010224114082ULL,
};
}  // namespace attack_tables

Bitboard fileMask[8];
Bitboard rankMask[8];
Bitboard fileLine[64];
Bitboard rankLine[64];
Bitboard diagonalLine[64];
Bitboard antiDiagonalLine[64];
Bitboard neighbourFiles[SquareSlots];
Bitboard frontFile[2][SquareSlots];
Bitboard forwardSpan[2][SquareSlots];
Bitboard supportSquares[2][SquareSlots];
int distanceTable[SquareSlots][SquareSlots];
Bitboard betweenMask[64][64];
Bitboard lineMask[64][64];

namespace {

bool onBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Squares reached from s by the given (file, rank) steps, one step each.
Bitboard stepTargets(Square s, const int (*steps)[2], int count) {
    Bitboard targets = 0;
    for (int i = 0; i < count; ++i) {
        int f = fileOf(s) + steps[i][0], r = rankOf(s) + steps[i][1];
        if (onBoard(f, r)) targets |= squareBit(makeSquare(f, r));
    }
    return targets;
}

constexpr int RookDirections[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
constexpr int BishopDirections[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};

// Walks each ray square by square, stopping after the first occupied square.
Bitboard slidingAttacks(Square s, Bitboard occ, const int (*directions)[2]) {
    Bitboard attacks = 0;
    for (int d = 0; d < 4; ++d) {
        int f = fileOf(s) + directions[d][0], r = rankOf(s) + directions[d][1];
        while (onBoard(f, r)) {
            Square t = makeSquare(f, r);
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
        while (onBoard(f + directions[d][0], r + directions[d][1])) {
            mask |= squareBit(makeSquare(f, r));
            f += directions[d][0];
            r += directions[d][1];
        }
    }
    return mask;
}

void fillSliderTable(Square s, Bitboard mask, Bitboard magic, int shift, Bitboard* table,
                     const int (*directions)[2]) {
    Square listed[12];
    int n = 0;
    for (Bitboard b = mask; b;) listed[n++] = popLowest(b);
    for (int k = 0; k < (1 << n); ++k) {
        Bitboard occ = 0;
        for (int i = 0; i < n; ++i)
            if (k & (1 << i)) occ |= squareBit(listed[i]);
        table[(occ * magic) >> shift] = slidingAttacks(s, occ, directions);
    }
}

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
        fileMask[i] = FileA << i;
        rankMask[i] = Bitboard(0xFF) << (8 * i);
    }
    for (Square s = 0; s < 64; ++s) {
        knight[s] = stepTargets(s, KnightSteps, 8);
        king[s] = stepTargets(s, KingSteps, 8);
        // A pawn on its last rank neither attacks nor pushes: it has promoted.
        pawn[White][s] = rankOf(s) == 7 ? 0 : stepTargets(s, WhitePawnSteps, 2);
        pawn[Black][s] = rankOf(s) == 0 ? 0 : stepTargets(s, BlackPawnSteps, 2);
        pawnPushTable[White][s] = stepTargets(s, WhitePushStep, 1);
        pawnPushTable[Black][s] = stepTargets(s, BlackPushStep, 1);
        bishopMask[s] = relevantMask(s, BishopDirections);
        rookMask[s] = relevantMask(s, RookDirections);

        fileLine[s] = lineThrough(s, 0, 1);
        rankLine[s] = lineThrough(s, 1, 0);
        diagonalLine[s] = lineThrough(s, 1, 1);
        antiDiagonalLine[s] = lineThrough(s, 1, -1);

        int f = fileOf(s), r = rankOf(s);
        neighbourFiles[s] = (f > 0 ? fileMask[f - 1] : 0) | (f < 7 ? fileMask[f + 1] : 0);
        Bitboard above = r < 7 ? ~Bitboard(0) << (8 * (r + 1)) : 0;
        Bitboard below = r > 0 ? ~Bitboard(0) >> (8 * (8 - r)) : 0;
        frontFile[White][s] = fileMask[f] & above;
        frontFile[Black][s] = fileMask[f] & below;
        forwardSpan[White][s] = (fileMask[f] | neighbourFiles[s]) & above;
        forwardSpan[Black][s] = (fileMask[f] | neighbourFiles[s]) & below;
        supportSquares[White][s] = neighbourFiles[s] & ~above;
        supportSquares[Black][s] = neighbourFiles[s] & ~below;
    }
    for (Square a = 0; a < 64; ++a) {
        for (Square b = 0; b < 64; ++b) {
            betweenMask[a][b] = lineMask[a][b] = 0;
            if (a == b) continue;
            const int df = fileOf(b) - fileOf(a), dr = rankOf(b) - rankOf(a);
            if (df != 0 && dr != 0 && std::abs(df) != std::abs(dr)) continue;
            const int stepF = (df > 0) - (df < 0), stepR = (dr > 0) - (dr < 0);
            for (int f = fileOf(a) + stepF, r = rankOf(a) + stepR; makeSquare(f, r) != b; f += stepF, r += stepR)
                betweenMask[a][b] |= squareBit(makeSquare(f, r));
            lineMask[a][b] = lineThrough(a, stepF, stepR) | squareBit(a);
        }
    }
}

void initSliderTables() {
    using namespace attack_tables;
    for (Square s = 0; s < 64; ++s)
        fillSliderTable(s, bishopMask[s], bishopMagic[s], BishopShift, bishopTable + s * 512, BishopDirections);
    for (Square s = 0; s < 64; ++s)
        fillSliderTable(s, rookMask[s], rookMagic[s], RookShift, rookTable + s * 4096, RookDirections);
}

void initDistanceTable() {
    for (Square a = 0; a < SquareSlots; ++a)
        for (Square b = 0; b < SquareSlots; ++b)
            distanceTable[a][b] = std::max(std::abs(fileOf(a) - fileOf(b)), std::abs(rankOf(a) - rankOf(b)));
}

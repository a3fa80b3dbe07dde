/*
 * Turns the piece and pawn counts of a position into the material terms of both colours.
 * evaluateMaterial first names the side ahead and, when that is info.us in an ending of few men,
 * asks drawScalingPercent how much of the lead to take away; a dead draw ends the work there.
 * Otherwise the pawn, bishop pair, trade and tempo terms are added to info.materialScore.
 * drawScalingPercent sorts endings by their counts of pawns, minors and majors, and leaves the
 * case of a bishop and one pawn to rookPawnPercent, which looks at where king and pawns stand.
 */
#include "eval/Material.h"

#include "board/Attacks.h"
#include "eval/EvalTrace.h"
#include "eval/Parameters.h"

namespace {

// Draw scaling looks only at endings of at most this many men, kings included.
constexpr int DrawScalingMaxMen = 5;
// Compared for equality, so a share above it, such as the 160 for a lone minor against two pawns,
// is not a dead draw and lets the remaining terms be added.
constexpr int DeadDrawPercent = 100;

constexpr Bitboard FileB = FileA << 1, FileC = FileA << 2, FileF = FileA << 5, FileG = FileA << 6;
constexpr Bitboard Ranks7And8 = 0xFFFF000000000000ULL;
constexpr Bitboard Ranks1And2 = 0x000000000000FFFFULL;

// The squares near the promotion corner from which the defending king holds
// a rook pawn with the wrong bishop: [colour of the pawn][a-file, h-file].
constexpr Bitboard cornerBlock[2][2] = {
    {(FileA | FileB) & Ranks7And8, (FileG | FileH) & Ranks7And8},
    {(FileA | FileB) & Ranks1And2, (FileG | FileH) & Ranks1And2},
};
constexpr Bitboard wideCornerBlock[2][2] = {
    {(FileA | FileB | FileC) & Ranks7And8, (FileF | FileG | FileH) & Ranks7And8},
    {(FileA | FileB | FileC) & Ranks1And2, (FileF | FileG | FileH) & Ranks1And2},
};

// The counts as seen from the side with more material. Minors are knights and bishops, majors are
// rooks and queens, so a count of one major may mean either.
struct Sides {
    Colour strong, weak;
    int strongPawns, weakPawns, strongMinors, weakMinors, strongMajors, weakMajors;
};

int count(const Board& b, Colour c, int type) { return b.pieceCount[pieceOf(c, type)]; }

// King, bishop and rook pawn against king and at most one pawn: a dead draw
// when the bishop cannot cover the promotion square and the defending king
// holds the corner.
int rookPawnPercent(const Board& b, Colour strong, Colour weak) {
    // Relies on the caller having checked that the strong side has exactly one pawn; with more,
    // only the lowest would be judged.
    const Square pawn = lowestSquare(b.pieces(strong, Pawn));
    const int file = fileOf(pawn);
    if (file != 0 && file != 7) return 0;
    const int side = file == 0 ? 0 : 1;
    const bool lightBishop = b.pieces(strong, Bishop) & LightSquares;
    // a8 and h1 are light, a1 and h8 dark.
    const bool promotionSquareLight = (strong == White) == (file == 0);
    // For a white h-pawn the corner is h8, which is dark, so a light-squared bishop is the wrong
    // one.
    const bool wrongBishop = lightBishop != promotionSquareLight;
    const Bitboard weakKing = squareBit(b.kingSquare[weak]);
    const bool weakHasPawn = b.pieces(weak, Pawn) != 0;

    if (side == 0 && wrongBishop && !weakHasPawn && (weakKing & cornerBlock[strong][0])) return DeadDrawPercent;
    if (side == 1 && wrongBishop && (weakKing & cornerBlock[strong][1])) return DeadDrawPercent;

    const int blockedRank = strong == White ? 4 : 3;
    const Square inFront = strong == White ? pawn + 8 : pawn - 8;
    // Ranks count from 0, so White's blocked pawn stands on the fifth rank: a white pawn on a5
    // with a black pawn on a6.
    if (rankOf(pawn) == blockedRank && (b.pieces(weak, Pawn) & squareBit(inFront)))
        return (weakKing & wideCornerBlock[strong][side]) ? DeadDrawPercent : 0;
    return 0;
}

Sides sidesOf(const Board& b, Colour strong) {
    const Colour weak = strong ^ 1;
    auto minors = [&](Colour c) { return count(b, c, Knight) + count(b, c, Bishop); };
    auto majors = [&](Colour c) { return count(b, c, Rook) + count(b, c, Queen); };
    return {strong,       weak,          count(b, strong, Pawn), count(b, weak, Pawn),
            minors(strong), minors(weak), majors(strong),         majors(weak)};
}

}  // namespace

int drawScalingPercent(const EvalInfo& info, int materialLead) {
    const Board& b = info.board;
    const Sides s = sidesOf(b, materialLead >= 0 ? info.us : info.them);
    const int pawns = s.strongPawns + s.weakPawns;
    const int minors = s.strongMinors + s.weakMinors;
    const int majors = s.strongMajors + s.weakMajors;

    if (pawns == 0 && majors == 0) {
        if (minors <= 1) return DeadDrawPercent;
        if (minors == 2 && s.strongMinors == s.weakMinors) return DeadDrawPercent;
        if (s.weakMinors == 0) {
            const bool twoKnights = count(b, s.strong, Knight) == 2 && count(b, s.strong, Bishop) == 0;
            // Two knights alone cannot force mate; two bishops, bishop and knight or three minors
            // keep the full lead.
            return twoKnights ? DeadDrawPercent : 0;
        }
        return 95;
    }
    if (pawns == 0 && majors <= 2 && minors <= 3) {
        const int SR = s.strongMajors, WR = s.weakMajors, SM = s.strongMinors, WM = s.weakMinors;
        if (SR == 1 && WR == 1 && WM <= 1 && SM == 0) return 90;
        // Queen and minor against rook matches these counts too; its lead exceeds a bishop's
        // value, so nothing is taken.
        if (SR == 1 && WR == 1 && WM == 0 && SM == 1) return materialLead <= pieceTypeValue[Bishop] ? 95 : 0;
        if (SR == 0 && WR == 1 && WM == 0 && SM == 2) return 90;
        if (SR == 0 && WR == 1 && WM == 0 && SM == 3) return 40;
        if (SR == 1 && WR == 0 && WM >= 2 && SM == 0) return count(b, s.strong, Queen) ? 50 : 90;
        return 0;
    }
    // Past this line there are one to five pawns, no majors and at most two minors, because
    // endings with neither pawns nor majors were settled above.
    if (majors != 0 || minors > 2 || pawns > 5) return 0;

    const bool strongLoneBishop = count(b, s.strong, Bishop) == 1 && s.strongMinors == 1;
    if (strongLoneBishop && s.strongPawns == 1 && s.weakMinors == 0 && s.weakPawns <= 1)
        return rookPawnPercent(b, s.strong, s.weak);
    if (s.strongMinors == 1 && s.weakMinors == 1 && s.strongPawns == 1 && s.weakPawns == 0) {
        const Bitboard strongBishops = b.pieces(s.strong, Bishop), weakBishops = b.pieces(s.weak, Bishop);
        const bool sameColoured = ((strongBishops & LightSquares) && (weakBishops & LightSquares)) ||
                                  ((strongBishops & DarkSquares) && (weakBishops & DarkSquares));
        // A knight on either side makes the test false, so knight against bishop gets 80 like
        // bishops of opposite colours.
        return sameColoured ? 40 : 80;
    }
    if (minors == 1 && s.strongMinors == 1 && s.strongPawns == 0) {
        if (s.weakPawns == 1) return 90;
        // Two pawns give 160 percent: a lead of 100 loses 160 and ends at -60.
        if (s.weakPawns >= 2) return 100 + 30 * s.weakPawns;
    }
    if (minors == 0 && s.strongPawns == 1 && s.weakPawns == 0) {
        const Bitboard weakKing = squareBit(b.kingSquare[s.weak]);
        const Square pawn = lowestSquare(b.pieces(s.strong, Pawn));
        const bool inFrontOfBoth = (forwardSpan[s.strong][b.kingSquare[s.strong]] & weakKing) &&
                                   (forwardSpan[s.strong][pawn] & weakKing);
        return inFrontOfBoth ? DeadDrawPercent : 0;
    }
    return 0;
}

template <class Info>
void evaluateMaterial(Info& info) {
    const Board& b = info.board;
    const int diff = b.material[info.us] - b.material[info.them];
    const Sides s = sidesOf(b, diff >= 0 ? info.us : info.them);

    // Draw scaling, when the side to move is the stronger one.
    if (diff >= 1 && b.colourCount[White] + b.colourCount[Black] <= DrawScalingMaxMen) {
        const int percent = drawScalingPercent(info, diff);
        // The division rounds towards zero: a lead of 325 at 95 percent gives -30875 / 100 = -308,
        // leaving 17.
        const int taken = -diff * percent / 100;
        info.materialScore[s.strong] += times(taken, makeScore(1, 1));
        if (percent == DeadDrawPercent) {
            info.deadDraw = true;
            return;
        }
    }

    // Pawn majority in the ending.
    const int majority = s.strongPawns - s.weakPawns;
    // At most one of these two lines applies, and the side ahead in material may be the one with
    // fewer pawns.
    if (majority > 0) info.materialScore[s.strong] += traced(info, s.strong, PAWN_END_GAME_BONUS, majority);
    if (majority < 0) info.materialScore[s.weak] += traced(info, s.weak, PAWN_END_GAME_BONUS, -majority);

    for (Colour c : {White, Black}) {
        const Bitboard bishops = b.pieces(c, Bishop);
        if ((bishops & LightSquares) && (bishops & DarkSquares)) info.materialScore[c] += traced(info, c, BISHOP_PAIR_BONUS);
    }

    // The side ahead wants to trade pieces and keep pawns, the side behind the reverse.
    if (diff != 0) {
        const int pieces = s.strongMinors + s.weakMinors + s.strongMajors + s.weakMajors;
        // The pawn factor counts the pawns missing from eight: with six left it is 2, which with
        // the built-in penalty of (-4, -6) gives (-8, -12).
        info.materialScore[s.strong] += traced(info, s.strong, TRADE_PAWN_PENALTY, 8 - s.strongPawns) +
                                        traced(info, s.strong, TRADE_PIECE_BONUS, pieces);
        info.materialScore[s.weak] += traced(info, s.weak, TRADE_PIECE_PENALTY, 7 - s.weakMinors - s.weakMajors) +
                                      traced(info, s.weak, TRADE_PAWN_BONUS, s.strongPawns + s.weakPawns);
    }

    info.materialScore[info.us] += traced(info, info.us, TEMPO_BONUS);

    // The move count goes to both colours alike, so it cancels in every score
    // and shows only in the report; computed modulo 2^32 for any counter.
    const ScoreSum moveCount = ScoreSum(b.sideToMove == Black ? 1 : 0) - ScoreSum(b.moveCounter);
    info.materialScore[White] += moveCount * ScoreSum(makeScore(1, 1));
    info.materialScore[Black] += moveCount * ScoreSum(makeScore(1, 1));
}

// The template body is visible only in this file, so each Info type used elsewhere needs an
// instantiation here.
template void evaluateMaterial(EvalInfo&);
template void evaluateMaterial(TracedEvalInfo&);

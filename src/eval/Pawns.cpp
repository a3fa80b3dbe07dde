#include "eval/Pawns.h"

#include <algorithm>

#include "board/Attacks.h"
#include "eval/EvalTrace.h"
#include "eval/Evaluator.h"
#include "eval/Parameters.h"

namespace {

// Small endgame bonus for a rook or queen behind its own passer on an open
// line: it pushes the pawn and guards the squares it leaves behind.
constexpr Score RookBehindPasserBonus = makeScore(0, 4);
constexpr Score QueenBehindPasserBonus = makeScore(0, 3);

// A pawn on its starting rank is six squares from promotion but, with its
// double step, only five moves.
constexpr int LongestPromotionRun = 5;

Bitboard forwardOneRank(Bitboard b, Colour c) { return c == White ? b << 8 : b >> 8; }

bool hasOnlyKingAndPawns(const Board& b, Colour c) {
    return (b.pieces(c, King) | b.pieces(c, Pawn)) == b.colourBitboards[c];
}

// Beside it or diagonally behind it.
bool isSupported(Colour c, Square s, Bitboard others) {
    return others & kingAttacks(s) & supportSquares[c][s];
}

// A pawn that cannot advance safely and that no own pawn can come up to
// protect: its attack squares, walked up the board until they meet a pawn,
// run into an enemy pawn there or one rank further.
bool isBackward(Colour c, Square s, Bitboard others, Bitboard enemy, Bitboard allPawns) {
    if ((others & supportSquares[c][s]) || (pawnAttacks(c, s) & enemy)) return false;
    Bitboard front = pawnAttacks(c, s);
    while (front && !(front & allPawns)) front = forwardOneRank(front, c);
    return (front | forwardOneRank(front, c)) & enemy;
}

int relativeRank(Colour c, Square s) { return c == White ? rankOf(s) : 7 - rankOf(s); }

}  // namespace

void computePawnAttacks(EvalInfo& info) {
    const Bitboard white = info.pawns[White], black = info.pawns[Black];
    info.attacks[WhitePawn] = ((white & ~FileH) << 9) | ((white & ~FileA) << 7);
    info.attacks[BlackPawn] = ((black & ~FileH) >> 7) | ((black & ~FileA) >> 9);
}

template <class Info>
void evaluatePawns(Info& info, PawnCacheEntry& entry, Colour c) {
    const Bitboard own = info.pawns[c], enemy = info.pawns[c ^ 1], allPawns = own | enemy;
    const bool pawnEnding = hasOnlyKingAndPawns(info.board, c ^ 1);
    ScoreSum structure = 0, passedTotal = 0;
    Bitboard passedSet = 0, ownFiles = 0;

    for (Bitboard walk = own; walk;) {
        const Square s = popLowest(walk);
        const Bitboard others = own ^ squareBit(s);
        const Bitboard file = fileMask[fileOf(s)];
        ownFiles |= file;

        const bool doubled = others & file;
        const bool isolated = !(others & neighbourFiles[s]);
        const bool supported = isSupported(c, s, others);
        const Bitboard sentries = enemy & forwardSpan[c][s];
        const bool open = !(enemy & file);

        if (doubled) structure += traced(info, c, DOUBLED_PAWN_PENALTY);
        if (isolated)
            structure += traced(info, c, open ? ISOLATED_OPEN_PAWN_PENALTY : ISOLATED_PAWN_PENALTY);
        else if (others & kingAttacks(s))
            structure += traced(info, c, CONNECTED_PAWN_BONUS);

        if (!sentries) {
            // Of a doubled passer only the front pawn counts.
            if (!(doubled && (others & frontFile[c][s]))) {
                passedTotal += evaluatePassedPawn(info, c, s, supported, pawnEnding);
                passedSet |= squareBit(s);
            }
            continue;
        }

        if (!isolated && !supported && isBackward(c, s, others, enemy, allPawns)) {
            structure += traced(info, c, open ? BACKWARD_OPEN_PAWN_PENALTY : BACKWARD_PAWN_PENALTY);
            continue;
        }

        // A candidate: free file ahead and at least as many helpers as sentries.
        if (enemy & frontFile[c][s]) continue;
        const Bitboard helpers = own & (squareBit(s) | supportSquares[c][s]);
        if (helpers && popCount(helpers) >= popCount(sentries))
            structure += traced(info, c, CANDIDATE_PASSER_BONUS[c][rankOf(s)]);
    }

    const Bitboard halfOpen = ~ownFiles;
    entry.key = info.board.pawnKey;
    entry.structureScore[c] = Score(structure);
    entry.halfOpenFiles[c] = halfOpen;
    entry.passedPawns[c] = passedSet;
    info.halfOpenFiles[c] = halfOpen;
    info.pawnScore[c] += structure + passedTotal;
}

template <class Info>
void addCachedPawns(Info& info, const PawnCacheEntry& entry, Colour c) {
    const Bitboard own = info.pawns[c];
    const bool pawnEnding = hasOnlyKingAndPawns(info.board, c ^ 1);
    info.pawnScore[c] += ScoreSum(entry.structureScore[c]);
    info.halfOpenFiles[c] = entry.halfOpenFiles[c];
    for (Bitboard walk = entry.passedPawns[c] & own; walk;) {
        const Square s = popLowest(walk);
        info.pawnScore[c] += evaluatePassedPawn(info, c, s, isSupported(c, s, own ^ squareBit(s)), pawnEnding);
    }
}

template <class Info>
ScoreSum evaluatePassedPawn(Info& info, Colour c, Square s, bool supported, bool pawnEnding) {
    const Board& b = info.board;
    const Colour them = c ^ 1;
    const int rank = rankOf(s), file = fileOf(s);
    const bool onLastRank = relativeRank(c, s) == 7;
    const Square stop = onLastRank ? NoSquare : (c == White ? s + 8 : s - 8);
    const Square promotion = makeSquare(file, c == White ? 7 : 0);

    ScoreSum value = traced(info, c, PAWN_WEIGHT[c][file]) +
                     traced(info, c, supported ? CONNECTED_PASSER_BONUS[c][rank] : PASSED_PAWN_BONUS[c][rank]);

    // Rule of the square: the defending king cannot catch the pawn. Each
    // passer that improves its side's best count earns the candidate bonus;
    // passers come in ascending square order, so White meets its rear passers
    // first and Black its front ones, and White can collect the bonus more often.
    if (pawnEnding) {
        const int tempo = b.sideToMove == them ? 1 : 0;
        const int pawnDistance = distance(s, promotion);
        const int kingDistance = distance(b.kingSquare[them], promotion);
        const int movesToPromote = std::min(pawnDistance, LongestPromotionRun) < kingDistance - tempo
                                       ? pawnDistance + tempo
                                       : EvalInfo::NoUnstoppablePasser;
        if (movesToPromote < info.unstoppable[c]) {
            info.unstoppable[c] = movesToPromote;
            value += traced(info, c, UNSTOPPABLE_CANDIDATE_BONUS);
        }
    }

    value += traced(info, c, PASSER_AND_KING_BONUS, distance(b.kingSquare[them], stop) - distance(b.kingSquare[c], stop));

    if (b.mailbox[stop] != Empty) return value;

    const Bitboard behind = rookAttacks(s, info.occupied) & frontFile[them][s];
    if (behind & b.pieces(c, Rook))
        value += RookBehindPasserBonus;
    else if (behind & b.pieces(c, Queen))
        value += QueenBehindPasserBonus;

    const int advance = relativeRank(c, s);
    if ((advance == 5 || advance == 6) && !(forwardSpan[c][s] & b.colourBitboards[them]) &&
        !b.isSquareAttacked(c, stop))
        value += traced(info, c, FREE_PASSER_BONUS[c][rank]);
    return value;
}

template <class Info>
void awardUnstoppablePasser(Info& info) {
    const Colour us = info.us, them = info.them;
    if (info.unstoppable[us] < info.unstoppable[them]) info.pawnScore[us] += traced(info, us, UNSTOPPABLE_PAWN_BONUS);
    if (info.unstoppable[them] < info.unstoppable[us]) info.pawnScore[them] += traced(info, them, UNSTOPPABLE_PAWN_BONUS);
}

template void evaluatePawns(EvalInfo&, PawnCacheEntry&, Colour);
template void evaluatePawns(TracedEvalInfo&, PawnCacheEntry&, Colour);
template void addCachedPawns(EvalInfo&, const PawnCacheEntry&, Colour);
template ScoreSum evaluatePassedPawn(EvalInfo&, Colour, Square, bool, bool);
template void awardUnstoppablePasser(EvalInfo&);
template void awardUnstoppablePasser(TracedEvalInfo&);

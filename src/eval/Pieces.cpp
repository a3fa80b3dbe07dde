#include "eval/Pieces.h"

#include <algorithm>

#include "board/Attacks.h"
#include "eval/EvalTrace.h"
#include "eval/Parameters.h"

namespace {

// A queen's mobility is scored as (safe squares - this) in both halves.
constexpr int QueenMobilityPivot = 10;
constexpr int MaxSpaceCount = 17;
// Tropism tables stop at distance 7; a missing king (square 64) is 8 away.
constexpr int MaxTropismDistance = 7;

int tropismDistance(Square s, Square enemyKing) { return std::min(distance(s, enemyKing), MaxTropismDistance); }

Bitboard forwardOneRank(Bitboard b, Colour c) { return c == White ? b << 8 : b >> 8; }

}  // namespace

template <class Info>
void evaluatePieces(Info& info, Colour c) {
    const Board& b = info.board;
    const Colour them = c ^ 1;
    const Square enemyKing = b.kingSquare[them];
    const Bitboard enemyPawnAttacks = info.attacks[pieceOf(them, Pawn)];
    const Bitboard ownPawnAttacks = info.attacks[pieceOf(c, Pawn)];
    const Bitboard area = ~b.colourBitboards[c] & ~enemyPawnAttacks;
    const bool enemyKingOnLastRank = squareBit(enemyKing) & lastRank[c];
    Bitboard& knightTargets = info.attacks[pieceOf(c, Knight)];
    Bitboard& bishopTargets = info.attacks[pieceOf(c, Bishop)];
    Bitboard& rookTargets = info.attacks[pieceOf(c, Rook)];
    Bitboard& queenTargets = info.attacks[pieceOf(c, Queen)];
    knightTargets = bishopTargets = rookTargets = queenTargets = 0;

    const int blockedPawns = popCount(forwardOneRank(info.pawns[c], c) & info.occupied);
    info.mobilitySpace[c] += traced(info, c, PAWN_MOBILITY_PENALTY, blockedPawns);

    // Mobility counts cannot exceed the tables: a knight reaches at most 8
    // squares, a bishop 13, a rook 14.
    for (Bitboard walk = b.pieces(c, Knight); walk;) {
        const Square s = popLowest(walk);
        const Bitboard a = knightAttacks(s);
        knightTargets |= a;
        info.mobilitySpace[c] += traced(info, c, KNIGHT_MOBILITY[popCount(a & area)]);
        const Bitboard here = squareBit(s);
        const bool outpost = Info::traced || KNIGHT_OUTPOST_BONUS[c][s] != 0;
        if (outpost && (ownPawnAttacks & here) && !(enemyPawnAttacks & here))
            info.pieceScore[c] += traced(info, c, KNIGHT_OUTPOST_BONUS[c][s]);
        if (!(enemyPawnAttacks & here))
            info.kingThreats[c] += traced(info, c, KNIGHT_TROPISM[tropismDistance(s, enemyKing)]);
    }

    for (Bitboard walk = b.pieces(c, Bishop); walk;) {
        const Square s = popLowest(walk);
        const Bitboard a = bishopAttacks(s, info.occupied);
        bishopTargets |= a;
        info.mobilitySpace[c] += traced(info, c, BISHOP_MOBILITY[popCount(a & area)]);
        if (!(enemyPawnAttacks & squareBit(s)))
            info.kingThreats[c] += traced(info, c, BISHOP_TROPISM[tropismDistance(s, enemyKing)]);
    }

    for (Bitboard walk = b.pieces(c, Rook); walk;) {
        const Square s = popLowest(walk);
        const Bitboard a = rookAttacks(s, info.occupied);
        rookTargets |= a;
        info.mobilitySpace[c] += traced(info, c, ROOK_MOBILITY[popCount(a & area)]);
        if ((squareBit(s) & seventhRank[c]) && enemyKingOnLastRank)
            info.pieceScore[c] += traced(info, c, ROOK_ON_7TH_RANK_BONUS);
        const Bitboard file = fileMask[fileOf(s)];
        if (!(info.pawns[c] & file))
            info.pieceScore[c] +=
                traced(info, c, (info.pawns[them] & file) ? ROOK_ON_HALF_OPEN_FILE_BONUS : ROOK_ON_OPEN_FILE_BONUS);
        if (!(enemyPawnAttacks & squareBit(s)))
            info.kingThreats[c] += traced(info, c, ROOK_TROPISM[tropismDistance(s, enemyKing)]);
    }

    for (Bitboard walk = b.pieces(c, Queen); walk;) {
        const Square s = popLowest(walk);
        const Bitboard a = queenAttacks(s, info.occupied);
        queenTargets |= a;
        info.mobilitySpace[c] += times(popCount(a & area) - QueenMobilityPivot, makeScore(1, 1));
        if ((squareBit(s) & seventhRank[c]) && enemyKingOnLastRank)
            info.pieceScore[c] += traced(info, c, QUEEN_ON_7TH_RANK_BONUS);
        if (!(enemyPawnAttacks & squareBit(s)))
            info.kingThreats[c] += traced(info, c, QUEEN_TROPISM[tropismDistance(s, enemyKing)]);
    }

    info.attackedBy[c] = ownPawnAttacks | knightTargets | bishopTargets | rookTargets | queenTargets;

    // Space: squares of the enemy half that its pawns do not guard and that
    // our minor pieces already reach.
    const int space = popCount(boardHalf[them] & ~enemyPawnAttacks & (knightTargets | bishopTargets));
    info.mobilitySpace[c] += traced(info, c, SPACE_BONUS[std::min(space, MaxSpaceCount)]);
}

template <class Info>
void evaluateThreats(Info& info, Colour c) {
    const Board& b = info.board;
    const Colour them = c ^ 1;
    const Bitboard targets = b.colourBitboards[them] & info.attackedBy[c] & ~info.attacks[pieceOf(them, Pawn)];
    if (!targets) return;
    // Each attacker-type/target-type pair counts once, however many men it concerns.
    for (int attacker = Pawn; attacker <= Queen; ++attacker) {
        const Bitboard hit = targets & info.attacks[pieceOf(c, attacker)];
        if (!hit) continue;
        for (int target = Pawn; target <= King; ++target)
            if (hit & b.pieceBitboards[pieceOf(them, target)])
                info.pieceThreats[c] += traced(info, c, THREAT_BONUS[attacker][target]);
    }
}

template <class Info>
void evaluateKing(Info& info, Colour c) {
    const Board& b = info.board;
    const Colour them = c ^ 1;
    const Square enemyKing = b.kingSquare[them];
    const bool hasKing = enemyKing != NoSquare;
    const Bitboard zone = hasKing ? kingAttacks(enemyKing) : 0;
    const Bitboard pawnTargets = info.attacks[pieceOf(c, Pawn)];
    const Bitboard knightTargets = info.attacks[pieceOf(c, Knight)];
    const Bitboard bishopTargets = info.attacks[pieceOf(c, Bishop)];
    const Bitboard rookTargets = info.attacks[pieceOf(c, Rook)];
    const Bitboard queenTargets = info.attacks[pieceOf(c, Queen)];
    ScoreSum w = 0;

    // Pieces bearing on the squares around the king; a knight counts once.
    for (int type = Knight; type <= Queen; ++type) {
        const Bitboard a = zone & info.attacks[pieceOf(c, type)];
        if (a) w += traced(info, c, ATTACK_WEIGHT[type][type == Knight ? 1 : popCount(a)]);
    }

    // Contact checks: squares next to the king, free of our men, that we
    // attack and only the king defends; a queen or rook there with a second
    // attacker behind it checks safely. They weigh double for the side to move.
    const Bitboard contact = zone & ~b.colourBitboards[c] & info.attackedBy[c] & ~info.attackedBy[them];
    const int urgency = b.sideToMove == c ? 2 : 1;
    const Bitboard queenContact = contact & queenTargets & (knightTargets | pawnTargets | bishopTargets | rookTargets);
    const Bitboard rookContact = contact & rookTargets & (pawnTargets | queenTargets | bishopTargets | knightTargets);
    w += traced(info, c, QUEEN_CHECK_BONUS, urgency * popCount(queenContact));
    w += traced(info, c, ROOK_CHECK_BONUS, urgency * popCount(rookContact));

    // Safe checks from a distance.
    const Bitboard safe = ~b.colourBitboards[c] & ~info.attackedBy[them];
    if (hasKing) {
        const Bitboard lines = rookAttacks(enemyKing, info.occupied) & safe;
        const Bitboard diagonals = bishopAttacks(enemyKing, info.occupied) & safe;
        w += traced(info, c, INDIRECT_QUEEN_CHECK_BONUS, popCount(queenTargets & (lines | diagonals)));
        w += traced(info, c, INDIRECT_ROOK_CHECK_BONUS, popCount(rookTargets & lines));
        w += traced(info, c, INDIRECT_BISHOP_CHECK_BONUS, popCount(bishopTargets & diagonals));
        w += traced(info, c, INDIRECT_KNIGHT_CHECK_BONUS, popCount(safe & knightAttacks(enemyKing) & knightTargets));
    }

    // The enemy king's pawn shelter, while it stays on its first three ranks
    // and we have a heavy piece to exploit open files. A king on the rim
    // counts its shelter like one on the knight file. Both terms count
    // against the attacker.
    const int kingRank = rankOf(enemyKing);
    const bool kingAtHome = hasKing && (them == White ? kingRank <= 2 : kingRank >= 5);
    if (kingAtHome && (b.pieces(c, Queen) | b.pieces(c, Rook))) {
        const int file = std::clamp(fileOf(enemyKing), 1, 6);
        const Bitboard shield = info.pawns[them] & forwardSpan[them][makeSquare(file, kingRank)];
        const int step = them == White ? 1 : -1;
        const int nearCount = popCount(shield & rankMask[kingRank + step]);
        const int farCount = popCount(shield & rankMask[kingRank + 2 * step]);
        int openFiles = 0;
        for (int f = file - 1; f <= file + 1; ++f)
            if (info.halfOpenFiles[c] & fileMask[f]) ++openFiles;
        w += traced(info, c, SHELTER_BONUS, -(nearCount + farCount) * std::max(nearCount, 1)) +
             traced(info, c, SHELTER_OPEN_FILE_PENALTY, -openFiles);
    }

    info.kingThreats[c] += w;

    if (b.hasCastled[c])
        info.pieceScore[c] += traced(info, c, DONE_CASTLE_BONUS);
    else if (b.castleRights[c] == 0)
        info.pieceScore[c] += traced(info, c, DONE_CASTLE_BONUS, -1);
}

template void evaluatePieces(EvalInfo&, Colour);
template void evaluatePieces(TracedEvalInfo&, Colour);
template void evaluateThreats(EvalInfo&, Colour);
template void evaluateThreats(TracedEvalInfo&, Colour);
template void evaluateKing(EvalInfo&, Colour);
template void evaluateKing(TracedEvalInfo&, Colour);

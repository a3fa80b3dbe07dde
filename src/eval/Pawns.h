#pragma once
// Pawn structure and passed pawns. The part that depends on the pawns alone
// is cached per pawn key; passers are re-scored on every evaluation because
// their value also depends on the kings, the pieces and the side to move.

#include "board/Types.h"
#include "eval/Score.h"

struct EvalInfo;
struct PawnCacheEntry;

// The pawn attack sets of both colours, computed once per evaluation.
void computePawnAttacks(EvalInfo& info);

// The terms take an EvalInfo, or a TracedEvalInfo to trace them.

// Scores colour c's pawns afresh into pawnScore, sets halfOpenFiles and
// writes c's half of the cache entry (and its key).
template <class Info>
void evaluatePawns(Info& info, PawnCacheEntry& entry, Colour c);
// The same from a cache entry holding this pawn structure.
template <class Info>
void addCachedPawns(Info& info, const PawnCacheEntry& entry, Colour c);

// The value of c's passed pawn on s; may lower info.unstoppable[c].
// `pawnEnding`: the opponent has nothing but king and pawns.
template <class Info>
ScoreSum evaluatePassedPawn(Info& info, Colour c, Square s, bool supported, bool pawnEnding);

// The colour whose best unstoppable passer promotes strictly sooner gets
// UNSTOPPABLE_PAWN_BONUS.
template <class Info>
void awardUnstoppablePasser(Info& info);

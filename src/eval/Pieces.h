#pragma once
// Knights, bishops, rooks and queens: mobility, outposts, files and ranks,
// closeness to the enemy king, space; threats against enemy men; the attack
// on the enemy king and the own castling status. Each call fills the attack
// sets the later ones read, so the driver calls evaluatePieces for both
// colours, then evaluateThreats, then evaluateKing.

#include "board/Types.h"

struct EvalInfo;

// Info: EvalInfo, or TracedEvalInfo to trace the terms.
template <class Info>
void evaluatePieces(Info& info, Colour c);
template <class Info>
void evaluateThreats(Info& info, Colour c);
template <class Info>
void evaluateKing(Info& info, Colour c);

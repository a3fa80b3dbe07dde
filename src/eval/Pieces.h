#pragma once
// Knights, bishops, rooks and queens: mobility, outposts, files and ranks,
// closeness to the enemy king, space; threats against enemy men; the attack
// on the enemy king and the own castling status. Each call fills the attack
// sets the later ones read, so the driver calls evaluatePieces for both
// colours, then evaluateThreats, then evaluateKing.

#include "board/Types.h"

struct EvalInfo;

void evaluatePieces(EvalInfo& info, Colour c);
void evaluateThreats(EvalInfo& info, Colour c);
void evaluateKing(EvalInfo& info, Colour c);

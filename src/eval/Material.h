#pragma once
// Material balance: draw scaling of small endings, pawn majority, bishop
// pair, trade incentives, tempo and the move-count term.

struct EvalInfo;

// Adds the material terms to materialScore; sets deadDraw when the ending
// is a known draw, in which case nothing after the draw scaling is added.
// Info: EvalInfo or TracedEvalInfo.
template <class Info>
void evaluateMaterial(Info& info);

// The share of the stronger side's material lead that a small ending takes
// away, in percent (0: none; 100: a dead draw; above 100: the lead turns
// into a disadvantage). Only meaningful for at most five men on the board.
int drawScalingPercent(const EvalInfo& info, int materialLead);

#pragma once
// The itemised evaluation report: per colour each accumulator group blended
// at the current phase, the unblended halves of the positional sum, and the
// final score from White's point of view.

#include <string>

struct EvalInfo;

// 17 lines, each ending in a line feed. `score` is the evaluation's result,
// from the side to move's view.
std::string formatReport(const EvalInfo& info, int score);

#pragma once
// The evaluation as a sum of parameter entries, for tuning.
//
// The terms are templates over their evaluation record. With EvalInfo, the
// engine's record, `traced` only adds a parameter entry (the trace compiles
// away); with TracedEvalInfo it also notes which entry went into which
// colour's score and how many times. Every term is a whole number of copies
// of parameter entries or a constant, so a traced evaluation gives the score
// as a linear function of the entries: the packed sum it blends is the sum of
// count x entry over the notes, plus a rest that no parameter changes.

#include <vector>

#include "eval/EvalInfo.h"

struct EvalTrace {
    struct Term {
        const Score* entry;  // the parameter entry, where the storage keeps it
        Colour colour;       // whose score it went into
        int count;           // how many copies, negative for a subtracted entry
    };
    std::vector<Term> terms;
    // The packed sum the score blends (side to move minus opponent); for a dead
    // draw the material terms alone.
    ScoreSum blendedSum = 0;
};

// A full evaluation with its trace: no lazy exit, no pawn cache (a cached sum
// would hide its terms), and every outpost entry noted, zero or not.
struct TracedEvalInfo : EvalInfo {
    static constexpr bool traced = true;
    EvalTrace trace;

    explicit TracedEvalInfo(const Board& b) : EvalInfo(b, 100, 100) {}
};

// `count` copies of a parameter entry for colour c.
inline ScoreSum traced(EvalInfo&, Colour, const Score& entry, int count = 1) { return times(count, entry); }
inline ScoreSum traced(TracedEvalInfo& info, Colour c, const Score& entry, int count = 1) {
    info.trace.terms.push_back({&entry, c, count});
    return times(count, entry);
}

#pragma once
// The static evaluation: one Evaluator per search thread, never shared. It
// owns the thread's pawn cache and the two evaluation weights.

#include <cstdint>
#include <memory>
#include <string>

#include "board/SystemPages.h"
#include "board/Types.h"
#include "eval/Score.h"

class Board;
struct TracedEvalInfo;

// Every evaluation lies within -EvalLimit..EvalLimit, well inside the mate
// scores: a search score made of evaluations never reads as a mate, and
// scores surer than any evaluation but short of a mate (a tablebase win)
// have a band of their own between the two.
constexpr int EvalLimit = 14400;

// One pawn structure's cached results, 64 bytes. A key of 0 marks an empty
// entry; a Board without pawns has pawn key 0 and so never hits.
struct alignas(64) PawnCacheEntry {
    uint64_t key;               // the full pawn key
    Score structureScore[2];    // per colour, passed pawns not included
    Bitboard passedPawns[2];    // the passers that were scored
    Bitboard halfOpenFiles[2];  // per colour, all squares of the files without its pawns
};
static_assert(sizeof(PawnCacheEntry) == 64);

class Evaluator {
public:
    static constexpr int PawnCacheBits = 18;
    static constexpr uint64_t PawnCacheSize = uint64_t(1) << PawnCacheBits;

    // PawnCacheSize entries, indexed by the low pawn-key bits. Taken zeroed
    // from the system, so a new thread's cache costs nothing until it is used.
    PageArray<PawnCacheEntry> pawnCache;
    uint8_t lastEvalLazy;  // the last evaluation stopped at its first lazy exit
    uint8_t cacheWritten;  // an entry has been handed out since the cache was last cleared
    int32_t positionalWeight;  // percent, all non-material terms
    int32_t tacticalWeight;    // percent, the material terms

    Evaluator();
    virtual ~Evaluator();
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    void clearCache();
    // Has the system map every page of the cache now, not on a search's
    // first touch: a large page may take milliseconds to come.
    void mapCachePages();
    // An entry to read or write: the cache counts as written from then on.
    PawnCacheEntry& pawnEntry(uint64_t pawnKey) {
        cacheWritten = 1;
        return pawnCache[pawnKey & (PawnCacheSize - 1)];
    }

    // Centipawns from the side to move's view, within -EvalLimit..EvalLimit.
    // The window only decides the lazy exits, never the value of a full
    // evaluation.
    int evaluate(const Board& board, int alpha, int beta);
    // The full evaluation of info.board, noting in info.trace the parameter
    // entries the score is made of (eval/EvalTrace.h). Uses no weights and
    // leaves the pawn cache alone.
    int evaluateTraced(TracedEvalInfo& info);
    // evaluate(), with the itemised report of the evaluation (EvalReport.h)
    // appended to `report`.
    int evaluateWithReport(const Board& board, int alpha, int beta, std::string& report);

private:
    template <class Info>
    int evaluateStages(Info& info, int alpha, int beta);

    std::string* reportInto = nullptr;  // set only while evaluateWithReport runs
};

#include "eval/Evaluator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "eval/EvalReport.h"
#include "eval/EvalTrace.h"
#include "eval/Material.h"
#include "eval/Parameters.h"
#include "eval/Pawns.h"
#include "eval/Pieces.h"

namespace {

// Lazy exits: a partial score this far outside the window is returned as it
// stands. A pawn about to promote can swing the score more, and with only
// kings and pawns left the pieces' terms cannot pull it back.
constexpr int LazyMargin = 300;
constexpr int LazyMarginPawnOnSeventh = 500;
constexpr int LazyMarginPiecesAllowance = 100;

int lazyWidth(const Board& b) {
    const int margin = b.hasPawnOnSeventh() ? LazyMarginPawnOnSeventh : LazyMargin;
    return b.hasNonPawnMaterial() ? margin - LazyMarginPiecesAllowance : margin;
}

ScoreSum difference(const EvalInfo& info, const ScoreSum (&group)[2]) { return group[info.us] - group[info.them]; }

// The material part: the blended material terms plus the plain piece values.
int materialPart(const EvalInfo& info) {
    const Board& b = info.board;
    return interpolate(Score(difference(info, info.materialScore)), b.phase) + b.material[info.us] -
           b.material[info.them];
}

int64_t weightedPercent(int64_t value, int weight) { return value * weight / 100; }

// The packed positional part: the piece-square sums and every group but the material terms.
ScoreSum positionalSum(const EvalInfo& info) {
    const Board& b = info.board;
    const ScoreSum pst = ScoreSum(b.pstScore[info.us]) - ScoreSum(b.pstScore[info.them]);
    return pst + difference(info, info.pieceScore) + difference(info, info.pawnScore) +
           difference(info, info.mobilitySpace) + difference(info, info.pieceThreats) +
           difference(info, info.kingThreats);
}

// The score from the accumulators as they stand; a drawn ending counts its
// material part alone. Every exit of the evaluation, the lazy ones
// included, returns this value, so the bound is kept here and nowhere else.
int currentScore(const EvalInfo& info) {
    const Board& b = info.board;
    int64_t score;
    if (info.weighted) {
        const int64_t positionalPart = info.deadDraw ? 0 : interpolate(Score(positionalSum(info)), b.phase);
        score = weightedPercent(materialPart(info), info.tacticalWeight) +
                weightedPercent(positionalPart, info.positionalWeight);
    } else if (info.deadDraw) {
        score = materialPart(info);
    } else {
        const Score all = Score(positionalSum(info) + difference(info, info.materialScore));
        score = int64_t(interpolate(all, b.phase)) + b.material[info.us] - b.material[info.them];
    }
    return int(std::clamp<int64_t>(score, -EvalLimit, EvalLimit));
}

// Each man's piece-square entry, which the Board's sums hold.
void tracePieceSquares(TracedEvalInfo& info) {
    const Board& b = info.board;
    for (Piece p = 0; p < Empty; ++p)
        for (Bitboard walk = b.pieceBitboards[p]; walk;)
            traced(info, pieceColourOf[p], pieceSquareSourceEntry(p, popLowest(walk)));
}

}  // namespace

namespace {
constexpr size_t PawnCacheBytes = Evaluator::PawnCacheSize * sizeof(PawnCacheEntry);

// The C allocator would promise only 16 bytes of alignment, and the compiler
// may write an entry whole with aligned 64-byte vector stores.
PageArray<PawnCacheEntry> zeroedCache() {
    void* memory = mapPages(PawnCacheBytes);
    if (!memory) throw std::bad_alloc();
    return PageArray<PawnCacheEntry>(static_cast<PawnCacheEntry*>(memory), UnmapPages{PawnCacheBytes});
}
}  // namespace

Evaluator::Evaluator()
    : pawnCache(zeroedCache()),
      lastEvalLazy(0),
      cacheWritten(0),
      positionalWeight(100),
      tacticalWeight(100) {}

Evaluator::~Evaluator() = default;

// A cache never written is still all zeros. One in use is cleared by hand:
// handing its pages back would be quicker here, but the next search would
// then take a page fault for every page it touches again, and the system
// may be slow to give zeroed pages (searches of a second on 8 threads right
// after ucinewgame ran at about 70 % of their speed that way).
void Evaluator::clearCache() {
    if (!cacheWritten) return;
    std::memset(static_cast<void*>(pawnCache.get()), 0, PawnCacheBytes);
    cacheWritten = 0;
}

// Each page is written with what it holds, so the cache reads as before.
void Evaluator::mapCachePages() {
    constexpr size_t PageBytes = 4096;
    volatile unsigned char* const bytes = reinterpret_cast<volatile unsigned char*>(pawnCache.get());
    for (size_t at = 0; at < PawnCacheBytes; at += PageBytes) bytes[at] = bytes[at];
}

int Evaluator::evaluate(const Board& board, int alpha, int beta) {
    EvalInfo info(board, positionalWeight, tacticalWeight);
    return evaluateStages(info, alpha, beta);
}

int Evaluator::evaluateTraced(TracedEvalInfo& info) { return evaluateStages(info, -MATE, MATE); }

int Evaluator::evaluateWithReport(const Board& board, int alpha, int beta, std::string& report) {
    reportInto = &report;
    const int score = evaluate(board, alpha, beta);
    reportInto = nullptr;
    return score;
}

template <class Info>
int Evaluator::evaluateStages(Info& info, int alpha, int beta) {
    const Board& board = info.board;
    lastEvalLazy = 1;

    auto finish = [&](int score) {
        info.score = score;
        if constexpr (Info::traced) {
            const ScoreSum material = difference(info, info.materialScore);
            info.trace.blendedSum = info.deadDraw ? material : positionalSum(info) + material;
        }
        if (reportInto) *reportInto += formatReport(info, score);
        return score;
    };

    // Stage 1: material.
    evaluateMaterial(info);
    if (info.deadDraw) return finish(currentScore(info));
    if constexpr (Info::traced) tracePieceSquares(info);
    int score = currentScore(info);
    const int width = lazyWidth(board);
    auto outsideWindow = [&](int s) { return s <= int64_t(alpha) - width || s >= int64_t(beta) + width; };
    if (outsideWindow(score)) return finish(score);

    // Stage 2: pawns, through the pawn cache.
    computePawnAttacks(info);
    lastEvalLazy = 0;
    PawnCacheEntry scratch;
    PawnCacheEntry& entry = Info::traced ? scratch : pawnEntry(board.pawnKey);
    if (!Info::traced && board.pawnKey != 0 && entry.key == board.pawnKey) {
        addCachedPawns(info, entry, info.us);
        addCachedPawns(info, entry, info.them);
    } else {
        evaluatePawns(info, entry, info.us);
        evaluatePawns(info, entry, info.them);
    }
    awardUnstoppablePasser(info);
    score = currentScore(info);
    if (outsideWindow(score)) return finish(score);

    // Stage 3: pieces, threats and king safety.
    evaluatePieces(info, info.us);
    evaluatePieces(info, info.them);
    evaluateThreats(info, info.us);
    evaluateThreats(info, info.them);
    evaluateKing(info, info.us);
    evaluateKing(info, info.them);
    return finish(currentScore(info));
}

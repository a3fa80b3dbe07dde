#pragma once
// Every margin, depth and limit of the searches, by name: the node searches,
// the root and its stop rules, and the split points. Depths are in plies,
// values in centipawns. The reduction and pruning tables that are computed at
// start-up are in SearchTables.h.

#include <cstdint>

#include "board/Types.h"

// ---------------------------------------------------------------------------
// Scores

// Scores at least this far from zero count plies to a mate, in the searches
// and in the table alike.
constexpr int MateBound = 14900;
// No node is searched beyond this ply.
constexpr int MaxSearchPly = 98;
// The static evaluation of a node in check, which has none.
constexpr int NoEval = -MATE;
// A win the endgame tables prove, found at ply p, scores TablebaseWin - p: a
// band of its own between the evaluations and the mates, reported in
// centipawns and never taken for a mate. Cursed wins and blessed losses,
// drawn by the fifty-move rule, score just beside a draw.
constexpr int TablebaseWin = 14600;
constexpr int CursedWinScore = 1;
// Scores at least this far from zero, tablebase wins and mates, count plies
// from the node that found them and are stored in the table as such.
constexpr int PlyCountedBound = TablebaseWin - MaxSearchPly - 2;
static_assert(PlyCountedBound > 14400 && TablebaseWin < MateBound);

// ---------------------------------------------------------------------------
// The zero-window and PV nodes, in the order of their steps

// Razoring: near the horizon, far enough below beta, ask the quiescence search.
constexpr int RazorMaxDepth = 3;
constexpr int RazorMarginBase = 125;
constexpr int RazorMarginPerDepth = 175;

constexpr int StaticNullMaxDepth = 3;

// The null move's reduction: NullMoveBaseReduction up to
// NullMoveFixedReductionMaxDepth, then one ply more for every
// NullMoveReductionStep plies of depth.
constexpr int NullMoveMinDepth = 2;
constexpr int NullMoveBaseReduction = 3;
constexpr int NullMoveFixedReductionMaxDepth = 4;
constexpr int NullMoveReductionStep = 6;
// From this depth on a null move is tried already this far below beta.
constexpr int NullMoveMarginMinDepth = 4;
constexpr int NullMoveDeepMargin = 512;
constexpr int NullVerifyMinDepth = 7;

constexpr int IidMinDepth = 9;
constexpr int IidMargin = 160;
constexpr int PvIidMinDepth = 7;
// The PV node's internal search is this much shallower than the node.
constexpr int PvIidReduction = 2;

// The singular-extension test: the table move's lower bound must be deep
// enough (at most SingularTableDepthMargin short of the node's depth) and
// no mate; every other move is searched at half depth against that bound
// less SingularMargin.
constexpr int SingularMinDepth = 10;
constexpr int PvSingularMinDepth = 8;
constexpr int SingularTableDepthMargin = 3;
constexpr int SingularMargin = 35;
constexpr int SingularValueLimit = 9999;

// Quiet moves are pruned below this depth.
constexpr int PruningMaxDepth = 6;
constexpr int ReductionMinDepth = 3;

// ---------------------------------------------------------------------------
// The quiescence search

constexpr int QuiescenceDeltaBase = 950;
constexpr int QuiescenceDeltaPerDepth = 5;
constexpr int QuiescenceFutilityMargin = 130;
constexpr int QuiescencePruningMaxPhase = 25;
// From this depth on only recaptures are searched.
constexpr int QuiescenceRecaptureDepth = -7;
// The depth of an entry that holds only an evaluation.
constexpr int EvalOnlyDepth = -100;

// ---------------------------------------------------------------------------
// The root

// Late quiet root moves are reduced from this depth and this move number on.
constexpr int RootReductionMinDepth = 4;
constexpr int RootReductionMinMoveCount = 3;

// Aspiration windows from this depth on, around the last score: their
// half-width is a share of how the last scores moved, plus a little, and
// grows by a share on each failure.
constexpr int AspirationMinDepth = 6;
constexpr int AspirationLastStepPercent = 80;
constexpr int AspirationStepBeforeDivisor = 5;
constexpr int AspirationMinWidth = 10;
constexpr int AspirationExtra = 5;
constexpr int AspirationGrowthPercent = 130;

// The root's first move scores this much above the second: an easy move.
constexpr int EasyMoveMargin = 400;
constexpr int CurrentMoveReportAfterMs = 1500;

// The stop rules between iterations. Each rule judges iterations deeper
// than its depth (mates found, a single legal move, an easy move); a best
// move that changes buys more time in iterations from the first to the last
// of its depths.
constexpr int MateStopAfterDepth = 5;
constexpr int SingleMoveStopAfterDepth = 5;
constexpr int EasyMoveStopAfterDepth = 7;
constexpr int BudgetExtensionFirstDepth = 7;
constexpr int BudgetExtensionLastDepth = 39;
constexpr int DrawnIterationsToStop = 24;
constexpr int EasyMoveNodePercent = 85;
constexpr int SoftStopPercent = 70;

// The clock is read when the node count has none of these bits set: less
// often when the budget is longer than a second.
constexpr uint64_t LongBudgetPollMask = 4095;
constexpr uint64_t ShortBudgetPollMask = 255;
constexpr int64_t LongBudgetMs = 1000;

// ---------------------------------------------------------------------------
// Threads and split points

// The Threads option's maximum: search threads of one engine.
constexpr int MaxThreads = 16;
// A thread owns at most this many active split points.
constexpr int MaxSplitPointsOwned = 3;
constexpr int SplitPointsPerThread = 16;
// Only threads 1 .. RecruitLimit - 1 are ever recruited as helpers.
constexpr int RecruitLimit = 9;
// Nodes with less depth left than this are never split. Measured at eight
// threads on this engine: six leaves helpers idle about a tenth of the time
// (seven, about a sixth) without raising the time a node takes; five costs
// more in splitting than it saves.
constexpr int MinSplitDepth = 6;

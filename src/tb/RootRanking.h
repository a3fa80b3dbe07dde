#pragma once
// The root's moves ranked by the tables: per move its result and its
// distance to the next capture or pawn move (DTZ), judged by the fifty-move
// counter of the game and by the repetitions it holds.

#include <cstdint>

#include "board/Types.h"
#include "tb/Tablebases.h"

class Board;

// Ranks compare results first and distances second: every win ranks above
// every cursed win, that above a draw, and so on. Within a win the shorter
// DTZ ranks higher, within a loss the longer. No table's DTZ reaches the bound.
constexpr int RootDtzBound = 4096;

// The rank of a move from its WDL (library code: loss 0 .. win 4, for the
// mover) and the plies to the next zeroing move counted from the root
// (0 when unknown: WDL files only). With the fifty-move rule, a win or loss
// whose zeroing move comes after the hundredth half-move counts as cursed
// or blessed. A move into a position the game has already seen counts as
// DTZ 0: a draw, since the opponent can repeat again.
int rootRank(int wdl, int dtz, int fiftyCounter, bool fiftyMoveRule, bool repeats);
TbResult resultOfRank(int rank);

struct TablebaseRoot {
    bool inTables = false;
    bool byDtz = false;  // ranked by DTZ; by WDL alone where DTZ files are missing
    int count = 0;
    Move moves[MaxMoves];
    int ranks[MaxMoves];
    int bestRank = 0;
    TbResult best = TbUnknown;

    // The move's rank, NoRank when it is not one of the ranked moves.
    static constexpr int NoRank = -3 * RootDtzBound;
    int rankOf(const Move& m) const;
    // The move's result, TbUnknown when it is not one of the ranked moves.
    TbResult resultOf(const Move& m) const;
};

// Ranks the legal moves moves[0 .. n) of `board` when its men and its
// castling rights let the tables answer; `root.inTables` says whether they
// did. The board is left as it was.
void rankRootMoves(Board& board, const Move* moves, int n, TablebaseRoot& root);

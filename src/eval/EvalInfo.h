#pragma once
// The record of one evaluation, created fresh on the stack for every call.
// Each term adds packed Scores into the per-colour accumulators; the driver
// blends the colour difference once at the end of each stage.

#include "board/Board.h"
#include "eval/Score.h"

struct EvalInfo {
    static constexpr bool traced = false;  // see TracedEvalInfo

    const Board& board;
    Colour us;    // side to move
    Colour them;
    Bitboard occupied;
    Bitboard attacks[12];      // per piece code; the king codes stay empty
    Bitboard attackedBy[2];    // pawn, knight, bishop, rook and queen attacks of a colour
    Bitboard pawns[2];
    Bitboard halfOpenFiles[2];  // every square of each file without a pawn of that colour

    // The report groups.
    ScoreSum kingThreats[2];    // attack on the enemy king, tropism, enemy shelter
    ScoreSum pieceScore[2];     // outposts, rook and queen placement, castling
    ScoreSum pawnScore[2];      // pawn structure and passed pawns
    ScoreSum mobilitySpace[2];  // mobility, blocked pawns, space
    ScoreSum pieceThreats[2];   // attacks on enemy men
    ScoreSum materialScore[2];  // material balance terms

    int32_t unstoppable[2];  // moves to promotion of the best unstoppable passer
    int32_t score;           // result of the last completed stage
    int32_t positionalWeight;
    int32_t tacticalWeight;
    bool deadDraw;
    bool weighted;  // either weight differs from 100

    EvalInfo(const Board& b, int positional, int tactical)
        : board(b),
          us(b.sideToMove),
          them(b.sideToMove ^ 1),
          occupied(b.occupied()),
          attacks{},
          attackedBy{},
          pawns{b.pieceBitboards[WhitePawn], b.pieceBitboards[BlackPawn]},
          halfOpenFiles{},
          kingThreats{},
          pieceScore{},
          pawnScore{},
          mobilitySpace{},
          pieceThreats{},
          materialScore{},
          unstoppable{NoUnstoppablePasser, NoUnstoppablePasser},
          score(0),
          positionalWeight(positional),
          tacticalWeight(tactical),
          deadDraw(false),
          weighted(positional != 100 || tactical != 100) {}

    static constexpr int32_t NoUnstoppablePasser = 100;
};

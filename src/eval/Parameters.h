#pragma once
// The evaluation's named parameters, process-wide, and the piece-square
// tables derived from them. They hold the built-in defaults until a
// parameters file is loaded; searches only read them, and nothing writes
// them while a search runs.
//
// Tables with a row per colour hold the black row as the white row reversed
// (entry i = white entry n - 1 - i): for rank tables that is the black pawn's
// own rank count, for the outposts a half-turn of the board.

#include <array>
#include <string_view>

#include "board/Types.h"
#include "eval/Score.h"

// Scalars
extern Score DOUBLED_PAWN_PENALTY;
extern Score PAWN_MOBILITY_PENALTY;
extern Score ISOLATED_PAWN_PENALTY;
extern Score ISOLATED_OPEN_PAWN_PENALTY;
extern Score BACKWARD_PAWN_PENALTY;
extern Score BACKWARD_OPEN_PAWN_PENALTY;
extern Score DONE_CASTLE_BONUS;
extern Score CONNECTED_PAWN_BONUS;
extern Score BISHOP_PAIR_BONUS;
extern Score UNSTOPPABLE_PAWN_BONUS;
extern Score UNSTOPPABLE_CANDIDATE_BONUS;
extern Score ROOK_ON_7TH_RANK_BONUS;
extern Score ROOK_ON_OPEN_FILE_BONUS;
extern Score ROOK_ON_HALF_OPEN_FILE_BONUS;
extern Score QUEEN_ON_7TH_RANK_BONUS;
extern Score PASSER_AND_KING_BONUS;
extern Score PAWN_END_GAME_BONUS;
extern Score TRADE_PAWN_PENALTY;
extern Score TRADE_PIECE_PENALTY;
extern Score TRADE_PAWN_BONUS;
extern Score TRADE_PIECE_BONUS;
extern Score QUEEN_CHECK_BONUS;
extern Score ROOK_CHECK_BONUS;
extern Score INDIRECT_QUEEN_CHECK_BONUS;
extern Score INDIRECT_ROOK_CHECK_BONUS;
extern Score INDIRECT_KNIGHT_CHECK_BONUS;
extern Score INDIRECT_BISHOP_CHECK_BONUS;
extern Score SHELTER_BONUS;
extern Score SHELTER_OPEN_FILE_PENALTY;
extern Score TEMPO_BONUS;

// Mobility, indexed by the number of safe target squares. Bishop and rook
// entries 9..15 are fixed; a parameters file sets entries 0..8 only.
extern std::array<Score, 9> KNIGHT_MOBILITY;
extern std::array<Score, 16> BISHOP_MOBILITY;
extern std::array<Score, 16> ROOK_MOBILITY;

// Closeness to the enemy king, indexed by king distance 0..7.
extern std::array<Score, 8> KNIGHT_TROPISM;
extern std::array<Score, 8> BISHOP_TROPISM;
extern std::array<Score, 8> ROOK_TROPISM;
extern std::array<Score, 8> QUEEN_TROPISM;

// [attacker type pawn..queen][attacked squares next to the enemy king 0..9];
// the file names are PAWN_ATTACK_WEIGHT .. QUEEN_ATTACK_WEIGHT. No term reads
// the pawn row.
extern std::array<std::array<Score, 10>, 5> ATTACK_WEIGHT;

// [colour][rank 0..7 counted from White's side], black row mirrored.
extern std::array<std::array<Score, 8>, 2> PASSED_PAWN_BONUS;
extern std::array<std::array<Score, 8>, 2> CONNECTED_PASSER_BONUS;
extern std::array<std::array<Score, 8>, 2> FREE_PASSER_BONUS;
extern std::array<std::array<Score, 8>, 2> CANDIDATE_PASSER_BONUS;
// [colour][file], black row mirrored: for Black a left-right mirror.
extern std::array<std::array<Score, 8>, 2> PAWN_WEIGHT;

// Indexed by the space count 0..17.
extern std::array<Score, 18> SPACE_BONUS;

// [attacker type pawn..queen][target type pawn..king, none]; the file names
// are PAWN_THREAT_BONUS .. QUEEN_THREAT_BONUS.
extern std::array<std::array<Score, 7>, 5> THREAT_BONUS;

// [colour][square], black row mirrored (a half-turn of the board).
extern std::array<std::array<Score, 64>, 2> KNIGHT_OUTPOST_BONUS;

// [piece type pawn..king, none][square seen from White]; the last row and
// every entry 64 stay zero.
extern Score pieceSquareSource[7][SquareSlots];
// [phase 0..32][piece][square]: the piece-square value blended at that phase.
extern int32_t phasedPieceSquareTable[33][PieceSlots][SquareSlots];

// The source entry of piece p on square s: its type's row, at s seen from White.
const Score& pieceSquareSourceEntry(Piece p, Square s);

// Fills pieceSquareTable (the Board's packed values) and
// phasedPieceSquareTable from pieceSquareSource.
void buildPieceSquareTables();
// Puts every parameter back to its built-in value and rebuilds the
// piece-square tables.
void resetParametersToDefaults();

// The 90 names a parameters file may give.
constexpr int ParameterNameCount = 90;
extern const std::array<std::string_view, ParameterNameCount> parameterNames;

// Where each parameter lives, for the loader. A scalar has one name with two
// values (middlegame, endgame); a family has the names family + "_MIDDLEGAME"
// and family + "_ENDGAME", each with `count` values, packed pairwise into
// entries 0..count-1 (and reversed into the black row when there is one).
struct ParameterSlot {
    std::string_view name;
    bool scalar;
    int count;
    Score* entries;
    Score* mirroredRow;
    const Score* defaults;  // the built-in entries

    int entryCount() const { return scalar ? 1 : count; }
    // Sets entry i, and its mirror when the family has a black row.
    void set(int i, Score value) const {
        entries[i] = value;
        if (mirroredRow) mirroredRow[count - 1 - i] = value;
    }
};
constexpr int ParameterSlotCount = 60;
extern const std::array<ParameterSlot, ParameterSlotCount> parameterSlots;

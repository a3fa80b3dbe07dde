/*
 * Pins the evaluation's global parameter tables: their names, their built-in values, the mirroring
 * between the colours and the tables derived from them. The tables are shared mutable state, so
 * the tests that read the piece-square tables call initEngineTables first. The last test
 * overwrites entries and relies on resetParametersToDefaults to put them back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../TestInit.h"
#include "board/PieceSquareTable.h"
#include "eval/Parameters.h"

namespace {

// Counts a1 as 0 and goes along the ranks, so "e5" gives 4 + 8 * 4 = 36. The name is not checked
// and must be a lower-case file followed by a digit from 1 to 8.
Square at(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

TEST(Parameters, TheLoaderSlotsNameExactlyTheNinetyParameterNames) {
    std::set<std::string> listed(parameterNames.begin(), parameterNames.end());
    // A set drops duplicates, so a name listed twice would make it smaller than the count.
    EXPECT_EQ(listed.size(), size_t(ParameterNameCount));
    std::set<std::string> fromSlots;
    for (const ParameterSlot& slot : parameterSlots) {
        // A scalar slot stands for one name with two values; any other slot stands for two names,
        // one for each phase.
        if (slot.scalar) {
            fromSlots.insert(std::string(slot.name));
            EXPECT_EQ(slot.count, 2);
        } else {
            fromSlots.insert(std::string(slot.name) + "_MIDDLEGAME");
            fromSlots.insert(std::string(slot.name) + "_ENDGAME");
        }
    }
    EXPECT_EQ(fromSlots, listed);
}

TEST(Parameters, DefaultPieceSquareValuesMirrorForBlack) {
    initEngineTables();
    // Black's values are mirrored by rank but not negated: a black knight on a8 gets the same -56,
    // -20 as a white one on a1.
    struct Case {
        Piece piece;
        const char* square;
        int mg, eg;
    } cases[] = {
        {BlackKnight, "a8", -56, -20}, {WhiteKnight, "a1", -56, -20}, {WhiteKnight, "a8", -118, -13},
        {WhiteKing, "g1", 51, -49},    {BlackKing, "g8", 51, -49},    {WhitePawn, "e2", 4, -11},
        {BlackPawn, "d7", 4, -11},     {WhiteQueen, "h5", 0, -6},     {WhiteRook, "c7", 6, 1},
        {BlackBishop, "e5", 17, 7}, {BlackBishop, "f5", 8, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieceSquareTable[c.piece][at(c.square)], makeScore(c.mg, c.eg)) << c.piece << c.square;
        // Phase 0 is the pure middlegame value and 32 the pure endgame value; 13 checks a blend in
        // between.
        EXPECT_EQ(phasedPieceSquareTable[0][c.piece][at(c.square)], c.mg);
        EXPECT_EQ(phasedPieceSquareTable[32][c.piece][at(c.square)], c.eg);
        EXPECT_EQ(phasedPieceSquareTable[13][c.piece][at(c.square)], interpolate(makeScore(c.mg, c.eg), 13));
    }
}

TEST(Parameters, NoPieceAndNoSquareEntriesAreZeroAtEveryPhase) {
    initEngineTables();
    for (int phase = 0; phase <= 32; ++phase) {
        for (Square s = 0; s < SquareSlots; ++s) EXPECT_EQ(phasedPieceSquareTable[phase][Empty][s], 0);
        for (Piece p = 0; p < PieceSlots; ++p) EXPECT_EQ(phasedPieceSquareTable[phase][p][NoSquare], 0);
    }
    for (Piece p = 0; p < PieceSlots; ++p) EXPECT_EQ(pieceSquareTable[p][NoSquare], 0);
}

TEST(Parameters, BlackRowsAreTheWhiteRowsReversed) {
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(PASSED_PAWN_BONUS[Black][7 - i], PASSED_PAWN_BONUS[White][i]);
        EXPECT_EQ(CANDIDATE_PASSER_BONUS[Black][7 - i], CANDIDATE_PASSER_BONUS[White][i]);
        EXPECT_EQ(PAWN_WEIGHT[Black][7 - i], PAWN_WEIGHT[White][i]);
    }
    // 63 - i reverses files as well as ranks, so White's e5 (36) pairs with Black's d4 (27).
    for (int i = 0; i < 64; ++i) EXPECT_EQ(KNIGHT_OUTPOST_BONUS[Black][63 - i], KNIGHT_OUTPOST_BONUS[White][i]);
    EXPECT_EQ(KNIGHT_OUTPOST_BONUS[White][at("e5")], makeScore(12, 10));
    EXPECT_EQ(KNIGHT_OUTPOST_BONUS[Black][at("d4")], makeScore(12, 10));
    EXPECT_EQ(KNIGHT_OUTPOST_BONUS[White][at("e6")], 0);
}

TEST(Parameters, ResetRestoresEveryLoadableEntryAndTheDerivedTables) {
    initEngineTables();
    TEMPO_BONUS = makeScore(1, 2);
    KNIGHT_OUTPOST_BONUS[White][0] = makeScore(9, 9);
    pieceSquareSource[Knight][at("b1")] = makeScore(99, 99);
    // Editing the source table alone is not enough; the derived table is built from it here, and
    // the assertion proves that the change arrived before the reset is tested.
    buildPieceSquareTables();
    ASSERT_EQ(pieceSquareTable[WhiteKnight][at("b1")], makeScore(99, 99));

    resetParametersToDefaults();
    EXPECT_EQ(TEMPO_BONUS, makeScore(10, 10));
    EXPECT_EQ(KNIGHT_OUTPOST_BONUS[White][0], 0);
    // No rebuild is called after the reset, so the reset itself has to refresh the derived table.
    EXPECT_EQ(pieceSquareTable[WhiteKnight][at("b1")], makeScore(-40, -15));
    EXPECT_EQ(BISHOP_MOBILITY[15], makeScore(60, 40));
    EXPECT_EQ(ROOK_MOBILITY[9], makeScore(30, 18));
}

}  // namespace

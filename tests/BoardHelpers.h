#pragma once
// Small helpers shared by the board and move-ordering tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "TestInit.h"
#include "board/Board.h"
#include "board/MoveGen.h"
#include "board/Types.h"

namespace test_boards {

// The usual perft test positions: the start position and five positions
// rich in castling, en passant, promotions and pins.
inline const std::vector<std::string>& perftPositions() {
    static const std::vector<std::string> fens = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    };
    return fens;
}

// Sets up a Board from FEN text, failing the test when the FEN is refused;
// with `chess960` under the Fischer-random castling rules.
inline Board boardFrom(std::string_view fen, bool chess960 = false) {
    initEngineTables();
    Board b;
    b.setChess960(chess960);
    std::string why;
    EXPECT_TRUE(b.setFromFen(fen, why)) << fen << ": " << why;
    b.updateInCheck(b.sideToMove);
    return b;
}

// The start position, or a FEN, followed by moves played one by one.
inline Board boardAfter(std::string_view fen, std::string_view moves) {
    Board b = boardFrom(fen);
    std::string list(moves);
    size_t tokens = 0;
    for (size_t i = 0; i < list.size();) {
        size_t end = std::min(list.find(' ', i), list.size());
        if (end > i) ++tokens;
        i = end + 1;
    }
    EXPECT_EQ(size_t(b.playMoveList(moves)), tokens) << "not every move of \"" << moves << "\" was played";
    b.updateInCheck(b.sideToMove);
    return b;
}

inline std::vector<Move> generated(int (*generator)(const Board&, Move*, Colour), const Board& b) {
    std::vector<Move> moves(MaxMoves);
    moves.resize(size_t(generator(b, moves.data(), b.sideToMove)));
    return moves;
}

inline std::vector<Move> legalMoves(const Board& b) {
    std::vector<Move> legal(MaxMoves);
    legal.resize(size_t(b.generateLegal(legal.data())));
    return legal;
}

inline std::vector<std::string> texts(const std::vector<Move>& moves) {
    std::vector<std::string> out;
    for (const Move& m : moves) out.push_back(moveToText(m));
    return out;
}

inline std::vector<std::string> sortedTexts(const std::vector<Move>& moves) {
    std::vector<std::string> out = texts(moves);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace test_boards

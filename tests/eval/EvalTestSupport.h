#pragma once
// Helpers shared by the evaluation tests: boards from FEN, the colour-flipped
// FEN, positions reached by seeded random play, and running single terms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../BoardHelpers.h"
#include "eval/EvalInfo.h"
#include "eval/Evaluator.h"
#include "eval/Pawns.h"

using test_boards::boardFrom;
using test_boards::legalMoves;
using test_boards::perftPositions;

// The parameters file shipped with the engine, holding the built-in values.
inline const std::string shippedPath = std::string(VARLENTO_SOURCE_DIR) + "/parameters.txt";
// The tuned parameters shipped beside it.
inline const std::string tunedPath = std::string(VARLENTO_SOURCE_DIR) + "/parameters-tuned.txt";

// Gives an empty string when the file cannot be opened, so a caller should check that the text is
// not empty.
inline std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at each single blank and keeps empty fields. Because the loop runs while start <= size,
// even an empty string yields one field, which is why flippedFen may read f[0] unchecked.
inline std::vector<std::string> splitFields(const std::string& fen) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= fen.size()) {
        size_t blank = fen.find(' ', start);
        if (blank == std::string::npos) blank = fen.size();
        fields.push_back(fen.substr(start, blank - start));
        start = blank + 1;
    }
    return fields;
}

// Ranks mirrored, colours swapped, side to move, castling and en passant swapped.
inline std::string flippedFen(const std::string& fen) {
    std::vector<std::string> f = splitFields(fen);
    std::vector<std::string> ranks;
    size_t start = 0;
    for (size_t slash; (slash = f[0].find('/', start)) != std::string::npos; start = slash + 1)
        ranks.push_back(f[0].substr(start, slash - start));
    // The last rank has no slash after it, so the loop above leaves it over.
    ranks.push_back(f[0].substr(start));
    std::string placement;
    // Only the order of the ranks is reversed; files stay where they are. Digits pass through the
    // case change unaltered.
    for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) {
        if (!placement.empty()) placement += '/';
        for (char ch : *it) placement += std::isupper(static_cast<unsigned char>(ch)) ? char(std::tolower(ch)) : char(std::toupper(ch));
    }
    std::string side = f.size() > 1 && f[1] == "w" ? "b" : "w";
    std::string castling = f.size() > 2 ? f[2] : "-";
    if (castling != "-") {
        // White's rights are collected apart from Black's so that capitals still come first: "Kq"
        // becomes "Qk", not "kQ".
        std::string white, black;
        for (char ch : castling)
            (std::isupper(static_cast<unsigned char>(ch)) ? black : white) += char(std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch) : std::toupper(ch));
        castling = white + black;
    }
    std::string ep = f.size() > 3 ? f[3] : "-";
    // The rank is mirrored and the file kept: for "e3", '8' - '3' is 5, and '1' + 5 gives "e6".
    if (ep != "-" && ep.size() >= 2) ep[1] = char('1' + ('8' - ep[1]));
    std::string result = placement + " " + side + " " + castling + " " + ep;
    for (size_t i = 4; i < f.size(); ++i) result += " " + f[i];
    return result;
}

// FENs of the positions met in seeded random games from each perft position.
inline std::vector<std::string> randomPlayFens(unsigned seed, int gamesPerStart, int maxPlies) {
    initEngineTables();
    std::mt19937 random(seed);
    std::vector<std::string> fens;
    for (const std::string& start : perftPositions()) {
        for (int game = 0; game < gamesPerStart; ++game) {
            Board board = boardFrom(start);
            for (int ply = 0; ply < maxPlies; ++ply) {
                // Recorded before the test for the end of the game, so mates, stalemates and
                // positions with the fifty-move counter at 100 are in the list. Each game also
                // adds its start position again, so expect duplicates.
                fens.push_back(board.toFen());
                board.updateInCheck(board.sideToMove);
                const std::vector<Move> legal = legalMoves(board);
                if (legal.empty() || board.fiftyCounter >= 100) break;
                UndoRecord undo;
                board.makeMove(legal[random() % legal.size()], undo);
            }
        }
    }
    return fens;
}

// FENs of random placements the Board accepts: both kings, up to `maxMen`
// other men a side (pawns off the first and last ranks), either side to move.
inline std::vector<std::string> randomPlacementFens(unsigned seed, int count, int maxMen) {
    initEngineTables();
    std::mt19937 random(seed);
    // Repeated letters act as weights: a pawn is drawn four times in ten, a queen once. The draw
    // below uses sizeof minus one to leave out the terminating zero.
    const char letters[] = "PPPPNNBBRQ";
    std::vector<std::string> fens;
    while (int(fens.size()) < count) {
        char cells[64];
        std::fill(std::begin(cells), std::end(cells), ' ');
        // Draws squares until one fits and has no other way out, so maxMen must leave room: pawns
        // have only 48 squares, shared with the other men.
        auto place = [&](char letter) {
            for (;;) {
                const int s = int(random() % 64);
                const bool backRank = s < 8 || s >= 56;
                if (cells[s] != ' ' || ((letter == 'P' || letter == 'p') && backRank)) continue;
                cells[s] = letter;
                return;
            }
        };
        place('K');
        place('k');
        for (int side = 0; side < 2; ++side) {
            const int men = int(random() % (maxMen + 1));
            for (int i = 0; i < men; ++i) {
                const char letter = letters[random() % (sizeof letters - 1)];
                place(side == 0 ? letter : char(std::tolower(letter)));
            }
        }
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                // Index 0 is a1, while FEN starts at the eighth rank, hence the outer loop
                // counting down. A king on a1 and another on c1 give "K1k5".
                const char c = cells[rank * 8 + file];
                if (c == ' ') {
                    ++empty;
                    continue;
                }
                if (empty) fen += char('0' + empty);
                empty = 0;
                fen += c;
            }
            if (empty) fen += char('0' + empty);
            if (rank) fen += '/';
        }
        fen += random() % 2 ? " w - - 0 " : " b - - 0 ";
        fen += std::to_string(1 + random() % 200);
        Board board;
        std::string why;
        // Rejected placements are dropped and drawn afresh, so count is the number of accepted
        // FENs, not of attempts.
        if (board.setFromFen(fen, why)) fens.push_back(fen);
    }
    return fens;
}

// An EvalInfo with the pawn attacks in place, as the terms after the
// material stage see it.
struct TermFixture {
    // The order of the members matters: they are initialised as declared, and info is built from
    // board.
    Board board;
    EvalInfo info;
    PawnCacheEntry entry{};
    explicit TermFixture(const std::string& fen) : board(boardFrom(fen)), info(board, 100, 100) {
        computePawnAttacks(info);
    }
};

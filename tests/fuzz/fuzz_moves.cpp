// The move-list reader of the position command. The input's first line is
// "startpos" or a FEN, the rest the move list; the interpreter reads
// "position startpos moves ..." or "position fen ... moves ..." built from
// them. A first line starting with '#' takes the rest as choices instead:
// each byte picks one of the legal moves, so that lists reach deep into
// games (castling after play, promotions, repetitions, long games), and a
// zero byte ends the list with a token that is not a move. Alongside, the same moves are played here one at a time, each one
// checked against the generator: the reader must play exactly the moves that
// are legal up to the first that is not, name that one, and leave a Board
// the engine can search.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "main/Engine.h"
#include "uci/StringUtil.h"
#include "uci/Uci.h"

namespace {

// Blank runs made one, leading and trailing blanks dropped.
std::string normalised(std::string_view text) {
    std::string out = collapseSpaces(text);
    if (!out.empty() && out.front() == ' ') out.erase(0, 1);
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The move list the choice bytes pick, from the start line's position.
std::string chosenMoves(const std::string& start, std::string_view choices) {
    Board b;
    std::string why;
    if (start != "startpos" && !b.setFromFen(start, why)) return "";
    std::string list;
    for (unsigned char choice : choices) {
        if (choice == 0) return list + "e9e9";
        Move legal[MaxMoves];
        const int n = b.generateLegal(legal);
        if (n == 0) break;
        const Move m = legal[choice % unsigned(n)];
        UndoRecord undo;
        b.makeMove(m, undo);
        list += moveToText(m) + " ";
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    Engine::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = std::min(input.find('\n'), input.size());
    const bool choosing = input.starts_with('#');
    const std::string start = normalised(input.substr(choosing ? 1 : 0, lineEnd - (choosing ? 1 : 0)));
    const std::string_view rest = input.substr(std::min(lineEnd + 1, input.size()));
    std::string moves = choosing ? chosenMoves(start, rest) : std::string(rest);
    for (char& ch : moves)
        if (ch == '\n') ch = ' ';
    moves = normalised(moves);
    const bool fromStart = start == "startpos";
    // Text holding the command's own words would be read as another command.
    for (const char* word : {"startpos", "moves", "position"})
        if (!fromStart && start.find(word) != std::string::npos) return -1;
    if (moves.find("position") != std::string::npos) return -1;

    Board& board = Engine::instance().board;
    board.setStartPosition();
    board.playMoveList("e2e4 c7c5");
    const Board before = board;
    UciInterpreter& uci = UciInterpreter::instance();
    uci.setLine(fromStart ? "position startpos moves " + moves : "position fen " + start + " moves " + moves);
    fuzz::output().take();
    uci.positionCommand();
    const std::string printed = fuzz::output().take();

    Board expected;
    std::string why;
    if (!fromStart && !expected.setFromFen(start, why)) {
        fuzz::require(fuzz::sameBoard(board, before), "a refused FEN leaves the position unchanged", start);
        fuzz::require(printed == "info string invalid FEN, position unchanged: " + why + "\n",
                      "a refused FEN is reported", printed);
        return 0;
    }
    const Board origin = expected;

    const std::vector<std::string> tokens = fuzz::tokensOf(moves);
    std::vector<UndoRecord> undo;
    undo.reserve(tokens.size());
    for (const std::string& token : tokens) {
        const Move m = expected.textToMove(token);
        expected.updateInCheck(expected.sideToMove);
        const std::vector<int> legal = fuzz::codesOf(expected, generateAll, true);
        const bool valid = expected.isValidMove(m);
        if (valid != std::binary_search(legal.begin(), legal.end(), fuzz::moveCode(m)))
            fuzz::fail("the reader accepts exactly the legal moves", expected.toFen() + " move " + token);
        if (!valid) break;
        undo.emplace_back();
        expected.makeMove(m, undo.back());
    }
    const size_t played = undo.size();
    expected.updateInCheck(expected.sideToMove);
    board.updateInCheck(board.sideToMove);
    fuzz::require(fuzz::sameBoard(board, expected), "the reader plays the legal moves up to the first other token",
                  board.toFen() + " instead of " + expected.toFen());
    const std::string stopped =
        played < tokens.size()
            ? "info string move list stopped at '" + printable(tokens[played], 16) + "': not a legal move\n"
            : "";
    fuzz::require(printed == stopped, "the first token not played is reported", printed + " instead of " + stopped);

    fuzz::checkBoard(board, "after the move list");
    fuzz::checkMoves(board, "after the move list");
    fuzz::checkPickers(board, fuzz::hashOf(input), "after the move list");
    for (size_t i = played; i-- > 0;) expected.unmakeMove(undo[i]);
    fuzz::require(fuzz::sameBoard(expected, origin, int(played)), "unmaking the move list restores the position",
                  origin.toFen());
    return 0;
}

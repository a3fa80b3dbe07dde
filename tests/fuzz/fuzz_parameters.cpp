// The parameters-file loader. The input is written to a file and loaded: a
// refused file must leave every parameter and table as it was; after an
// accepted one the evaluation must stay defined and within
// -EvalLimit..EvalLimit on positions of every kind, their moves included,
// through every exit, and the Board's piece-square sums must agree with the
// rebuilt tables. Each input starts from the built-in values.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "board/PieceSquareTable.h"
#include "eval/Evaluator.h"
#include "eval/ParameterFile.h"
#include "eval/Parameters.h"
#include "uci/Report.h"

namespace {

// Positions that reach the evaluation's terms: the opening, castled kings,
// passed and unstoppable pawns, pawn endings, crowds of pieces, bare kings.
const char* const Positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/5k2/8/1P6/8/8/6p1/K7 b - - 0 1",
    "8/8/8/7P/8/P7/8/K2k4 w - - 0 1",
    "k7/8/QQQQQQQQ/Q7/RRBBNN2/8/8/K7 b - - 0 1",
    "2n5/2P5/1Pk5/2B5/8/p7/8/1K6 b - - 2 86",
    "1r6/r7/2bkp3/1p1p1p1p/p1pP1PpP/P1P1P1B1/1PK4P/1N1B4 b - - 0 150",
    "K7/8/8/8/8/8/8/7k w - - 0 1",
};

// Every parameter entry and the tables built from them.
struct ParameterState {
    std::vector<Score> entries;
    std::vector<int32_t> tables;

    static ParameterState now() {
        ParameterState s;
        for (const ParameterSlot& slot : parameterSlots) {
            s.entries.insert(s.entries.end(), slot.entries, slot.entries + slot.entryCount());
            if (slot.mirroredRow) s.entries.insert(s.entries.end(), slot.mirroredRow, slot.mirroredRow + slot.entryCount());
        }
        s.tables.assign(&pieceSquareTable[0][0], &pieceSquareTable[0][0] + sizeof pieceSquareTable / sizeof(int32_t));
        s.tables.insert(s.tables.end(), &phasedPieceSquareTable[0][0][0],
                        &phasedPieceSquareTable[0][0][0] + sizeof phasedPieceSquareTable / sizeof(int32_t));
        return s;
    }
    bool operator==(const ParameterState&) const = default;
};

std::string scratchPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/varlento-fuzz-parameters-" + std::to_string(getpid()) + ".txt";
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) fuzz::fail("cannot write", path);
}

int evaluated(Evaluator& evaluator, const Board& b, int alpha, int beta) {
    const int score = evaluator.evaluate(b, alpha, beta);
    fuzz::require(score >= -EvalLimit && score <= EvalLimit, "evaluation within -EvalLimit..EvalLimit", b.toFen());
    return score;
}

// The evaluation of the position and of every position one legal move
// away, full and through narrow windows, the pawn cache emptied first.
void evaluateAround(Evaluator& evaluator, Board& b) {
    b.updateInCheck(b.sideToMove);
    fuzz::checkBoard(b, "before the moves");
    evaluator.pawnEntry(b.pawnKey) = PawnCacheEntry{};
    const int full = evaluated(evaluator, b, -MATE, MATE);
    fuzz::require(evaluated(evaluator, b, -MATE, MATE) == full, "a cached evaluation equals the first", b.toFen());
    for (int alpha : {-500, 0, 500}) evaluated(evaluator, b, alpha, alpha + 1);

    Move moves[MaxMoves];
    const int n = generateAll(b, moves, b.sideToMove);
    for (int i = 0; i < n; ++i) {
        if (!b.isLegal(moves[i])) continue;
        UndoRecord undo;
        b.makeMove(moves[i], undo);
        b.updateInCheck(b.sideToMove);
        fuzz::checkBoard(b, "after " + moveToText(moves[i]));
        evaluator.pawnEntry(b.pawnKey) = PawnCacheEntry{};
        evaluated(evaluator, b, -MATE, MATE);
        evaluated(evaluator, b, -1, 1);
        b.unmakeMove(undo);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchPath();
    static const ParameterState defaults = ParameterState::now();
    static Evaluator evaluator;

    writeFile(path, data, size);
    fuzz::output().take();
    const bool loaded = loadAndReportParameters(path);
    const std::string printed = fuzz::output().take();
    if (!loaded) {
        fuzz::require(ParameterState::now() == defaults, "a refused file changes nothing", printed);
        fuzz::require(printed.starts_with("info string Parameters file rejected, nothing changed: ") &&
                          printed.find('\n') == printed.size() - 1,
                      "a refused file is reported in one line", printed);
        return 0;
    }
    fuzz::require(printed.ends_with("info Loaded parameters.\n"), "an accepted file is reported", printed);
    for (const ParameterSlot& slot : parameterSlots)
        for (int i = 0; slot.mirroredRow && i < slot.entryCount(); ++i)
            fuzz::require(slot.mirroredRow[slot.count - 1 - i] == slot.entries[i], "the black row mirrors the white",
                          std::string(slot.name));

    for (const char* fen : Positions) {
        Board b;
        std::string why;
        if (!b.setFromFen(fen, why)) fuzz::fail("a fixed position is refused", fen);
        evaluateAround(evaluator, b);
    }
    // The itemised report of the test eval command.
    Board b;
    std::string report;
    evaluator.evaluateWithReport(b, -MATE, MATE, report);

    resetParametersToDefaults();
    return 0;
}

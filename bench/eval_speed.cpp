// Evaluation speed: a fixed set of positions from seeded random games,
// evaluated again and again on one thread, with the pawn cache warm, with it
// cold (each position's entry emptied first) and with a zero window at 0 as
// the node searches use it. Prints evaluations per second.
//
// Build: cmake --build <dir> --target eval_speed; run: <dir>/eval_speed [passes]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "board/Board.h"
#include "board/MoveGen.h"
#include "eval/Evaluator.h"
#include "eval/Parameters.h"
#include "main/Engine.h"

namespace {

constexpr unsigned Seed = 20240611;
constexpr int GamesPerStart = 8;
constexpr int PliesPerGame = 100;

const char* const startPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};

std::vector<Board> positionsFromRandomPlay() {
    std::mt19937 random(Seed);
    std::vector<Board> positions;
    for (const char* fen : startPositions) {
        for (int game = 0; game < GamesPerStart; ++game) {
            Board board;
            std::string why;
            if (!board.setFromFen(fen, why)) std::abort();
            for (int ply = 0; ply < PliesPerGame; ++ply) {
                positions.push_back(board);
                board.updateInCheck(board.sideToMove);
                Move moves[MaxMoves];
                const int n = generateAll(board, moves, board.sideToMove);
                std::vector<Move> legal;
                for (int i = 0; i < n; ++i)
                    if (board.isLegal(moves[i])) legal.push_back(moves[i]);
                if (legal.empty()) break;
                UndoRecord undo;
                board.makeMove(legal[random() % legal.size()], undo);
            }
        }
    }
    return positions;
}

// `repeats` evaluations of each position in a row: with 1 every position
// comes from memory (the set is larger than the processor caches), with more
// the Board is hot in the cache as the search's current Board is.
template <typename Evaluate>
void measure(const char* name, const std::vector<Board>& positions, int passes, int repeats, Evaluate evaluate) {
    long long checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass)
        for (const Board& board : positions)
            for (int r = 0; r < repeats; ++r) checksum += evaluate(board);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double count = double(passes) * double(positions.size()) * repeats;
    std::printf("%-22s %10.0f evaluations/s  %7.1f ns each  (checksum %lld)\n", name, count / seconds,
                1e9 * seconds / count, checksum);
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    initBoardTables();

    const std::vector<Board> positions = positionsFromRandomPlay();
    std::printf("%zu positions, %d passes\n", positions.size(), passes);

    Evaluator evaluator;
    for (const Board& board : positions) evaluator.evaluate(board, -MATE, MATE);
    auto full = [&](const Board& board) { return evaluator.evaluate(board, -MATE, MATE); };
    auto cold = [&](const Board& board) {
        evaluator.pawnEntry(board.pawnKey) = PawnCacheEntry{};
        return evaluator.evaluate(board, -MATE, MATE);
    };
    auto zeroWindow = [&](const Board& board) { return evaluator.evaluate(board, -1, 0); };
    measure("full, pawn cache warm", positions, passes, 1, full);
    measure("full, pawn cache cold", positions, passes, 1, cold);
    measure("zero window at 0", positions, passes, 1, zeroWindow);
    measure("full, warm, board hot", positions, passes / 8 + 1, 8, full);
    measure("full, cold, board hot", positions, passes / 8 + 1, 8, cold);
    return 0;
}

#include "datagen/SelfPlay.h"

#include <algorithm>
#include <cstdlib>

#include "board/Board.h"
#include "main/Engine.h"
#include "search/Search.h"
#include "search/TimeManager.h"
#include "smp/SearchThread.h"
#include "smp/ThreadPool.h"

namespace {

// Deeper than any quiescence line can be: the walk down its best moves stops here.
constexpr int MaxQuiescencePly = 64;

void play(Board& board, const Move& m) {
    UndoRecord undo;  // the game never takes a move back
    board.makeMove(m, undo);
}

// The position has stood on the board twice before, within the moves that
// can repeat it.
bool isThreefold(const Board& board) {
    const int reach = std::min(board.fiftyCounter, std::min(board.historyPly, KeyHistorySize - 1));
    int earlier = 0;
    for (int i = 4; i <= reach; i += 2) earlier += board.keyAt(i) == board.key;
    return earlier >= 2;
}

// A search with a depth limit (depth > 0) or a node limit alone; the score
// is the side to move's, the move the one the engine would play.
int searchPosition(Engine& e, const Board& board, int depth, int64_t nodes, Move& best) {
    e.limits.reset();
    e.limits.depth = depth;
    e.limits.nodes = nodes;
    e.searchMode = depth > 0 ? ModeDepth : ModeNoTimeLimit;
    e.resolveClock(board);
    const int score = searchOnCallingThread(e, board);
    best = e.mainThread().answer.moves[0];
    return score;
}

// Random legal plies from the start position until a shallow search finds
// the side to move neither winning nor losing.
void playOpening(Engine& e, const SelfPlaySettings& s, SplitMix& rng, Board& board) {
    Move moves[MaxMoves];
    while (true) {
        board.setStartPosition();
        const int plies = s.openingPliesMin + int(rng.below(uint64_t(s.openingPliesMax - s.openingPliesMin + 1)));
        bool playable = true;
        for (int i = 0; i < plies && playable; ++i) {
            const int n = board.generateLegal(moves);
            if (n == 0) playable = false;
            else play(board, moves[rng.below(uint64_t(n))]);
        }
        if (!playable || board.generateLegal(moves) == 0) continue;
        Move best;
        if (std::abs(searchPosition(e, board, s.openingDepth, 0, best)) <= s.openingMaxScore) return;
    }
}

// The quiet position that the quiescence search of `board` ends in, along
// the exact entries it left in the (cleared) table; false for a mate score
// or a quiet position in check.
bool resolveQuiet(Engine& e, Board& board) {
    const int score = quiescenceOnCallingThread(e, board);
    if (std::abs(score) >= MateBound) return false;
    for (int ply = 0; ply < MaxQuiescencePly; ++ply) {
        TTEntry entry;
        if (!e.table().probe(board.key, ply, entry) || !(entry.bound & BoundExact) || entry.depth > 0) break;
        const Move m = entry.move();
        board.updateInCheck(board.sideToMove);
        if (m.isNone() || !board.isValidMove(m)) break;
        play(board, m);
    }
    return !board.updateInCheck(board.sideToMove);
}

// The game's end by the rules, with the side to move having `legal` moves.
bool endedByRules(Board& board, int legal, int& result) {
    if (legal == 0) {
        const bool mated = board.updateInCheck(board.sideToMove);
        result = !mated ? Drawn : board.sideToMove == White ? BlackWins : WhiteWins;
        return true;
    }
    if (board.fiftyCounter >= 100 || board.hasInsufficientMaterial() || isThreefold(board)) {
        result = Drawn;
        return true;
    }
    return false;
}

}  // namespace

const char* resultText(int result) { return result == WhiteWins ? "1.0" : result == Drawn ? "0.5" : "0.0"; }

uint64_t SplitMix::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t gameSeed(uint64_t runSeed, uint64_t gameIndex) {
    SplitMix mix(runSeed ^ (gameIndex * 0xD1B54A32D192ED03ULL));
    return mix.next();
}

GameRecord playGame(Engine& e, const SelfPlaySettings& s, uint64_t gameIndex) {
    e.forgetSearches();
    SplitMix rng(gameSeed(s.seed, gameIndex));
    Board board;
    playOpening(e, s, rng, board);
    const int openingPlies = board.historyPly;

    // The game, with the positions it may sample: not in check, no mate in sight
    struct Candidate {
        std::string fen;
        int whiteScore;
    };
    std::vector<Candidate> candidates;
    GameRecord record;
    Move moves[MaxMoves];
    int winStreak = 0, drawStreak = 0;
    while (true) {
        if (endedByRules(board, board.generateLegal(moves), record.result)) break;
        if (board.historyPly >= s.maxPlies) {
            record.result = Drawn;
            break;
        }
        Move best;
        const int score = searchPosition(e, board, 0, s.nodesPerMove, best);
        const int whiteScore = board.sideToMove == White ? score : -score;

        // Adjudication: both sides' searches agree for a few plies in a row
        const int ahead = whiteScore >= s.winScore ? 1 : whiteScore <= -s.winScore ? -1 : 0;
        winStreak = ahead == 0 ? 0 : winStreak * ahead > 0 ? winStreak + ahead : ahead;
        drawStreak = board.historyPly >= s.drawFromPly && std::abs(whiteScore) <= s.drawScore ? drawStreak + 1 : 0;
        if (std::abs(winStreak) >= s.winPlies) {
            record.result = winStreak > 0 ? WhiteWins : BlackWins;
            break;
        }
        if (drawStreak >= s.drawPlies) {
            record.result = Drawn;
            break;
        }

        if (!board.updateInCheck(board.sideToMove) && std::abs(score) < MateBound)
            candidates.push_back({board.toFen(), whiteScore});
        play(board, best);
    }
    record.plies = board.historyPly - openingPlies;

    // A few of the positions, each resolved to its quiet leaf. The label stays
    // the game's search score: the quiescence value of the leaf is only its
    // static evaluation, which a fit of that evaluation would merely repeat.
    const int wanted = std::min(s.samplesPerGame, int(candidates.size()));
    for (int i = 0; i < wanted; ++i)
        std::swap(candidates[size_t(i)], candidates[size_t(i) + rng.below(candidates.size() - size_t(i))]);
    candidates.resize(size_t(wanted));
    e.table().clear();
    for (const Candidate& c : candidates) {
        Board leaf;
        std::string why;
        if (!leaf.setFromFen(c.fen, why) || !resolveQuiet(e, leaf)) continue;
        const bool repeated = std::any_of(record.positions.begin(), record.positions.end(),
                                          [&](const SampledPosition& p) { return p.key == leaf.key; });
        if (!repeated) record.positions.push_back({leaf.toFen(), leaf.key, c.whiteScore});
    }
    return record;
}

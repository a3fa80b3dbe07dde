/*
 * Turns table answers into one integer per root move, so that moves can be compared directly and a
 * result read back from the number. rankRootMoves gathers a WDL and DTZ for each move, from one
 * root probe or else from a WDL probe after the move, and rootRank folds them together.
 * TablebaseRoot then looks moves up by their squares and promotion. A ranking is all or nothing:
 * one move without an answer leaves the root marked as not in the tables.
 */
#include "tb/RootRanking.h"

#include <algorithm>

#include "board/Board.h"
#include "tb/Fathom.h"

namespace {

constexpr int FiftyMovePlies = 100;

bool sameMove(const Move& a, const Move& b) { return a.sameSquares(b) && a.promotion == b.promotion; }

// Whether the move reaches a position that occurred before in the game.
bool repeatsAfter(Board& board, const Move& m) {
    UndoRecord undo;
    board.makeMove(m, undo);
    const bool repeats = board.isRepetition();
    board.unmakeMove(undo);
    return repeats;
}

}  // namespace

int rootRank(int wdl, int dtz, int fiftyCounter, bool fiftyMoveRule, bool repeats) {
    if (repeats || wdl == fathom::Draw) return 0;
    const bool winning = wdl > fathom::Draw;
    bool cursed = wdl == fathom::CursedWin || wdl == fathom::BlessedLoss;
    // A win with DTZ 10 stays a win at counter 90 (100 is not above 100) and ranks 8192 - 10 =
    // 8182; at counter 95 it becomes cursed and ranks 4096 - 10 = 4086.
    if (!fiftyMoveRule)
        cursed = false;
    else if (dtz + fiftyCounter > FiftyMovePlies)
        cursed = true;
    // The clamp keeps the bands apart: cursed wins take 1..4096 and wins 4097..8192, with losses
    // mirrored below zero. resultOfRank relies on these limits.
    const int distance = std::clamp(dtz, 0, RootDtzBound - 1);
    if (winning) return cursed ? RootDtzBound - distance : 2 * RootDtzBound - distance;
    return cursed ? -RootDtzBound + distance : -2 * RootDtzBound + distance;
}

TbResult resultOfRank(int rank) {
    if (rank > RootDtzBound) return TbWin;
    if (rank > 0) return TbCursedWin;
    if (rank == 0) return TbDraw;
    if (rank >= -RootDtzBound) return TbBlessedLoss;
    return TbLoss;
}

int TablebaseRoot::rankOf(const Move& m) const {
    for (int i = 0; i < count; ++i)
        if (sameMove(moves[i], m)) return ranks[i];
    // NoRank lies below -8192, the lowest rank a move can get.
    return NoRank;
}

TbResult TablebaseRoot::resultOf(const Move& m) const {
    const int rank = rankOf(m);
    return rank == NoRank ? TbUnknown : resultOfRank(rank);
}

void rankRootMoves(Board& board, const Move* legal, int n, TablebaseRoot& root) {
    root.inTables = false;
    root.count = 0;
    root.best = TbUnknown;
    const TablebaseSettings& s = tablebaseSettings;
    // With no legal moves, max_element below would have nothing to point at.
    if (s.usableMen == 0 || n == 0 || popCount(board.occupied()) > s.usableMen) return;
    if (board.castleRights[White] | board.castleRights[Black]) return;

    fathom::RootMoveResult results[fathom::MaxRootResults];
    const int found = s.dtzForAll ? fathom::probeRootMoves(board, results) : -1;
    root.byDtz = found >= 0;
    for (int i = 0; i < n; ++i) {
        const Move& m = legal[i];
        int wdl = fathom::Failed, dtz = 0;
        if (root.byDtz) {
            for (int j = 0; j < found; ++j) {
                const fathom::RootMoveResult& r = results[j];
                const int promotion = m.promotes() ? pieceTypeOf[m.promotion] : NoPieceType;
                if (r.from == m.from && r.to == m.to && r.promotionType == promotion) {
                    wdl = r.wdl;
                    dtz = r.dtz;
                }
            }
        } else {
            // WDL files alone: the result after the move, for the mover
            UndoRecord undo;
            board.makeMove(m, undo);
            const int after = fathom::probeWdl(board);
            board.unmakeMove(undo);
            // The probe speaks for the opponent, so the scale is turned round: his loss (0) is the
            // mover's win (4), his cursed win (3) the mover's blessed loss (1).
            if (after != fathom::Failed) wdl = fathom::Win - after;
        }
        // The count is still 0 here, so the entries already written are never looked up.
        if (wdl == fathom::Failed) return;
        root.moves[i] = m;
        root.ranks[i] = rootRank(wdl, dtz, board.fiftyCounter, s.fiftyMoveRule, repeatsAfter(board, m));
    }
    root.count = n;
    root.inTables = true;
    root.bestRank = *std::max_element(root.ranks, root.ranks + n);
    root.best = resultOfRank(root.bestRank);
}

// The rules for one move of a node's loop, which the node searches, the
// split points and the root share: which quiet moves are pruned before they
// are made, the value a futile move raises the best value to, and the
// late-move reduction, for the kinds of node, depths, move numbers,
// evaluations, windows and moves that decide them.

#include <gtest/gtest.h>

#include <string>

#include "../BoardHelpers.h"
#include "search/MoveLoop.h"
#include "search/SearchTables.h"

namespace {

// White to move: Nb1 has quiet moves that give no check, Rd1e1 gives check,
// the a-pawn is passed and the h-pawn is not, and b7b8n promotes without check.
const char* const Quiet = "4k3/1P5p/8/P7/8/8/6KP/1N1R4 w - - 0 1";
// The same with White in check from the rook on g1.
const char* const InCheck = "4k3/1P5p/8/P7/8/8/6KP/1N1R2r1 w - - 0 1";

struct Case {
    const char* why;
    const char* fen;
    const char* move;
    int kind;  // as the picker hands the move out
    NodeType type;
    int depth;
    int moveCount;
    int eval;
    int beta;
    bool mateThreat;
    int bestValue;  // before the move
    // Out
    bool pruned;
    int bestValueAfter;
    int reduction;  // of a move not pruned
};

constexpr int Mated = -MATE;

const Case cases[] = {
    // Move-count pruning, once a value that is no mate has been found
    {"late quiet move", Quiet, "b1c3", KindQuiet, NonPv, 3, 10, -100, 0, false, -300, true, -300, 0},
    {"late, but no value found yet: futile", Quiet, "b1c3", KindQuiet, NonPv, 3, 10, -400, 0, false, Mated, true,
     -155, 0},
    // Futility: the evaluation and a margin that shrinks with depth and move number
    {"futile, raises the best value", Quiet, "b1c3", KindQuiet, NonPv, 3, 5, -400, 0, false, -300, true, -131, 0},
    {"futile, below the best value", Quiet, "b1c3", KindQuiet, NonPv, 3, 5, -600, 0, false, -300, true, -300, 0},
    {"within the margin of a lower beta", Quiet, "b1c3", KindQuiet, NonPv, 3, 5, -400, -200, false, -300, false,
     -300, 0},
    {"within the margin, reduced", Quiet, "b1c3", KindQuiet, NonPv, 5, 12, 0, 0, false, -300, false, -300, 1},
    // Nodes and moves that are never pruned before making
    {"too deep to prune", Quiet, "b1c3", KindQuiet, NonPv, 6, 30, -1000, 0, false, -300, false, -300, 3},
    {"PV node", Quiet, "b1c3", KindQuiet, Pv, 6, 30, -1000, 0, false, -300, false, -300, 2},
    {"PV node near the horizon", Quiet, "b1c3", KindQuiet, Pv, 3, 10, -1000, 0, false, -300, false, -300, 0},
    {"gives check", Quiet, "d1e1", KindQuiet, NonPv, 3, 10, -1000, 0, false, -300, false, -300, 0},
    {"passed-pawn push", Quiet, "a5a6", KindQuiet, NonPv, 3, 10, -1000, 0, false, -300, false, -300, 0},
    {"pawn push, not passed", Quiet, "h2h3", KindQuiet, NonPv, 3, 10, -100, 0, false, -300, true, -300, 0},
    {"killer", Quiet, "b1c3", KindKiller1, NonPv, 3, 10, -1000, 0, false, -300, false, -300, 0},
    {"promotion handed out as quiet", Quiet, "b7b8n", KindQuiet, NonPv, 3, 10, -1000, 0, false, -300, false, -300, 0},
    {"mate threat against the node", Quiet, "b1c3", KindQuiet, NonPv, 3, 10, -1000, 0, true, -300, false, -300, 0},
    {"in check", InCheck, "g2f3", KindQuiet, NonPv, 3, 10, -1000, 0, false, -300, false, -300, 0},
    // Reductions of moves that are not pruned
    {"killer, never reduced", Quiet, "b1c3", KindKiller2, NonPv, 6, 30, 0, 0, false, -300, false, -300, 0},
    {"check, never reduced", Quiet, "d1e1", KindQuiet, Pv, 6, 30, 0, 0, false, -300, false, -300, 0},
    {"PV node, late move at depth 3", Quiet, "b1c3", KindQuiet, Pv, 3, 20, 0, 0, false, -300, false, -300, 1},
    {"PV node, second move very deep", Quiet, "b1c3", KindQuiet, Pv, 80, 2, 0, 0, false, -300, false, -300, 1},
    // The root: never pruned, reduced from depth 4 and move 3 on
    {"root, depth 3", Quiet, "b1c3", KindQuiet, Root, 3, 20, -1000, 0, false, -300, false, -300, 0},
    {"root, depth 4", Quiet, "b1c3", KindQuiet, Root, 4, 10, -1000, 0, false, -300, false, -300, 1},
    {"root, second move", Quiet, "b1c3", KindQuiet, Root, 80, 2, -1000, 0, false, -300, false, -300, 0},
    {"root, third move", Quiet, "b1c3", KindQuiet, Root, 80, 3, -1000, 0, false, -300, false, -300, 1},
    {"root, check", Quiet, "d1e1", KindQuiet, Root, 80, 3, -1000, 0, false, -300, false, -300, 0},
};

TEST(MoveRules, PruningFutilityAndReductionOfOneMove) {
    initSearchTables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Board board = test_boards::boardFrom(c.fen);
        Move m = board.textToMove(c.move);
        ASSERT_FALSE(m.isNone()) << c.move;
        m.kind = uint8_t(c.kind);
        const SearchNode node{1, noneMove, 0, c.beta - 1, c.beta, c.depth, 4, c.type, nullptr};
        const LateMoveRules& rules = c.type == Root ? RootLateMoves : NodeLateMoves;

        // As a node's loop applies them: pruning before the move is made,
        // for moves that give no check, then the reduction
        const bool quiet = isPlainQuiet(board, m, c.mateThreat);
        const bool givesCheck = board.givesCheck(m);
        int bestValue = c.bestValue;
        const bool pruned = mayPruneBeforeMaking(node, quiet) && !givesCheck &&
                            prunedBeforeMaking(node, c.moveCount, c.eval, bestValue);
        EXPECT_EQ(pruned, c.pruned);
        EXPECT_EQ(bestValue, c.bestValueAfter);
        if (!pruned) {
            const int extension = board.inCheck ? 1 : 0;
            EXPECT_EQ(reductionOf(node, quiet && !givesCheck, extension, c.moveCount, rules), c.reduction);
        }
    }
}

}  // namespace

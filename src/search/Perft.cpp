#include "search/Perft.h"

#include "board/Board.h"
#include "search/MovePicker.h"

// The count compiles the picker, make and unmake into its own loop: the same
// code the search runs, without a call for every move made and unmade. The
// last ply is counted in bulk, from the moves' target squares.
[[gnu::flatten]] uint64_t perft(const OrderingContext& ctx, Board& board, int depthLeft, int ply) {
    if (depthLeft <= 0) return 1;
    board.updateInCheck(board.sideToMove);
    if (depthLeft == 1) return uint64_t(board.countLegalMoves());
    MoveIterator list;
    uint64_t leaves = 0;
    for (Move m = nextMove(ctx, board, list, noneMove, ply); !m.isNone(); m = nextMove(ctx, board, list, noneMove, ply)) {
        UndoRecord undo;
        board.makeMove(m, undo);
        leaves += perft(ctx, board, depthLeft - 1, ply + 1);
        board.unmakeMove(undo);
    }
    return leaves;
}

#pragma once
// Static exchange evaluation: the material balance, from the mover's point of
// view, of the capture sequence that a move starts on its target square.

#include "board/Types.h"

class Board;

// With the shortcut: a capture of a piece worth at least the mover returns
// the value difference at once.
int staticExchange(const Board& board, const Move& m);
// The full computation for every move.
int fullExchange(const Board& board, const Move& m);

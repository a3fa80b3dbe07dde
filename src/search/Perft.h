#pragma once
// Perft: the number of leaves of the legal-move tree, walked with the staged
// move picker exactly as the search walks it, every leaf made and unmade.

#include <cstdint>

class Board;
struct OrderingContext;

uint64_t perft(const OrderingContext& ctx, Board& board, int depthLeft, int ply);

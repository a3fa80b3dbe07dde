#pragma once
// The move-ordering memories of the search: history counters shared by all
// search threads, and per-thread killer moves.

#include <atomic>

#include "board/Types.h"

// Raised by d * d after every quiet cut-off. All threads read and add without
// a lock (relaxed atomics: a lost addition only changes the move order).
// Counters never pass HistoryLimit: when one would, all are halved, so a
// quiet move always scores far above any losing capture.
class HistoryTable {
public:
    static constexpr int32_t HistoryLimit = 1 << 24;

    void clear() {
        for (auto& row : counters)
            for (auto& c : row) c.store(0, std::memory_order_relaxed);
    }
    int32_t get(Piece p, Square s) const { return counters[p][s].load(std::memory_order_relaxed); }
    void add(Piece p, Square s, int32_t bonus) {
        int32_t value = get(p, s) + bonus;
        counters[p][s].store(value, std::memory_order_relaxed);
        if (value > HistoryLimit) halveAll();
    }

private:
    void halveAll() {
        for (auto& row : counters)
            for (auto& c : row) c.store(c.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
    }

    std::atomic<int32_t> counters[PieceSlots][SquareSlots] = {};
};

constexpr int KillerPlies = 101;

// Two killers per ply: quiet moves that caused a cut-off at that ply. A
// cleared slot holds an all-zero move (a1 to a1), which is never valid.
struct KillerTable {
    Move killers[KillerPlies][2];

    KillerTable() {
        for (auto& ply : killers) ply[0] = ply[1] = noneMove;
    }
    void clearForSearch() {
        for (int ply = 0; ply < KillerPlies - 1; ++ply) killers[ply][0] = killers[ply][1] = Move{0, 0, 0, 0, 0};
    }
    void clear() {
        for (auto& ply : killers) ply[0] = ply[1] = noneMove;
    }
    void update(int ply, const Move& m) {
        if (killers[ply][0].sameSquares(m)) return;
        killers[ply][1] = killers[ply][0];
        killers[ply][0] = m;
        killers[ply][0].kind = KindKiller1;
        killers[ply][1].kind = KindKiller2;
    }
};

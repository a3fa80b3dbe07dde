#pragma once
// A run of self-play games on several threads, written to one file of
// training positions, one "FEN ; result ; score" line each, both White's:
// the result 1.0, 0.5 or 0.0, the score the game's search in centipawns.
//
// The games are numbered, and their positions are written in the order of
// their numbers, whichever thread finishes first; a position already written
// (by key) is not written again. So a run's output depends on its seed and
// settings alone. A state file beside the output ("<output>.state") records
// the settings and how many games the output holds; a run given an output
// with a state file goes on from there, first cutting off whatever was
// written after the state was last saved. Outputs begun by a generator that
// wrote no scores ("FEN ; result", a state without its "fields" line) are
// refused rather than continued in the other form.

#include <atomic>
#include <cstdint>
#include <string>

#include "datagen/SelfPlay.h"

struct GeneratorSettings {
    std::string outputPath;
    int threads = 1;
    // The run ends when the output holds this many games or positions
    // (0: no limit), or when it is asked to stop.
    int64_t targetGames = 0;
    int64_t targetPositions = 0;
    uint64_t tableMb = 16;
    // Seconds between progress lines on standard error; 0 for none.
    int progressSeconds = 10;
    SelfPlaySettings play;
};

struct GeneratorTotals {
    int64_t games = 0;
    int64_t positions = 0;
};

// Runs until a target is met or `stop` is set; games in progress are then
// finished, and those not yet written in order are left for the next run.
// Returns false, with the reason in `error`, when the output cannot be
// resumed or written.
bool runGenerator(const GeneratorSettings& settings, const std::atomic<bool>& stop, GeneratorTotals& totals,
                  std::string& error);

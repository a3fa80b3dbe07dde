#pragma once
// Training positions as linear functions of the tunable values.
//
// Each position is traced once: its evaluation, from White's point of view,
// is (mg x (32 - phase) + eg x phase) / 32 with
//   mg = restMg + sum over its coefficients of count x (middlegame value of the entry),
// and eg likewise; the rest holds everything no parameter changes (the piece
// values, the draw scaling, the built-in mobility entries). The engine blends
// and truncates each half to whole centipawns; the model keeps the fractions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TunableSet;

struct Coefficient {
    uint16_t entry;
    int16_t count;  // White's copies minus Black's
};

struct TrainingPosition {
    float result;  // White's score: 1, 0.5 or 0
    // What the fit aims at: the result, unless blendTargets mixed in the score.
    float target;
    float score;  // White's search score in centipawns, if hasScore
    float restMg, restEg;
    uint32_t first;  // coefficients[first .. first + count)
    uint16_t count;
    uint8_t phase;
    bool hasScore;
};

struct TrainingSet {
    std::vector<TrainingPosition> positions;
    std::vector<Coefficient> coefficients;
    std::vector<std::string> fens;  // the positions' FENs, for checks with the engine

    size_t size() const { return positions.size(); }
    // The model's evaluation, White's view, for values laid out as TunableSet's.
    double evaluate(const TrainingPosition& p, const std::vector<double>& values) const;
    // How many of the positions each of `entries` entries takes part in (a
    // count other than zero, White's copies minus Black's).
    std::vector<size_t> positionsPerEntry(int entries) const;
};

// A data line: a FEN and the game's result for White, written "FEN ; 1.0",
// "FEN [0.5]" or "FEN \"1-0\";" (also 1/2-1/2 and 0-1), and in the first form
// perhaps a search score, White's, in whole centipawns: "FEN ; 1.0 ; -35".
// Nothing for blank lines or a score that is no whole number.
struct DataLine {
    std::string fen;
    float result;
    std::optional<int> score;
};
std::optional<DataLine> parseDataLine(std::string_view line);

// Whether a position belongs to the held-out validation share, decided by a
// hash of its placement, side, castling and en passant fields, so that one
// position always falls on the same side.
bool isHeldOut(std::string_view fen, int percent);

// How far the model at the current parameters lies from the engine's own
// evaluation of the same positions, in centipawns.
struct ModelCheck {
    size_t positions = 0, withinOne = 0, withinTwo = 0;
    double largest = 0, sumAbsolute = 0;
};

struct LoadReport {
    size_t lines = 0, rejected = 0;
    ModelCheck check;
};

// Reads and traces the data files on `threads` threads with the parameters as
// they stand, keeping the order of the lines. Rejected lines (no result, an
// illegal FEN) are counted, not fatal.
LoadReport loadTrainingData(const std::vector<std::string>& paths, const TunableSet& set, int threads,
                            int validationPercent, TrainingSet& training, TrainingSet& validation);

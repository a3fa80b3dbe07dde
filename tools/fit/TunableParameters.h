#pragma once
// The parameter entries the tuner moves: every entry a parameters file sets,
// each with a middlegame and an endgame value and bounds that keep a tuned
// file acceptable to the loader (every value a score half, the piece-square
// sums within range).

#include <string>
#include <unordered_map>
#include <vector>

#include "eval/Parameters.h"

struct TunableEntry {
    const ParameterSlot* slot;
    int index;       // entry of the slot (its white row for the mirrored families)
    double bound;    // both halves stay within -bound..bound

    std::string label() const;  // e.g. KNIGHT_MOBILITY[3]
};

class TunableSet {
public:
    TunableSet();

    int size() const { return int(entries.size()); }
    const TunableEntry& operator[](int i) const { return entries[i]; }
    // The entry whose storage is at `address` (the black row of a mirrored
    // family included), or -1 for an entry no file sets.
    int find(const Score* address) const;

    // Values are laid out as [2 i] middlegame, [2 i + 1] endgame of entry i.
    std::vector<double> currentValues() const;
    // Writes the values, rounded and within bounds, into the parameter storage
    // (both rows of the mirrored families) and rebuilds the piece-square tables.
    void store(const std::vector<double>& values) const;
    int rounded(const std::vector<double>& values, int i, int half) const;

private:
    std::vector<TunableEntry> entries;
    std::unordered_map<const Score*, int> byAddress;
};

// The values one entry of each parameter name holds in a file: a scalar's
// middlegame and endgame, a family's list for each of its two names.
struct NamedValues {
    std::string name;
    std::vector<int> values;
};
std::vector<NamedValues> namedValues(const TunableSet& set, const std::vector<double>& values);

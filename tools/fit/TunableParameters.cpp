/*
 * Flattens the parameter slots into one numbered list of entries, so that a fit can work on a
 * plain vector of doubles. The constructor numbers the entries in slot order; currentValues reads
 * the storage into such a vector, store writes one back and namedValues turns one into lists for a
 * file. The last two round through the same method, so storage and file get the same integers.
 */
#include "fit/TunableParameters.h"

#include <algorithm>
#include <cmath>

namespace {

// The loader refuses a file whose piece-square values could sum, over the men
// one side can have, beyond a score half; sixteen men of at most this much
// stay far inside. Other entries get room well beyond any sensible value.
constexpr double PieceSquareBound = 600;
constexpr double EntryBound = 1000;

// Recognises a piece-square slot by the address of its storage, not by its name.
bool isPieceSquareSlot(const ParameterSlot& slot) {
    for (int type = Pawn; type <= King; ++type)
        if (slot.entries == pieceSquareSource[type]) return true;
    return false;
}

}  // namespace

std::string TunableEntry::label() const {
    return slot->scalar ? std::string(slot->name) : std::string(slot->name) + "[" + std::to_string(index) + "]";
}

TunableSet::TunableSet() {
    for (const ParameterSlot& slot : parameterSlots) {
        const double bound = isPieceSquareSlot(slot) ? PieceSquareBound : EntryBound;
        for (int i = 0; i < slot.entryCount(); ++i) {
            const int id = int(entries.size());
            entries.push_back({&slot, i, bound});
            byAddress[slot.entries + i] = id;
            // The mirrored row runs backwards: in a slot of 8, entry 0 shares its id with mirrored
            // element 7, so find gives the same entry for either address.
            if (slot.mirroredRow) byAddress[slot.mirroredRow + slot.count - 1 - i] = id;
        }
    }
}

int TunableSet::find(const Score* address) const {
    const auto it = byAddress.find(address);
    return it == byAddress.end() ? -1 : it->second;
}

std::vector<double> TunableSet::currentValues() const {
    std::vector<double> values(2 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Score s = entries[i].slot->entries[entries[i].index];
        values[2 * i] = middlegameOf(s);
        values[2 * i + 1] = endgameOf(s);
    }
    return values;
}

int TunableSet::rounded(const std::vector<double>& values, int i, int half) const {
    const double bound = entries[i].bound;
    // Clamped first, then rounded with halves away from zero: 12.5 gives 13 and -12.5 gives -13.
    return int(std::lround(std::clamp(values[2 * i + half], -bound, bound)));
}

void TunableSet::store(const std::vector<double>& values) const {
    for (int i = 0; i < size(); ++i) {
        const TunableEntry& e = entries[i];
        const Score s = makeScore(rounded(values, i, 0), rounded(values, i, 1));
        e.slot->entries[e.index] = s;
        if (e.slot->mirroredRow) e.slot->mirroredRow[e.slot->count - 1 - e.index] = s;
    }
    // Has to come after the loop, or the tables would miss entries written later.
    buildPieceSquareTables();
}

std::vector<NamedValues> namedValues(const TunableSet& set, const std::vector<double>& values) {
    std::vector<NamedValues> named;
    // i advances in the body, by one for a scalar and by slot.count for a family, so each pass
    // starts at a slot's first entry.
    for (int i = 0; i < set.size();) {
        const ParameterSlot& slot = *set[i].slot;
        if (slot.scalar) {
            named.push_back({std::string(slot.name), {set.rounded(values, i, 0), set.rounded(values, i, 1)}});
            ++i;
            continue;
        }
        NamedValues mg{std::string(slot.name) + "_MIDDLEGAME", {}}, eg{std::string(slot.name) + "_ENDGAME", {}};
        for (int k = 0; k < slot.count; ++k, ++i) {
            mg.values.push_back(set.rounded(values, i, 0));
            eg.values.push_back(set.rounded(values, i, 1));
        }
        named.push_back(std::move(mg));
        named.push_back(std::move(eg));
    }
    return named;
}

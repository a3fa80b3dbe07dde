#include "uci/TuningOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "eval/Parameters.h"
#include "eval/Score.h"

namespace {

// The table entries tuned besides the scalars: the mobility entries a
// parameters file sets, and the passer bonuses of the ranks a pawn can stand on.
struct TunedEntries {
    std::string_view family;
    int first, last;
};
constexpr TunedEntries tunedEntries[] = {
    {"KNIGHT_MOBILITY", 0, 8},        {"BISHOP_MOBILITY", 0, 8},   {"ROOK_MOBILITY", 0, 8},
    {"PASSED_PAWN_BONUS", 1, 6},      {"CONNECTED_PASSER_BONUS", 1, 6}, {"FREE_PASSER_BONUS", 1, 6},
    {"CANDIDATE_PASSER_BONUS", 1, 5},
};

// A value may move by its own size, and by at least this much.
constexpr int MinimumSpan = 20;
// SPSA's final step is this share of the range, at least 1; its final learning rate is fixed.
constexpr int StepDivisor = 20;
constexpr double FinalLearningRate = 0.002;

// The clock's rules, with ranges wide enough to find where the budget is too
// tight or too loose.
constexpr ClockRuleOption clockRules[] = {
    {"CLOCK_RESERVE_INCREMENTS", &ClockRules::reserveIncrements, 0, 40},
    {"CLOCK_SPARE_CONTROL_MOVES", &ClockRules::spareControlMoves, 0, 10},
    {"CLOCK_MAX_GROWTH_PERCENT", &ClockRules::maxGrowthPercent, 100, 500},
};

std::string spsaLine(const std::string& name, int start, int min, int max) {
    const int step = std::max(1, (max - min) / StepDivisor);
    char rate[16];
    std::snprintf(rate, sizeof rate, "%g", FinalLearningRate);
    return name + ", int, " + std::to_string(start) + ", " + std::to_string(min) + ", " + std::to_string(max) + ", " +
           std::to_string(step) + ", " + rate;
}

void addHalves(std::vector<TuningParameter>& out, const ParameterSlot& slot, int entry, const std::string& name) {
    const Score builtIn = slot.defaults[entry];
    for (const bool endgame : {false, true}) {
        const int v = endgame ? endgameOf(builtIn) : middlegameOf(builtIn);
        const int span = std::max(MinimumSpan, std::abs(v));
        out.push_back({name + (endgame ? "_EG" : "_MG"), &slot, entry, endgame, v, v - span, v + span});
    }
}

std::vector<TuningParameter> makeTuningParameters() {
    std::vector<TuningParameter> out;
    for (const ParameterSlot& slot : parameterSlots) {
        const std::string name(slot.name);
        if (slot.scalar) {
            addHalves(out, slot, 0, name);
            continue;
        }
        for (const TunedEntries& tuned : tunedEntries)
            if (tuned.family == slot.name)
                for (int i = tuned.first; i <= tuned.last; ++i) addHalves(out, slot, i, name + "_" + std::to_string(i));
    }
    return out;
}

}  // namespace

const std::vector<TuningParameter>& tuningParameters() {
    static const std::vector<TuningParameter> parameters = makeTuningParameters();
    return parameters;
}

const TuningParameter* findTuningParameter(const std::string& name) {
    for (const TuningParameter& p : tuningParameters())
        if (p.name == name) return &p;
    return nullptr;
}

void setTuningParameter(const TuningParameter& p, int value) {
    const Score current = p.slot->entries[p.entry];
    const int v = std::clamp(value, p.min, p.max);
    p.slot->set(p.entry, p.endgame ? makeScore(middlegameOf(current), v) : makeScore(v, endgameOf(current)));
    buildPieceSquareTables();
}

std::string spsaLine(const TuningParameter& p) { return spsaLine(p.name, p.defaultValue, p.min, p.max); }

std::span<const ClockRuleOption> clockRuleOptions() { return clockRules; }

const ClockRuleOption* findClockRuleOption(const std::string& name) {
    for (const ClockRuleOption& option : clockRules)
        if (name == option.name) return &option;
    return nullptr;
}

std::string spsaLine(const ClockRuleOption& option) {
    return spsaLine(option.name, option.defaultValue(), option.min, option.max);
}

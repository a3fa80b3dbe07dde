#pragma once
// The tuning build's options: one UCI spin option per half (middlegame,
// endgame) of every scalar evaluation parameter and of a chosen set of table
// entries, made from the parameter table, and their input lines for an SPSA
// tuner. Setting one changes the entry exactly as a parameters file giving
// that value would. Besides them, one spin option per rule of the clock
// (ClockRules), which games rather than fits decide.

#include <span>
#include <string>
#include <vector>

#include "search/TimeManager.h"

struct ParameterSlot;

struct TuningParameter {
    std::string name;  // e.g. TEMPO_BONUS_MG, KNIGHT_MOBILITY_3_EG
    const ParameterSlot* slot;
    int entry;
    bool endgame;
    int defaultValue;  // the built-in value
    int min;
    int max;
};

// In the order of the parameter table, the middlegame half first.
const std::vector<TuningParameter>& tuningParameters();
const TuningParameter* findTuningParameter(const std::string& name);
// Stores the half in the parameter (both colour rows where there are two)
// and rebuilds the derived tables, as a parameters load does.
void setTuningParameter(const TuningParameter& p, int value);
// "name, int, start, min, max, c_end, r_end", as an SPSA tuner reads it.
std::string spsaLine(const TuningParameter& p);

// A rule of the clock as a tuning option; its default is the built-in rule.
struct ClockRuleOption {
    const char* name;  // e.g. CLOCK_RESERVE_INCREMENTS
    int ClockRules::*rule;
    int min;
    int max;

    int defaultValue() const { return ClockRules{}.*rule; }
};

std::span<const ClockRuleOption> clockRuleOptions();
const ClockRuleOption* findClockRuleOption(const std::string& name);
std::string spsaLine(const ClockRuleOption& option);

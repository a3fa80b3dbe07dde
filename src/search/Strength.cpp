/*
 * Turns an Elo into search settings, then uses such settings to pick a root line; the pick adds
 * noise from a generator whose state moves on with each draw, so results depend on call order.
 */
#include "search/Strength.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "search/SearchConstants.h"

StrengthLevel strengthLevel(int elo) {
    elo = std::clamp(elo, MinStrengthElo, MaxStrengthElo);
    // The clamp keeps elo above the first anchor and no higher than the last, so the scan ends
    // inside the table and upper - 1 exists.
    const StrengthLevel* upper = std::begin(StrengthAnchors);
    while (upper->elo < elo) ++upper;
    if (upper->elo == elo) return *upper;
    const StrengthLevel& lower = *(upper - 1);
    const double t = double(elo - lower.elo) / double(upper->elo - lower.elo);
    auto between = [t](double a, double b) { return a + (b - a) * t; };
    StrengthLevel level;
    level.elo = elo;
    // Halfway between 3464 and 6000 nodes, at Elo 1516, this gives 4559 rather than the linear
    // 4732.
    level.nodes = std::llround(std::exp(between(std::log(double(lower.nodes)), std::log(double(upper->nodes)))));
    level.lines = int32_t(std::lround(between(lower.lines, upper->lines)));
    level.weakness = int32_t(std::lround(between(lower.weakness, upper->weakness)));
    level.cap = int32_t(std::lround(between(lower.cap, upper->cap)));
    return level;
}

uint64_t StrengthRandom::next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

int chooseLine(const int32_t* scores, int count, const StrengthLevel& level, StrengthRandom& random) {
    int chosen = 0;
    int64_t chosenValue = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        const uint64_t draw = random.next();
        const int64_t loss = int64_t(scores[0]) - scores[i];
        if (i > 0 && (loss > level.cap || scores[0] >= MateBound)) continue;
        // Exponential, mean `weakness`: mostly small errors, now and then a
        // larger one, which only the cap bounds.
        const double uniform = (double(draw >> 11) + 0.5) * 0x1.0p-53;
        // The added half keeps uniform above zero and the logarithm finite; uniform 0.5 with
        // weakness 55 gives a bonus of 38.
        const int64_t value = -loss + std::llround(-std::log(uniform) * level.weakness);
        if (value > chosenValue) {
            chosen = i;
            chosenValue = value;
        }
    }
    return chosen;
}

#include "search/TimeManager.h"

#include <algorithm>
#include <limits>

namespace {

using Wide = __int128;

constexpr int DefaultMaxDepth = 80;

// Sudden death: the allowance divides the remaining time by a band's base
// plus a phase term, so that the opening is given less than the endgame.
struct TimeBand {
    int64_t from;
    int64_t below;
    int base;
};
constexpr TimeBand timeBands[] = {
    {180000, 900000, 25}, {60000, 180000, 23}, {10000, 30000, 21},
    {5000, 10000, 19},    {1000, 5000, 17},    {0, 1000, 15},
};
constexpr int OutOfBandDivisor = 30;

// Shares of the remaining time that may be spent on this move, in percent.
constexpr int LastMoveShare = 80;
constexpr int ControlShare = 90;
constexpr int SuddenDeathShare = 95;

// A fixed move time loses the overhead, but keeps at least this share.
constexpr int MinMoveTimePercent = 50;

// Re-budgeting: each best-move change of this iteration buys 15 % of a fresh
// clock share, of the iteration before 5 %, at most 90 % in all.
constexpr int ChangeNowPercent = 15;
constexpr int ChangeBeforePercent = 5;
constexpr int MaxExtensionPercent = 90;

int64_t saturate(Wide x) {
    constexpr Wide low = std::numeric_limits<int64_t>::min();
    constexpr Wide high = std::numeric_limits<int64_t>::max();
    return int64_t(std::clamp(x, low, high));
}

int divisorFor(Wide remaining, int phase) {
    for (const TimeBand& band : timeBands)
        if (remaining >= band.from && remaining < band.below) return (32 - phase) / 2 + band.base;
    return OutOfBandDivisor;
}

int sharePercent(const ClockInputs& clock) {
    if (clock.movesToGo == 1) return LastMoveShare;
    return clock.movesToGo > 0 ? ControlShare : SuddenDeathShare;
}

// The most this move may take of the time left after `elapsed`.
Wide allowance(const ClockInputs& clock, int64_t elapsed) {
    return (Wide(clock.remaining) - elapsed - clock.overhead) * sharePercent(clock) / 100;
}

// The part of a budget taken from the clock: a share of the time left after
// the overhead and, in sudden death with an increment, above the reserve.
Wide clockShare(const ClockInputs& clock, int64_t elapsed) {
    const Wide left = Wide(clock.remaining) - elapsed - clock.overhead;
    if (clock.movesToGo == 1) return left * LastMoveShare / 100;
    if (clock.movesToGo > 0) return left * ControlShare / 100 / (Wide(clock.movesToGo) + clock.rules.spareControlMoves);
    const Wide shared =
        clock.increment > 0 ? std::max<Wide>(left - Wide(clock.increment) * clock.rules.reserveIncrements, 0) : left;
    return shared * sharePercent(clock) / 100 / divisorFor(Wide(clock.remaining) - elapsed, clock.phase);
}

Wide wideBudget(const ClockInputs& clock, int64_t elapsed) {
    if (clock.searchMode == ModeMoveTime)
        return std::max(Wide(clock.moveTime) - clock.overhead, Wide(clock.moveTime) * MinMoveTimePercent / 100);
    return std::min(clockShare(clock, elapsed) + clock.increment, allowance(clock, elapsed));
}

}  // namespace

int64_t timeBudgetFor(const ClockInputs& clock, int64_t elapsed) { return saturate(wideBudget(clock, elapsed)); }

std::optional<int64_t> extendedTimeBudget(const ClockInputs& clock, int64_t elapsed, int64_t currentBudget,
                                          int changesNow, int changesBefore) {
    // Close to a time control there is nothing to spare.
    if (clock.movesToGo == 1 || clock.movesToGo == 2) return std::nullopt;
    // A search that has already run this long against the clock left is not
    // given more.
    if (Wide(clock.remaining / 30) * 100 < elapsed) return std::nullopt;

    Wide percent = std::min<Wide>(Wide(changesNow) * ChangeNowPercent + Wide(changesBefore) * ChangeBeforePercent,
                                  MaxExtensionPercent);
    // Only the share of the clock grows, not the increment: a search living
    // on its increment has nothing to grow into.
    const Wide fresh = std::max<Wide>(clockShare(clock, elapsed), 0);
    const Wide limit = std::min(allowance(clock, 0), wideBudget(clock, 0) * clock.rules.maxGrowthPercent / 100);
    const Wide grown = std::min(Wide(currentBudget) + fresh * percent / 100, limit);
    return saturate(std::max(grown, Wide(currentBudget)));
}

SearchControl searchControlFor(const ClockInputs& clock, std::optional<int> depthLimit, bool ponder) {
    SearchControl control;
    control.noTimeLimit = ponder;
    control.maxDepth = depthLimit.value_or(DefaultMaxDepth);
    switch (clock.searchMode) {
        case ModeDepth:
            control.fixedDepth = true;
            break;
        case ModeClock:
        case ModeMoveTime:
            control.timeBudget = timeBudgetFor(clock, 0);
            break;
        case ModeNoTimeLimit:
            control.noTimeLimit = true;
            break;
        default:
            break;
    }
    return control;
}

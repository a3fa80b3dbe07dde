#pragma once
// Time allowance for one move: the budget from the clock, its re-budgeting
// while the best move keeps changing, and the switch from pondering to a
// timed search. Pure functions of the limits; the Engine keeps the results.
//
// All times are milliseconds. Clock values come straight from the interface
// and may be any 64-bit number; the arithmetic is done wide and the results
// saturate to the 64-bit range.

#include <cstdint>
#include <optional>

enum SearchMode : int {
    ModeClock = 0,
    ModeDepth = 1,
    ModeMoveTime = 3,
    ModeNoTimeLimit = 5,  // infinite, ponder without a clock, or a node limit alone
    ModeNone = 7,         // no limit recognised
};

// The rules of the budget that games decide, beside the fixed shares of the
// clock: the tuning build's options set them, the Engine holds them.
struct ClockRules {
    // With an increment the engine keeps this many increments on its clock:
    // the budget shares out only the time above them, so that late in a game
    // it plays on the increment rather than on the last few hundred ms.
    int reserveIncrements = 5;
    // Before a time control the clock is shared out over this many moves more
    // than are left, so that the control is reached with a few per cent of
    // the period in hand (about 3 / 42 of it over 40 moves) rather than with
    // nothing; the control's last move may then take its 80 %.
    int spareControlMoves = 2;
    // However often it grows, a budget stays within this share of the
    // move's first, in percent.
    int maxGrowthPercent = 200;
};

// What the budget is made from, already resolved for the side to move.
struct ClockInputs {
    int searchMode;
    int64_t moveTime;
    int64_t remaining;  // the side to move's wtime or btime
    int64_t increment;  // the side to move's winc or binc
    int movesToGo;      // 0 when not given
    int phase;          // 0..32, the root Board's game phase
    int64_t overhead = 0;  // Move Overhead: what the interface's clock loses per move outside the search
    ClockRules rules{};
};

// The budget with `elapsed` ms of the remaining time already spent. It never
// exceeds the share of the clock that this move may take (95 %, 90 % with a
// moves-to-go control, 80 % for the control's last move), counted after the
// overhead; with an increment, a reserve of a few increments is kept out of
// the time that is shared out.
int64_t timeBudgetFor(const ClockInputs& clock, int64_t elapsed);

// After an iteration: the grown budget when the search should be
// re-budgeted, none when the budget (and deadline) stay as they are. The
// budget grows from where it stands by a share of a fresh budget, the share
// set by `changesNow` and `changesBefore`, the best-move changes of this
// iteration and the one before it; it stays within the move's share of the
// clock at the start of the search.
std::optional<int64_t> extendedTimeBudget(const ClockInputs& clock, int64_t elapsed, int64_t currentBudget,
                                          int changesNow, int changesBefore);


// The main search thread's limits for one search.
struct SearchControl {
    bool fixedDepth = false;
    bool noTimeLimit = false;
    int maxDepth = 80;
    int64_t timeBudget = 0;
};

// The limits of a new search from its go command alone: nothing carries over
// from an earlier search, so a go without any recognised limit gets a zero
// budget and answers with its first iteration. A depth named on the go line
// bounds the iterations of every kind of search.
SearchControl searchControlFor(const ClockInputs& clock, std::optional<int> depthLimit, bool ponder);

#pragma once
// The strength limit (UCI_LimitStrength, UCI_Elo): a level is a node budget
// and a choice among the best few root lines, made by a seeded generator so
// that a game on one thread repeats. The levels measured in games are the
// anchors below; an Elo between two of them gets settings interpolated
// between theirs, so that strength follows the measured curve.

#include <cstdint>
#include <iterator>

// One level's settings. The search looks for `lines` best moves within a
// budget of `nodes`; the move played is the line that scores best after
// each line's value gains a random bonus, drawn from an exponential
// distribution of mean `weakness` centipawns, among the lines at most `cap`
// centipawns below the best.
struct StrengthLevel {
    int32_t elo;
    int64_t nodes;
    int32_t lines;
    int32_t weakness;
    int32_t cap;

    bool operator==(const StrengthLevel&) const = default;
};

// The measured levels, weakest first: each one's Elo is its rating fitted
// from games against the yardstick (tools/strength; the README gives the
// table). UCI_Elo ranges from 1320, the low end of the yardstick, which
// lies between the two weakest levels, to the strongest level.
inline constexpr StrengthLevel StrengthAnchors[] = {
    {1287, 2000, 4, 55, 250},
    {1427, 3464, 4, 47, 215},
    {1605, 6000, 4, 38, 180},
    {1983, 20000, 3, 22, 120},
    {2153, 50000, 3, 12, 80},
    {2443, 120000, 1, 0, 0},
};
inline constexpr int MinStrengthElo = 1320;
inline constexpr int MaxStrengthElo = StrengthAnchors[std::size(StrengthAnchors) - 1].elo;
inline constexpr int DefaultStrengthElo = 1800;
static_assert(StrengthAnchors[0].elo <= MinStrengthElo, "the weakest level bounds the range from below");

// The settings of an Elo, clamped into MinStrengthElo..MaxStrengthElo: the
// anchor's own at an anchor's Elo, in between the node budget interpolated
// on a log scale and the rest linearly.
StrengthLevel strengthLevel(int elo);

// The generator of the choice: splitmix64, reseeded at each new game.
struct StrengthRandom {
    static constexpr uint64_t Seed = 0x5eed0f57a1e5ULL;
    uint64_t state = Seed;

    void reseed() { state = Seed; }
    uint64_t next();
};

// Which of `count` lines to play, given their scores best first. One draw
// is taken per line, whatever is chosen. A winning mate in line 1 is always
// played, so that a won game is won.
int chooseLine(const int32_t* scores, int count, const StrengthLevel& level, StrengthRandom& random);

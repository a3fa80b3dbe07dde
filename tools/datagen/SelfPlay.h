#pragma once
// One self-play game of the engine against itself at a fixed number of nodes
// per move, and the training positions sampled from it.
//
// A game starts from a few random plies that a shallow search judges about
// level, ends by the rules or by adjudication, and yields about ten of its
// positions, each resolved to the quiet position at the end of its
// quiescence principal variation and labelled with the score the game's
// search gave the position it was drawn from. Everything a game does follows from the
// run's seed and the game's index, so a game plays out the same on any
// thread and in any run.

#include <cstdint>
#include <string>
#include <vector>

class Engine;

struct SelfPlaySettings {
    uint64_t seed = 1;
    int64_t nodesPerMove = 10000;
    // The random opening: its length in plies, and the shallow search that
    // keeps only level ones.
    int openingPliesMin = 8;
    int openingPliesMax = 12;
    int openingDepth = 6;
    int openingMaxScore = 70;
    int samplesPerGame = 10;
    // A win is adjudicated after this many plies in a row in which the
    // searches of both sides see one side ahead by winScore or more; a draw
    // after drawPlies plies within drawScore of zero, from drawFromPly on.
    int winScore = 1000;
    int winPlies = 4;
    int drawScore = 10;
    int drawPlies = 8;
    int drawFromPly = 80;
    // Longer games are called drawn.
    int maxPlies = 600;
};

// White's result: 2 a win, 1 a draw, 0 a loss.
enum GameResult : int { BlackWins = 0, Drawn = 1, WhiteWins = 2 };
// "1.0", "0.5" or "0.0".
const char* resultText(int result);

struct SampledPosition {
    std::string fen;
    uint64_t key;
    // White's view, in centipawns: the game's search of the position this
    // one was resolved from, never a mate score.
    int score;
};

struct GameRecord {
    int result = Drawn;
    int plies = 0;
    // In the order they were drawn; positions in check, mate scores and
    // repeats within the game already dropped.
    std::vector<SampledPosition> positions;
};

// A small generator of random numbers (splitmix64): the same sequence on
// every platform.
class SplitMix {
public:
    explicit SplitMix(uint64_t seed) : state(seed) {}
    uint64_t next();
    // Uniform in 0..n-1.
    uint64_t below(uint64_t n) { return next() % n; }

private:
    uint64_t state;
};

uint64_t gameSeed(uint64_t runSeed, uint64_t gameIndex);

// Plays game number `gameIndex` on an engine made for the calling thread
// (useCallingThread). The engine's table and caches are cleared first.
GameRecord playGame(Engine& engine, const SelfPlaySettings& settings, uint64_t gameIndex);

// varlento-datagen: training positions from self-play, on many threads.
//
//   varlento-datagen --output FILE [--threads N] [--seed S] [--nodes N]
//                    [--games N] [--positions N] [--samples N] [--hash MB]
//                    [--parameters FILE] [--progress SECONDS]
//
// Writes "FEN ; result ; score" lines, both White's: the result 1.0, 0.5 or
// 0.0, the score the game's search in centipawns. Run it again with the same
// output and settings to go on where it stopped; an interrupt (Ctrl-C) or
// SIGTERM lets the games in progress end, writes what is complete and exits.

#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datagen/Generator.h"
#include "main/Engine.h"
#include "search/SearchTables.h"
#include "uci/Report.h"

namespace {

// Written by the signal handler at any moment while the run reads it, hence an atomic. Nothing
// here clears it, so a second signal changes nothing.
std::atomic<bool> stopRequested{false};
void requestStop(int) { stopRequested.store(true); }

const char* const UsageText =
    "usage: varlento-datagen --output FILE [--threads N] [--seed S] [--nodes N] [--games N]\n"
    "                        [--positions N] [--samples N] [--hash MB] [--parameters FILE]\n"
    "                        [--progress SECONDS]\n";

const char* const HelpText =
    "Plays the engine against itself and writes training positions, one \"FEN ; result ; score\"\n"
    "line each (White's result and search score). Run the same command again to go on.\n"
    "\n"
    "  --output FILE       the positions; FILE.state beside it records the run (required)\n"
    "  --threads N         games played at once (default: online processors)\n"
    "  --seed S            the run's seed (1)\n"
    "  --nodes N           nodes searched per move (10000)\n"
    "  --games N           stop once the output holds this many games\n"
    "  --positions N       stop once the output holds this many positions\n"
    "  --samples N         positions drawn from each game (10)\n"
    "  --hash MB           each engine's table (16)\n"
    "  --parameters FILE   evaluation parameters to play with\n"
    "  --progress SECONDS  seconds between progress lines on standard error, 0 for none (10)\n"
    "  --help              this text\n";

void usage() { std::fputs(UsageText, stderr); }

// Takes only a whole decimal number within lo..hi and leaves `value` alone otherwise. "12x" fails
// because parsing stops at the x, and an empty text fails because parsing never moves.
bool number(const char* text, int64_t lo, int64_t hi, int64_t& value) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

}  // namespace

// Exit status: 0 for a finished run or --help, 2 for a bad command line, 1 when the parameters or
// the run itself fail.
int main(int argc, char** argv) {
    GeneratorSettings settings;
    settings.threads = std::max(1, get_nprocs());
    std::string parametersPath;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Tested before the check for a value, since this is the one flag that takes none.
        if (flag == "--help") {
            std::fputs(UsageText, stdout);
            std::fputs("\n", stdout);
            std::fputs(HelpText, stdout);
            return 0;
        }
        // A flag in last place has no value. Without this test the read below would pick up the
        // null pointer that ends argv.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const char* value = argv[++i];
        int64_t v = 0;
        // Stays true for the two text options, which take whatever follows. A number out of range
        // makes its condition false, so the chain runs on to the last else: "--threads 0" matches
        // no later flag and ends as a bad option.
        bool ok = true;
        if (flag == "--output") settings.outputPath = value;
        else if (flag == "--parameters") parametersPath = value;
        else if (flag == "--threads" && (ok = number(value, 1, 1024, v))) settings.threads = int(v);
        else if (flag == "--seed" && (ok = number(value, 0, INT64_MAX, v))) settings.play.seed = uint64_t(v);
        else if (flag == "--nodes" && (ok = number(value, 1, INT64_MAX, v))) settings.play.nodesPerMove = v;
        else if (flag == "--games" && (ok = number(value, 0, INT64_MAX, v))) settings.targetGames = v;
        else if (flag == "--positions" && (ok = number(value, 0, INT64_MAX, v))) settings.targetPositions = v;
        else if (flag == "--samples" && (ok = number(value, 1, 1000, v))) settings.play.samplesPerGame = int(v);
        else if (flag == "--hash" && (ok = number(value, 1, 4096, v))) settings.tableMb = uint64_t(v);
        else if (flag == "--progress" && (ok = number(value, 0, 86400, v))) settings.progressSeconds = int(v);
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "varlento-datagen: bad option %s %s\n", flag.c_str(), value);
            usage();
            return 2;
        }
    }
    // Checked after the loop, so the flags may come in any order. An empty path counts as none
    // given.
    if (settings.outputPath.empty()) {
        usage();
        return 2;
    }

    initBoardTables();
    initSearchTables();
    // A failed load ends the program before a game is played, so no positions are written with
    // parameters other than those asked for.
    if (!parametersPath.empty() && !loadAndReportParameters(parametersPath)) return 1;

    // Until here Ctrl-C ends the program at once; from here on it only sets the flag, and the
    // program goes on until runGenerator returns.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    GeneratorTotals totals;
    std::string error;
    if (!runGenerator(settings, stopRequested, totals, error)) {
        std::fprintf(stderr, "varlento-datagen: %s\n", error.c_str());
        return 1;
    }
    // The casts make the arguments match %lld, because a 64-bit integer type need not be long long
    // on every platform.
    std::fprintf(stderr, "varlento-datagen: %s holds %lld games, %lld positions\n", settings.outputPath.c_str(),
                 (long long)totals.games, (long long)totals.positions);
    return 0;
}

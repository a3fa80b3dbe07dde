// The self-play generator: a run is reproducible from its seed whatever the
// number of threads, goes on where it stopped, and writes only quiet, legal
// positions with a result. The suite plays games on several threads, hence
// its name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../TestInit.h"
#include "board/Board.h"
#include "datagen/Generator.h"
#include "search/SearchTables.h"

namespace {

namespace fs = std::filesystem;

// Every test starts from an empty folder of its own, named after the process id so that test
// processes running at the same time do not write over each other.
class GeneratorThreads : public ::testing::Test {
protected:
    void SetUp() override {
        initEngineTables();
        initSearchTables();
        folder = fs::temp_directory_path() / ("varlento-datagen-" + std::to_string(getpid()));
        // A folder left by a crashed run whose process id came round again would hold old output,
        // and the generator would resume it or refuse it.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A few short games: few nodes per move and a shallow opening search.
    GeneratorSettings tiny(const std::string& name, int threads, int64_t games) const {
        // The same name gives the same path, so tests call this again just to get outputPath. Two
        // runs with one name would share output and resume.
        GeneratorSettings s;
        s.outputPath = (folder / name).string();
        s.threads = threads;
        s.targetGames = games;
        s.tableMb = 1;
        s.progressSeconds = 0;
        s.play.seed = 7;
        s.play.nodesPerMove = 300;
        s.play.openingDepth = 3;
        return s;
    }

    // A failed run is reported but does not stop the test, so the totals that come back may be
    // incomplete.
    static GeneratorTotals run(const GeneratorSettings& s) {
        std::atomic<bool> stop{false};
        GeneratorTotals totals;
        std::string error;
        EXPECT_TRUE(runGenerator(s, stop, totals, error)) << error;
        return totals;
    }

    // A file that cannot be opened reads as an empty string, so two missing files compare equal.
    // The checks in run() are what catch that.
    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

TEST_F(GeneratorThreads, SameSeedSameOutputOnAnyThreadCount) {
    const GeneratorTotals one = run(tiny("one.txt", 1, 6));
    const GeneratorTotals three = run(tiny("three.txt", 3, 6));
    EXPECT_EQ(one.games, 6);
    EXPECT_EQ(three.games, 6);
    EXPECT_EQ(one.positions, three.positions);
    EXPECT_EQ(contents(tiny("one.txt", 1, 6).outputPath), contents(tiny("three.txt", 3, 6).outputPath));

    // Another seed must change the text; otherwise the equality above would also hold for a
    // generator that ignores its seed.
    GeneratorSettings other = tiny("other.txt", 2, 6);
    other.play.seed = 8;
    run(other);
    EXPECT_NE(contents(other.outputPath), contents(tiny("one.txt", 1, 6).outputPath));
}

TEST_F(GeneratorThreads, EveryLineIsAQuietLegalPositionWithAResult) {
    const GeneratorSettings s = tiny("lines.txt", 2, 6);
    const GeneratorTotals totals = run(s);
    std::ifstream in(s.outputPath);
    std::string line, why;
    std::set<uint64_t> keys;
    std::set<std::string> results;
    int64_t lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        const size_t separator = line.find(" ; ");
        ASSERT_NE(separator, std::string::npos) << line;
        const std::string result = line.substr(separator + 3);
        ASSERT_TRUE(result == "1.0" || result == "0.5" || result == "0.0") << line;
        results.insert(result);
        Board board;
        ASSERT_TRUE(board.setFromFen(line.substr(0, separator), why)) << line << ": " << why;
        EXPECT_EQ(board.toFen(), line.substr(0, separator));
        EXPECT_FALSE(board.updateInCheck(board.sideToMove)) << line;
        // The set spans the whole file, so a position may not recur even in a different game.
        EXPECT_TRUE(keys.insert(board.key).second) << "repeated: " << line;
    }
    EXPECT_EQ(lines, totals.positions);
    // About ten positions a game.
    EXPECT_GE(lines, 6 * 5);
    EXPECT_LE(lines, 6 * 10);
}

TEST_F(GeneratorThreads, ResumesWhereTheStateSaysAndCutsWhatCameAfter) {
    const GeneratorSettings whole = tiny("whole.txt", 2, 5);
    run(whole);

    GeneratorSettings parts = tiny("parts.txt", 2, 2);
    run(parts);
    // A run killed after writing lines that its state does not count yet
    std::ofstream(parts.outputPath, std::ios::app) << "8/8/8/8/8/8/8/K1k5 w - - 0 1 ; 0.5\n";
    // The temporary stream closed at the end of its statement, so the stray line is on disk before
    // this run starts. The target counts the two earlier games too: 5 means three more.
    parts.targetGames = 5;
    const GeneratorTotals totals = run(parts);
    EXPECT_EQ(totals.games, 5);
    EXPECT_EQ(contents(parts.outputPath), contents(whole.outputPath));
}

TEST_F(GeneratorThreads, RefusesAnOutputItCannotResume) {
    std::atomic<bool> stop{false};
    GeneratorTotals totals;
    std::string error;

    const GeneratorSettings first = tiny("seeded.txt", 1, 1);
    run(first);
    // Same output path, different seed. The target rises from 1 to 2 so that there is still a game
    // to play, and the error has to name the seed of the first run, 7.
    GeneratorSettings reseeded = first;
    reseeded.play.seed = 9;
    reseeded.targetGames = 2;
    EXPECT_FALSE(runGenerator(reseeded, stop, totals, error));
    EXPECT_NE(error.find("seed 7"), std::string::npos) << error;

    // This file was not written by the generator. The refusal must also leave its contents
    // untouched.
    const GeneratorSettings stranger = tiny("stranger.txt", 1, 1);
    std::ofstream(stranger.outputPath) << "somebody else's data\n";
    EXPECT_FALSE(runGenerator(stranger, stop, totals, error));
    EXPECT_EQ(contents(stranger.outputPath), "somebody else's data\n");
}

}  // namespace

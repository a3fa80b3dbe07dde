// The probes against Debian's fathom command, the interior nodes' rule, and
// the life of SyzygyPath: one path, another, none, a missing directory and
// empty entries, in any order.

#include "tb/Tablebases.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TablebaseTestSupport.h"
#include "tb/RootRanking.h"

namespace {

using namespace tb_test;

class Tablebases : public testing::Test {
protected:
    void SetUp() override { initEngineTables(); }
    void TearDown() override {
        setTablebasePath("<empty>");
        setProbeLimit(7);
        setProbeDepth(1);
        setFiftyMoveRule(true);
    }
};

// The DTZ the ranking gives the root: that of its best move.
int rootDtz(const TablebaseRoot& root) {
    int best = root.ranks[0];
    for (int i = 1; i < root.count; ++i) best = std::max(best, root.ranks[i]);
    switch (resultOfRank(best)) {
        case TbWin: return 2 * RootDtzBound - best;
        case TbCursedWin: return RootDtzBound - best;
        case TbBlessedLoss: return best + RootDtzBound;
        case TbLoss: return best + 2 * RootDtzBound;
        default: return 0;
    }
}

TablebaseRoot rankedRoot(Board& board) {
    Move legal[MaxMoves];
    const int n = board.generateLegal(legal);
    TablebaseRoot root;
    rankRootMoves(board, legal, n, root);
    return root;
}

// Every kind of position: either side to move, wins, draws and losses, en
// passant that changes the result, promotions, a fifty-move counter that
// turns a win cursed at the root (and one that does not quite).
TEST_F(Tablebases, ProbesAndRootRanksAgreeWithTheOracle) {
    REQUIRE_TABLES(fourMenDir());
    REQUIRE_ORACLE();
    ASSERT_EQ(setTablebasePath(fourMenDir()).found, 35);
    const char* const fens[] = {
        "8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1",      // KQvKR, won by a capture
        "8/8/8/8/8/2k5/8/K2QR3 b - - 0 1",      // Black to move, lost
        "8/8/8/4k3/8/8/8/K6R w - - 0 1",        // KRvK, DTZ 29
        "8/8/8/4k3/8/8/8/K6R w - - 71 1",       // still won within the rule
        "8/8/8/4k3/8/8/8/K6R w - - 72 1",       // cursed by the counter
        "8/8/8/8/k4Pp1/8/8/7K b - f3 0 1",      // en passant saves Black
        "8/8/8/8/k4Pp1/8/8/7K b - - 0 1",       // the same without it, lost
        "7k/8/8/3pP3/8/8/8/K7 w - d6 0 1",      // White may take en passant
        "8/4P3/8/8/8/k7/8/4K3 w - - 0 1",       // a promotion wins
        "8/8/8/8/8/1k6/1p6/3K4 w - - 0 1",      // KvKP
        "8/8/8/8/4k3/8/3n4/K1N5 b - - 0 1",     // KNvKN
        "1k6/8/1K6/8/8/8/8/6Q1 w - - 0 1",      // mate in one among the moves
        "8/8/8/8/8/2k5/2r5/K7 w - - 0 1",       // the lone king loses
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        Board board = boardFrom(fen);
        const OracleAnswer oracle = askOracle(fourMenDir(), fen);
        ASSERT_FALSE(oracle.wdl.empty()) << "the oracle gave no answer";
        if (board.fiftyCounter == 0) {
            EXPECT_EQ(wordOf(probeWdl(board)), oracle.wdl) << "WDL probe";
        }
        const TablebaseRoot root = rankedRoot(board);
        ASSERT_TRUE(root.inTables);
        EXPECT_TRUE(root.byDtz);
        EXPECT_EQ(wordOf(root.best), oracle.wdl) << "root ranking";
        // A lost root's own DTZ, which the oracle gives, may be held one ply
        // shorter than its longest move's count: the tables round some
        // distances to whole moves.
        const int slack = root.best == TbLoss || root.best == TbBlessedLoss ? 1 : 0;
        EXPECT_NEAR(rootDtz(root), oracle.dtz, slack) << "root DTZ";
    }
}

// A castling right keeps the tables out, root and interior alike.
TEST_F(Tablebases, CastlingRightsAreNeverProbed) {
    REQUIRE_TABLES(fourMenDir());
    setTablebasePath(fourMenDir());
    Board board = boardFrom("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    EXPECT_EQ(probeWdl(board), TbUnknown);
    EXPECT_FALSE(nodeMayProbe(board, 10));
    EXPECT_FALSE(rankedRoot(board).inTables);
    Board without = boardFrom("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    EXPECT_EQ(probeWdl(without), TbWin);
    EXPECT_TRUE(nodeMayProbe(without, 1));
}

// Men below the limit always; exactly at it only from SyzygyProbeDepth on;
// never above it, nor with a fifty-move counter running.
TEST_F(Tablebases, InteriorNodesProbeByMenDepthAndCounter) {
    REQUIRE_TABLES(fourMenDir());
    setTablebasePath(fourMenDir());
    struct Case {
        const char* fen;
        int limit, probeDepth, depth;
        bool probes;
    };
    const Case cases[] = {
        {"8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1", 7, 1, 1, true},   // four men, the largest table: at the limit
        {"8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1", 7, 1, 0, false},
        {"8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1", 7, 4, 3, false},
        {"8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1", 7, 4, 4, true},
        {"8/8/8/3k4/8/8/8/KQ6 w - - 0 1", 7, 4, 1, true},     // three men, below it
        {"8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1", 3, 1, 20, false}, // SyzygyProbeLimit 3
        {"8/8/8/3k4/8/8/8/KQ6 w - - 0 1", 3, 5, 4, false},
        {"8/8/8/3k4/8/8/8/KQ6 w - - 0 1", 3, 5, 5, true},
        {"8/8/8/3k4/8/8/8/KQ6 w - - 0 1", 0, 1, 20, false},   // SyzygyProbeLimit 0
        {"8/8/8/3k4/8/8/8/KQ6 w - - 1 1", 7, 1, 20, false},   // the counter runs
        {"8/8/8/3k4/8/8/2rp4/KQ6 w - - 0 1", 7, 1, 20, false}, // five men, beyond the tables
    };
    for (const Case& c : cases) {
        setProbeLimit(c.limit);
        setProbeDepth(c.probeDepth);
        EXPECT_EQ(nodeMayProbe(boardFrom(c.fen), c.depth), c.probes)
            << c.fen << " limit " << c.limit << " probe depth " << c.probeDepth << " depth " << c.depth;
    }
}

// A folder of some of the tables, linked to the full set's files.
std::string partialSet(const std::string& from, std::initializer_list<const char*> names) {
    const std::string dir = testing::TempDir() + "syzygy-part-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    for (const char* name : names)
        for (const char* ext : {".rtbw", ".rtbz"}) {
            const std::filesystem::path link = dir + "/" + name + ext;
            std::error_code ignored;
            std::filesystem::remove(link, ignored);
            std::filesystem::create_symlink(from + "/" + name + ext, link);
        }
    return dir;
}

// Path after path, each read afresh: what is found and probed is always
// the last path's, standard error stays empty, and no probe of an empty or
// missing path reaches the library.
TEST_F(Tablebases, PathsFollowEachOtherInAnyOrder) {
    REQUIRE_TABLES(fourMenDir());
    const std::string full = fourMenDir();
    const std::string part = partialSet(full, {"KQvK", "KRvK"});
    const Board kqkr = boardFrom("8/8/8/3k4/8/8/2r5/KQ6 w - - 0 1");
    const Board kqk = boardFrom("8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
    struct Step {
        std::string path;
        int found, largest, missing;
        TbResult kqkr, kqk;
    };
    const Step steps[] = {
        {full, 35, 4, 0, TbWin, TbWin},
        {part, 2, 3, 0, TbUnknown, TbWin},
        {"<empty>", 0, 0, 0, TbUnknown, TbUnknown},
        {full + ":", 35, 4, 0, TbWin, TbWin},
        {"", 0, 0, 0, TbUnknown, TbUnknown},
        {"/no/such/folder", 0, 0, 1, TbUnknown, TbUnknown},
        {"::" + part + "::/no/such/folder:", 2, 3, 1, TbUnknown, TbWin},
        {part + ":" + full, 35, 4, 0, TbWin, TbWin},
        {":", 0, 0, 0, TbUnknown, TbUnknown},
        {full, 35, 4, 0, TbWin, TbWin},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("SyzygyPath '" + s.path + "'");
        testing::internal::CaptureStderr();
        const TablebaseLoad load = setTablebasePath(s.path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(load.found, s.found);
        EXPECT_EQ(load.largest, s.largest);
        EXPECT_EQ(int(load.missing.size()), s.missing);
        EXPECT_EQ(tablebaseSettings.usableMen, s.largest);
        // The search asks only what nodeMayProbe admits
        auto asked = [](const Board& b) { return nodeMayProbe(b, 1) ? probeWdl(b) : TbUnknown; };
        EXPECT_EQ(asked(kqkr), s.kqkr);
        EXPECT_EQ(asked(kqk), s.kqk);
    }
    std::filesystem::remove_all(part);
}

TEST(TablebasePath, EntriesLeaveOutTheEmptyOnes) {
    using Entries = std::vector<std::string>;
    EXPECT_EQ(pathEntries(""), Entries{});
    EXPECT_EQ(pathEntries("<empty>"), Entries{});
    EXPECT_EQ(pathEntries(":::"), Entries{});
    EXPECT_EQ(pathEntries("/a"), Entries{"/a"});
    EXPECT_EQ(pathEntries("/a:"), Entries{"/a"});
    EXPECT_EQ(pathEntries("::/a::b c:"), (Entries{"/a", "b c"}));
}

}  // namespace

#pragma once
// The tables the tablebase tests read and the oracle they are checked
// against. The four-man tables come from VARLENTO_SYZYGY_DIR when it is set,
// else from the folder CMake names (../shared/syzygy beside the sources);
// the five-man set, for the cases four men cannot show, only from
// VARLENTO_SYZYGY5_DIR. A test without its tables, or without Debian's
// fathom command for the oracle, is skipped and says why.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../BoardHelpers.h"
#include "../TestInit.h"
#include "board/Board.h"
#include "tb/Fathom.h"
#include "tb/Tablebases.h"

namespace tb_test {

using test_boards::boardFrom;

inline std::string fromEnvironment(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

inline std::string fourMenDir() { return fromEnvironment("VARLENTO_SYZYGY_DIR", VARLENTO_SYZYGY_TEST_DIR); }
inline std::string fiveMenDir() { return fromEnvironment("VARLENTO_SYZYGY5_DIR", ""); }
constexpr const char* FathomCommand = "/usr/games/fathom";

inline bool exists(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

// Skips the calling test, saying why, unless the engine probes and the
// folder holds tables (a KQvK file stands for the rest).
#define REQUIRE_TABLES(dir)                                                                                   \
    do {                                                                                                      \
        if (!fathom::available()) GTEST_SKIP() << "SKIPPED LOUDLY: built without the Fathom library";          \
        if (!tb_test::exists(std::string(dir) + "/KQvK.rtbw"))                                                \
            GTEST_SKIP() << "SKIPPED LOUDLY: no tables at '" << (dir)                                         \
                         << "' (set VARLENTO_SYZYGY_DIR, or VARLENTO_SYZYGY5_DIR for five men)";              \
    } while (0)

#define REQUIRE_ORACLE()                                                                                      \
    do {                                                                                                      \
        if (!tb_test::exists(tb_test::FathomCommand))                                                         \
            GTEST_SKIP() << "SKIPPED LOUDLY: no " << tb_test::FathomCommand << " (Debian: fathom)";            \
    } while (0)

// What the oracle says of a position, for the side to move: its WDL word
// ("Win", "CursedWin", "Draw", "BlessedLoss", "Loss") and DTZ, with the
// fifty-move counter of the FEN.
struct OracleAnswer {
    std::string wdl;
    int dtz = -1;
};

inline OracleAnswer askOracle(const std::string& dir, const std::string& fen) {
    const std::string command = std::string(FathomCommand) + " --path='" + dir + "' '" + fen + "' 2>/dev/null";
    OracleAnswer answer;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return answer;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        auto field = [&](const std::string& tag) {
            const std::string head = "[" + tag + " \"";
            if (text.rfind(head, 0) != 0) return std::string();
            return text.substr(head.size(), text.find('"', head.size()) - head.size());
        };
        if (const std::string wdl = field("WDL"); !wdl.empty()) answer.wdl = wdl;
        if (const std::string dtz = field("DTZ"); !dtz.empty()) answer.dtz = std::atoi(dtz.c_str());
    }
    pclose(pipe);
    return answer;
}

inline const char* wordOf(TbResult r) {
    switch (r) {
        case TbWin: return "Win";
        case TbCursedWin: return "CursedWin";
        case TbDraw: return "Draw";
        case TbBlessedLoss: return "BlessedLoss";
        case TbLoss: return "Loss";
        default: return "none";
    }
}

}  // namespace tb_test

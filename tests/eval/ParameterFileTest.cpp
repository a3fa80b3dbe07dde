/*
 * Loads evaluation parameters from text files and checks what the loader prints and what the score
 * tables hold afterwards. The tables are globals shared by the whole process, so the fixture puts
 * the defaults back before and after each test, and loops over several files reset in between
 * where an earlier load could show. Text is written to a temporary file, the loader reads it by
 * path, and its captured output is compared together with the tables, often by a snapshot of every
 * slot. Many tests put a few lines ahead of the shipped text: the first occurrence of a name
 * counts, and the shipped entries supply the rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "EvalTestSupport.h"
#include "board/PieceSquareTable.h"
#include "eval/ParameterFile.h"
#include "eval/Parameters.h"
#include "uci/Report.h"

namespace {

// Every loadable entry, middlegame and endgame, in slot order.
std::vector<Score> snapshot() {
    // The position of a score in this list matters to callers: one test changes a single index and
    // expects the others to be equal.
    std::vector<Score> all;
    for (const ParameterSlot& slot : parameterSlots) {
        const int n = slot.entryCount();
        all.insert(all.end(), slot.entries, slot.entries + n);
        // A mirrored row, where the slot has one, follows straight after its own row, so a load
        // that updates just one of the two makes snapshots differ.
        if (slot.mirroredRow) all.insert(all.end(), slot.mirroredRow, slot.mirroredRow + n);
    }
    return all;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the very end adds no empty line, so "a\nb\n" gives two lines and line counts
    // can be compared exactly. A carriage return would stay in the line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ParameterFile : public ::testing::Test {
protected:
    void SetUp() override {
        initEngineTables();
        resetParametersToDefaults();
    }
    void TearDown() override {
        // The globals outlive the fixture, so without this a later test in the same process would
        // start from the last values loaded here.
        resetParametersToDefaults();
        for (const auto& path : written) std::filesystem::remove(path);
    }

    // A temporary file holding `content`.
    std::string write(const std::string& content) {
        // The process id keeps test processes running side by side apart, and the count of files
        // written so far keeps files within one test apart.
        const auto path = std::filesystem::temp_directory_path() /
                          ("varlento_params_" + std::to_string(::getpid()) + "_" + std::to_string(written.size()) + ".txt");
        // The unnamed stream closes at the end of this statement, so the content is on disk before
        // a loader opens the path. Binary mode keeps line ends exactly as given, which the CR LF
        // copies rely on.
        std::ofstream(path, std::ios::binary) << content;
        written.push_back(path);
        return path.string();
    }
    // Loads the file at `path`; returns what the loader printed.
    static std::string loadFile(const std::string& path, bool expectLoaded) {
        // Capturing must be ended by GetCapturedStdout before another capture starts. EXPECT_EQ
        // does not return on failure, so that call is reached even when the result is wrong.
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadAndReportParameters(path), expectLoaded) << path;
        return testing::internal::GetCapturedStdout();
    }
    // Loads `content` from a temporary file; returns what the loader printed.
    std::string load(const std::string& content) {
        // The loader's result is dropped, because this helper serves accepted and refused content
        // alike; callers judge by the text returned.
        testing::internal::CaptureStdout();
        loadAndReportParameters(write(content));
        return testing::internal::GetCapturedStdout();
    }
    // The shipped file with `override` placed first, so its names are found there.
    std::string loadOverShipped(const std::string& override) { return load(override + "\n" + readWhole(shippedPath)); }

    // Files to delete in TearDown. Its size also numbers the next file, so removing an entry
    // during a test could make two files share a name.
    std::vector<std::filesystem::path> written;
};

TEST_F(ParameterFile, ShippedFileHoldsTheDefaultsAndLoadsSilently) {
    // SetUp has just restored the defaults, so an equal snapshot after loading means the shipped
    // numbers match the built-in ones.
    const std::vector<Score> before = snapshot();
    testing::internal::CaptureStdout();
    loadAndReportParameters(shippedPath);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info Loaded parameters.\n");
    EXPECT_EQ(snapshot(), before);
}

// Both shipped files, with their own line ends or with CR LF: every entry
// holds the numbers the file writes after its name, read here token by token.
TEST_F(ParameterFile, ShippedFilesLoadSilentlyAsWritten) {
    for (const std::string& path : {shippedPath, tunedPath}) {
        const std::string text = readWhole(path);
        // A blank is added after each line here, while the loader joins lines with nothing
        // between. A file whose line break ran two numbers together would therefore give different
        // values in the two readings and fail.
        std::string joined;
        for (const std::string& line : linesOf(text))
            if (line.find('#') == std::string::npos) joined += line + " ";
        std::map<std::string, std::vector<int>> fileValues;
        std::istringstream tokens(joined);
        std::vector<int>* list = nullptr;
        // `previous` is the token before the current one, which at "=" is the name. For
        // "TEMPO_BONUS = 10 10 ;" the list is opened at "=", takes 10 and 10, and is closed at
        // ";", so the next name is never passed to stoi.
        for (std::string token, previous; tokens >> token; previous = token) {
            if (token == "=") {
                list = &fileValues[previous];
            } else if (token == ";") {
                list = nullptr;
            } else if (list) {
                list->push_back(std::stoi(token));
            }
        }
        // Checked before the lookups below, since operator[] would quietly add an empty list for a
        // name the file lacks.
        ASSERT_EQ(fileValues.size(), parameterNames.size()) << path;

        std::string crlf;
        for (const std::string& line : linesOf(text)) crlf += line + "\r\n";
        for (const std::string& copy : {path, write(crlf)}) {
            // Without this the second copy could pass on values left by the first.
            resetParametersToDefaults();
            EXPECT_EQ(loadFile(copy, true), "info Loaded parameters.\n") << path;
            for (const ParameterSlot& slot : parameterSlots) {
                const std::string name(slot.name);
                // A scalar has one name followed by its middlegame and endgame numbers. Other
                // slots have two lists, one under each suffix, and entry i pairs the i-th number
                // of both.
                const std::vector<int>& mg = fileValues[slot.scalar ? name : name + "_MIDDLEGAME"];
                const std::vector<int>& eg = slot.scalar ? mg : fileValues[name + "_ENDGAME"];
                ASSERT_EQ(mg.size(), size_t(slot.count)) << name;
                ASSERT_EQ(eg.size(), size_t(slot.count)) << name;
                for (int i = 0; i < slot.entryCount(); ++i) {
                    const Score expected = slot.scalar ? makeScore(mg[0], mg[1]) : makeScore(mg[i], eg[i]);
                    EXPECT_EQ(slot.entries[i], expected) << path << " " << name << " " << i;
                    if (slot.mirroredRow) {
                        // The mirrored row runs backwards: with a count of 8, entry 0 is also
                        // stored at 7 and entry 2 at 5.
                        EXPECT_EQ(slot.mirroredRow[slot.count - 1 - i], expected) << name << " " << i;
                    }
                }
            }
        }
    }
}

TEST_F(ParameterFile, ValueTextRules) {
    struct Case {
        const char* line;
        int mg, eg;
    } cases[] = {
        {"TEMPO_BONUS = 12 8 ;", 12, 8},
        {"TEMPO_BONUS     =    12      8    ;", 12, 8},   // blank runs collapse
        {"TEMPO_BONUS = 12 8;", 12, 10},                   // 8 is not followed by a blank
        {"TEMPO_BONUS 12 8 ;", 12, 8},                     // no '=' at all
        {"TEMPO_BONUS = +5 -007 ;", 5, -7},
        {"TEMPO_BONUS = 12 8 9 10 ;", 12, 8},              // extra tokens ignored
        {"TEMPO_BONUS = -32768 32767 ;", -32768, 32767},   // the extremes fit
        {"TEMPO_BONUS = 32767 -32768 ;", 32767, -32768},
        {"TEMPO_BONUS = 12 8 ; TEMPO_BONUS = 1 1 ;", 12, 8},  // the first occurrence counts
    };
    for (const Case& c : cases) {
        // Needed because a value not read keeps what was there: the "12 8;" case expects the
        // default 10, but the case before it leaves 8.
        resetParametersToDefaults();
        loadOverShipped(c.line);
        // The halves are compared one at a time, so at the extremes a carry from one half into the
        // other would show.
        EXPECT_EQ(middlegameOf(TEMPO_BONUS), c.mg) << c.line;
        EXPECT_EQ(endgameOf(TEMPO_BONUS), c.eg) << c.line;
    }
}

TEST_F(ParameterFile, CommentLinesAreDroppedWhole) {
    for (const char* line : {"# TEMPO_BONUS = 99 99 ;", "TEMPO_BONUS = 99 99 ; # comment"}) {
        // The second line has a complete assignment before its '#', yet it is dropped too, and the
        // shipped 10 10 further down is what gets read.
        EXPECT_EQ(loadOverShipped(line), "info Loaded parameters.\n") << line;
        EXPECT_EQ(TEMPO_BONUS, makeScore(10, 10)) << line;
    }
}

TEST_F(ParameterFile, LinesJoinWithNothingBetween) {
    // The first break turns "8\n16" into the single token 816, which leaves eight numbers for nine
    // entries: -32 -16 0 816 24 32 40 48. Those after the break land one index early, so entry 4
    // gets 24 instead of entry 5.
    const std::string out = loadOverShipped(
        "KNIGHT_MOBILITY_MIDDLEGAME = -32 -16 0 8\n16 24 32 40 48 ;\n"
        "KNIGHT_MOBILITY_ENDGAME = -16 -8 0 4 8\n 12 16 20 24 ;");
    EXPECT_EQ(middlegameOf(KNIGHT_MOBILITY[3]), 816);
    EXPECT_EQ(middlegameOf(KNIGHT_MOBILITY[4]), 24);
    EXPECT_EQ(middlegameOf(KNIGHT_MOBILITY[7]), 48);
    EXPECT_EQ(middlegameOf(KNIGHT_MOBILITY[8]), 48);  // only eight values given: kept
    const int endgame[9] = {-16, -8, 0, 4, 8, 12, 16, 20, 24};  // the break after 8 has a blank
    for (int i = 0; i < 9; ++i) EXPECT_EQ(endgameOf(KNIGHT_MOBILITY[i]), endgame[i]) << i;
    EXPECT_NE(out.find("KNIGHT_MOBILITY_MIDDLEGAME (8 of 9 values)"), std::string::npos) << out;
}

TEST_F(ParameterFile, NamesMatchOnlyAsWholeWords) {
    // A shorter name after the longer one it is part of keeps its own values.
    loadOverShipped("INDIRECT_QUEEN_CHECK_BONUS = 7 9 ; QUEEN_CHECK_BONUS = 1 2 ;\n"
                    "INDIRECT_ROOK_CHECK_BONUS = 3 4 ; ROOK_CHECK_BONUS = 5 6 ;");
    // The longer names end in the shorter ones, so a plain substring search for QUEEN_CHECK_BONUS
    // would stop inside the first name and read 7 9 instead of 1 2.
    EXPECT_EQ(INDIRECT_QUEEN_CHECK_BONUS, makeScore(7, 9));
    EXPECT_EQ(QUEEN_CHECK_BONUS, makeScore(1, 2));
    EXPECT_EQ(INDIRECT_ROOK_CHECK_BONUS, makeScore(3, 4));
    EXPECT_EQ(ROOK_CHECK_BONUS, makeScore(5, 6));

    // Longer words around a name give it nothing: the shipped entry is found.
    resetParametersToDefaults();
    // A letter in front, or an underscore or digit behind, makes a different word. The silent load
    // shows that no name counted as missing either.
    EXPECT_EQ(loadOverShipped("XTEMPO_BONUS = 1 1 ; TEMPO_BONUS_2 = 2 2 ; TEMPO_BONUS9 = 3 3 ;"),
              "info Loaded parameters.\n");
    EXPECT_EQ(TEMPO_BONUS, makeScore(10, 10));

    // The shipped file with its QUEEN_CHECK_BONUS line moved to the end, or
    // dropped: the evaluation stays that of the shipped file, and the
    // dropped name is reported missing.
    const Board queenChecks = boardFrom("6k1/5pp1/8/6NQ/8/8/8/6K1 w - - 0 1");
    Evaluator evaluator;
    const int shipped = evaluator.evaluate(queenChecks, -MATE, MATE);
    // The prefix test is anchored at the start of the line, so the INDIRECT_QUEEN_CHECK_BONUS line
    // goes to `without` and stays ahead of the moved one.
    std::string without, line;
    for (const std::string& l : linesOf(readWhole(shippedPath)))
        (l.rfind("QUEEN_CHECK_BONUS =", 0) == 0 ? line : without) += l + "\n";
    // If the shipped line were ever written differently, both variants below would be the same
    // text and the moved case would check nothing.
    ASSERT_FALSE(line.empty());
    for (const std::string& file : {without + line, without}) {
        resetParametersToDefaults();
        const std::string out = load(file);
        EXPECT_EQ(out.find("QUEEN_CHECK_BONUS (missing)") != std::string::npos, file == without) << out;
        // With the line dropped, the bonus keeps the default just restored, which equals the
        // shipped number. Values taken from the INDIRECT name instead could change this score.
        EXPECT_EQ(evaluator.evaluate(queenChecks, -MATE, MATE), shipped);
    }
}

TEST_F(ParameterFile, MirroredFamiliesWriteBothRows) {
    loadOverShipped(
        "PASSED_PAWN_BONUS_MIDDLEGAME = 1 2 3 4 5 6 7 8 ;\nPASSED_PAWN_BONUS_ENDGAME = 11 12 13 14 15 16 17 18 ;\n"
        "PAWN_WEIGHT_MIDDLEGAME = 1 0 0 0 0 0 0 0 ;\n"
        "KNIGHT_OUTPOST_BONUS_MIDDLEGAME = 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3 ;");
    for (int r = 0; r < 8; ++r) {
        // The file's list fills the White row as written and the Black row reversed: the pair 1
        // and 11 goes to White 0 and Black 7.
        EXPECT_EQ(PASSED_PAWN_BONUS[White][r], makeScore(r + 1, r + 11));
        EXPECT_EQ(PASSED_PAWN_BONUS[Black][7 - r], makeScore(r + 1, r + 11));
    }
    EXPECT_EQ(middlegameOf(PAWN_WEIGHT[White][0]), 1);
    EXPECT_EQ(middlegameOf(PAWN_WEIGHT[Black][7]), 1);  // the left-right mirror
    EXPECT_EQ(middlegameOf(PAWN_WEIGHT[Black][0]), 0);
    EXPECT_EQ(middlegameOf(KNIGHT_OUTPOST_BONUS[White][0]), 5);
    EXPECT_EQ(middlegameOf(KNIGHT_OUTPOST_BONUS[Black][63]), 5);
    // The list's last number, 3, belongs to White 63 and so to Black 0.
    EXPECT_EQ(middlegameOf(KNIGHT_OUTPOST_BONUS[Black][0]), 3);
    EXPECT_EQ(middlegameOf(KNIGHT_OUTPOST_BONUS[White][27]), 0);  // d4 set to 0 by the file
    EXPECT_EQ(endgameOf(KNIGHT_OUTPOST_BONUS[White][27]), 10);    // endgame list untouched
}

TEST_F(ParameterFile, IncompleteNamesKeepTheirOtherValuesAndAreNamedOnOneLine) {
    const std::vector<Score> before = snapshot();
    // Loaded without the shipped text behind it, so every name other than these two is missing.
    const std::vector<std::string> out = linesOf(load("TEMPO_BONUS = 12 ;\nSPACE_BONUS_ENDGAME = ;\n"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].rfind("info string ", 0), 0u) << out[0];
    for (const char* note : {"TEMPO_BONUS (1 of 2 values)", "SPACE_BONUS_ENDGAME (0 of 18 values)",
                             "KING_PST_ENDGAME (missing)", "DOUBLED_PAWN_PENALTY (missing)"})
        EXPECT_NE(out[0].find(note), std::string::npos) << note;
    EXPECT_EQ(out[1], "info Loaded parameters.");

    // A short list still applies the numbers it has: 12 replaces the middlegame half and the
    // endgame half keeps 10.
    EXPECT_EQ(TEMPO_BONUS, makeScore(12, 10));
    std::vector<Score> expected = before;
    // This index holds only while scalars come first in parameterSlots with one entry each; a
    // scalar inserted ahead of TEMPO_BONUS shifts it.
    expected[29] = makeScore(12, 10);  // TEMPO_BONUS is the thirtieth scalar
    EXPECT_EQ(snapshot(), expected);
}

// The start of every refusal that concerns the file's content or kind. A path that cannot be
// opened gets a different message.
constexpr const char* Refused = "info string Parameters file rejected, nothing changed: ";

TEST_F(ParameterFile, UnreadableOrOutOfRangeValueRejectsTheWholeFile) {
    // Taken once and with no reset in the loop, because no case may change anything; a value that
    // slipped through would fail the comparison below.
    const std::vector<Score> before = snapshot();
    // Puts the bad number in the 64th and last place of its list, so the check has to reach the
    // end.
    const std::string zeros63 = [] {
        std::string z;
        for (int i = 0; i < 63; ++i) z += "0 ";
        return z;
    }();
    // Range errors read "holds", text errors give the value's position counted from 1. -32768
    // passes beside 32767 in ValueTextRules but is refused here beside -1, so the two halves are
    // judged together. A number too long for an int is still a range error. A tab does not
    // separate values: it stays in the token and is shown as '?'. An overlong token is cut and
    // ends in dots.
    const std::pair<std::string, const char*> cases[] = {
        {"TEMPO_BONUS = 12 32768 ;", "TEMPO_BONUS holds 32768, which does not fit a score half"},
        {"TEMPO_BONUS = -32769 0 ;", "TEMPO_BONUS holds -32769"},
        {"TEMPO_BONUS = -32768 -1 ;", "TEMPO_BONUS holds -32768"},
        {"TEMPO_BONUS = 99999999999999999999999999 0 ;", "TEMPO_BONUS holds "},
        {"KING_PST_ENDGAME = " + zeros63 + "-40000 ;", "KING_PST_ENDGAME holds -40000"},
        {"TEMPO_BONUS = abc def ;", "TEMPO_BONUS value 1 is \"abc\", not a whole number"},
        {"TEMPO_BONUS = 12 8x ;", "TEMPO_BONUS value 2 is \"8x\""},
        {"TEMPO_BONUS == 12 8 ;", "TEMPO_BONUS value 1 is \"=\""},
        {"TEMPO_BONUS = 1.5 2 ;", "TEMPO_BONUS value 1 is \"1.5\""},
        {"TEMPO_BONUS = +5 - ;", "TEMPO_BONUS value 2 is \"-\""},
        {"TEMPO_BONUS = 12\t8 ;", "TEMPO_BONUS value 1 is \"12?8\""},
        {"TEMPO_BONUS = 1 " + std::string(40, 'a') + " ;", "TEMPO_BONUS value 2 is \"aaaaaaaaaaaaaaaaaaaaaaaa...\""},
        {"KNIGHT_MOBILITY_ENDGAME = -16 -8 0 4 0x8 12 16 20 24 ;", "KNIGHT_MOBILITY_ENDGAME value 5 is \"0x8\""},
    };
    for (const auto& [bad, why] : cases) {
        // A valid change earlier in the file must not go through either.
        const std::string out = loadOverShipped("DOUBLED_PAWN_PENALTY = 1 1 ;\n" + bad);
        const std::vector<std::string> lines = linesOf(out);
        // Exactly one line, so a refusal is not followed by the usual "Loaded parameters." line.
        ASSERT_EQ(lines.size(), 1u) << out;
        EXPECT_EQ(lines[0].rfind(Refused, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(why), std::string::npos) << lines[0];
        EXPECT_EQ(snapshot(), before) << bad;
    }
}

// A directory, a device, a file too large to be one, or a file in which no
// parameter name stands as a word of its own, is refused in one short line.
TEST_F(ParameterFile, FilesNamingNoParameterAreRefused) {
    const std::vector<Score> before = snapshot();
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string cases[] = {
        write(""),
        write("# TEMPO_BONUS = 1 1 ;\n# KNIGHT_PST_MIDDLEGAME = 1 ;\n"),
        write("# Notes\n\nSet TEMPO_BONUS_MG = 12 and TEMPO_BONUS_EG = 8; QUEEN_CHECK_BONUSES = 1 2 ;\n"),
    };
    // The whole output is compared, so no list of missing names may come with the refusal. The
    // last text has only longer words such as TEMPO_BONUS_MG, and the second names parameters in
    // comments alone.
    for (const std::string& path : cases)
        EXPECT_EQ(loadFile(path, false), Refused + path + " names none of the parameters\n");
    EXPECT_EQ(loadFile(folder, false), Refused + folder + " is a directory\n");
    // A device would be read without end, and so would a file of that size.
    EXPECT_EQ(loadFile("/dev/zero", false), std::string(Refused) + "/dev/zero is not a plain file\n");
    // The assignment after the 1048576 '#' characters is valid, so the size must be what gets this
    // file refused, not a lack of names.
    const std::string huge = write(std::string(1 << 20, '#') + "\nTEMPO_BONUS = 1 1 ;\n");
    EXPECT_EQ(loadFile(huge, false), Refused + huge + " is larger than a parameters file can be\n");
    EXPECT_EQ(snapshot(), before);
}

// The path is echoed, its control characters as '?'.
TEST_F(ParameterFile, UnopenableFileChangesNothing) {
    const std::vector<Score> before = snapshot();
    // Each control character becomes one '?', here the escape, 0x01 and 0x7f, while the printable
    // "[31m" after the escape stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"/nonexistent/varlento/params.txt", "/nonexistent/varlento/params.txt"},
        {"/nonexistent/\x1b[31mred\x01\x7f", "/nonexistent/?[31mred??"},
    };
    for (const auto& [path, shown] : cases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(loadAndReportParameters(path));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("info Unable to open file: ") + shown + "\n");
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(ParameterFile, PieceSquareChangesRebuildTheDerivedTables) {
    std::string values;
    // Each square gets its own index as value, so a table entry tells which square it was read
    // from.
    for (int i = 0; i < 64; ++i) values += std::to_string(i) + " ";
    loadOverShipped("KNIGHT_PST_MIDDLEGAME = " + values + ";");
    // Only the middlegame list is replaced; -15 is the shipped endgame number for b1.
    EXPECT_EQ(pieceSquareTable[WhiteKnight][1], makeScore(1, -15));   // b1
    EXPECT_EQ(pieceSquareTable[BlackKnight][57], makeScore(1, -15));  // b8 reads b1
    // Square 63 is h8, and at phase index 0 the table holds its middlegame number.
    EXPECT_EQ(phasedPieceSquareTable[0][WhiteKnight][63], 63);
    EXPECT_EQ(BISHOP_MOBILITY[12], makeScore(54, 36));  // built-in entries stay
}

TEST_F(ParameterFile, PieceSquareTablesWhoseSumsCouldLeaveAScoreHalfAreRefused) {
    // A knight table of `fill` everywhere but b1 and c3.
    auto knightTable = [](int fill, int b1, int c3) {
        std::string values;
        // Square 1 is b1 and 18 is c3, that is 2 * 8 + 2, so the move b1c3 takes `b1` off White's
        // sum and adds `c3`.
        for (Square s = 0; s < 64; ++s) values += std::to_string(s == 1 ? b1 : s == 18 ? c3 : fill) + " ";
        return "KNIGHT_PST_MIDDLEGAME = " + values + ";";
    };
    struct Case {
        int fill, b1, c3;
        bool accepted;
    } cases[] = {
        {0, -17000, 17000, false},  // one side's sums differ by 34000
        {20000, 20000, 20000, false},  // two knights alone make 40000
        {0, -16000, 16000, true},
        {3000, 3000, 3000, true},   // ten knights (eight promoted) make 30000
        {3300, 3300, 3300, false},  // and 33000 here
    };
    for (const Case& c : cases) {
        // The defaults in every round: a refused case changes nothing, and an accepted one resets
        // at the end of the loop.
        const std::vector<Score> before = snapshot();
        const std::string out = loadOverShipped(knightTable(c.fill, c.b1, c.c3));
        const std::string where = std::to_string(c.fill) + " " + std::to_string(c.b1) + " " + std::to_string(c.c3);
        if (!c.accepted) {
            EXPECT_EQ(out.rfind("info string Parameters file rejected, nothing changed: ", 0), 0u) << where << out;
            // Each number here fits a score half by itself, so the refusal has to come from the
            // check on sums and say so.
            EXPECT_NE(out.find("piece-square"), std::string::npos) << where << out;
            EXPECT_EQ(snapshot(), before) << where;
            continue;
        }
        ASSERT_EQ(out, "info Loaded parameters.\n") << where;
        // The sums kept move by move read back the table's values, and the
        // evaluation sees the knight's gain whole.
        const Board start = boardFrom(perftPositions()[0]);
        Board b = start;
        ASSERT_EQ(b.playMoveList("b1c3"), 1);
        // `b` carries sums updated by the move and `scratch` recomputes them from the board; a
        // half that overflowed on the way would make them differ.
        Board scratch = b;
        scratch.refreshPieceSquareSums();
        for (Colour side : {White, Black}) EXPECT_EQ(b.pstScore[side], scratch.pstScore[side]) << where;
        // For -16000 and 16000 the gain is 32000, still inside a half; -17000 and 17000 would make
        // 34000.
        EXPECT_EQ(middlegameOf(Score(b.pstScore[White] - start.pstScore[White])), c.c3 - c.b1) << where;
        Evaluator evaluator;
        if (c.c3 > c.b1) {
            // Black is to move and scores are from the mover's side, so White's gain counts as
            // negative. A gain of 32000 must give at most -16000, or -EvalLimit if that is nearer
            // zero. The constant table has no gain and skips this.
            EXPECT_LE(evaluator.evaluate(b, -MATE, MATE), -std::min(EvalLimit, (c.c3 - c.b1) / 2)) << where;
        }
        resetParametersToDefaults();
    }
}

TEST_F(ParameterFile, ShippedFileLoadsBackToIdenticalEvaluations) {
    const std::vector<std::string> fens = randomPlayFens(7, 2, 60);
    // The second evaluator has seen none of these positions, so its scores cannot come from
    // anything the first one kept.
    Evaluator before, after;
    std::vector<int> scores;
    for (const std::string& fen : fens) scores.push_back(before.evaluate(boardFrom(fen), -MATE, MATE));
    ASSERT_TRUE(loadParameters(shippedPath).loaded());
    for (size_t i = 0; i < fens.size(); ++i) EXPECT_EQ(after.evaluate(boardFrom(fens[i]), -MATE, MATE), scores[i]) << fens[i];
}

TEST_F(ParameterFile, ChangedTempoShowsInTheReport) {
    loadOverShipped("TEMPO_BONUS = 12 8 ;");
    Evaluator evaluator;
    std::string report;
    const int score = evaluator.evaluateWithReport(boardFrom(perftPositions()[0]), -MATE, MATE, report);
    // The start position is symmetrical, so all that remains is the mover's tempo at its
    // middlegame value, 12 and not 8.
    EXPECT_EQ(score, 12);
    EXPECT_NE(report.find("Material[WHITE]:          5071\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Main eval:                +12\n"), std::string::npos) << report;
}

}  // namespace

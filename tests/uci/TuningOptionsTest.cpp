// The tuning build's options: made from the parameter table with the
// built-in values as defaults, listed for an SPSA tuner, and each setting
// exactly what a parameters file with that value sets.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../smp/SmpTestSupport.h"
#include "eval/Parameters.h"
#include "eval/Score.h"
#include "main/Engine.h"
#include "uci/TuningOptions.h"
#include "uci/Uci.h"

namespace {

// Used for reading alone: fileWith puts its changed copies in another place, so the shipped file
// stays as it is.
const std::string shippedPath = std::string(VARLENTO_SOURCE_DIR) + "/parameters.txt";

// Returns exactly what the command printed, so tests can compare whole outputs as text.
std::string send(UciInterpreter& uci, const std::string& line) {
    uci.setLine(line);
    // GoogleTest allows one capture of standard output at a time, so this must be matched by
    // GetCapturedStdout before the next call.
    testing::internal::CaptureStdout();
    uci.executeCommand();
    return testing::internal::GetCapturedStdout();
}

// Splits at commas and drops the blanks before each field: "A, int, 5" gives "A", "int" and "5".
// Each field needs a character other than a blank, since substr throws when find_first_not_of
// finds none.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) out.push_back(field.substr(field.find_first_not_of(' ')));
    return out;
}

TEST(TuningOptions, OneSpinPerTunedHalfWithTheBuiltInValueAsDefault) {
    smp_test::engine();
    // The parameters are shared by the whole process, so an earlier test may have changed them;
    // after this the entries read below are the built-in values.
    resetParametersToDefaults();
    UciInterpreter normal, tuning;
    normal.registerOptions(1);
    tuning.registerOptions(1);
    tuning.registerTuningOptions();
    // Exact sizes, together with the check for unique names below, show that the tuning options
    // are added to the normal ones without replacing any.
    ASSERT_EQ(tuning.options.size(), normal.options.size() + tuningParameters().size() + clockRuleOptions().size());

    std::set<std::string> names;
    int scalarHalves = 0;
    for (const TuningParameter& p : tuningParameters()) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_EQ(p.name.find(' '), std::string::npos) << p.name;
        EXPECT_LT(normal.findOption(p.name), 0) << p.name << " is in the normal build";
        const int index = tuning.findOption(p.name);
        // Fatal, because a negative index turned into size_t below would reach far outside the
        // options.
        ASSERT_GE(index, 0) << p.name;
        const UciOption& option = *tuning.options[size_t(index)];
        // One Score holds a middlegame and an endgame half, and each tuning parameter stands for
        // one of them, chosen by its endgame flag.
        const Score builtIn = p.slot->entries[p.entry];
        const int half = p.endgame ? endgameOf(builtIn) : middlegameOf(builtIn);
        EXPECT_EQ(option.type, OptionSpin);
        EXPECT_EQ(option.defaultValue, std::to_string(half)) << p.name;
        EXPECT_EQ(option.value, option.defaultValue) << p.name;
        // Strict on both sides, so that a tuner can move the value down as well as up from its
        // default.
        EXPECT_LT(option.min, half) << p.name;
        EXPECT_GT(option.max, half) << p.name;
        scalarHalves += p.slot->scalar;

        const std::vector<std::string> spsa = fields(spsaLine(p));
        // Fatal, because the checks below index all seven fields.
        ASSERT_EQ(spsa.size(), 7u) << spsaLine(p);
        EXPECT_EQ(spsa[0], p.name);
        EXPECT_EQ(spsa[1], "int");
        EXPECT_EQ(spsa[2], option.defaultValue);
        EXPECT_EQ(spsa[3], std::to_string(option.min));
        EXPECT_EQ(spsa[4], std::to_string(option.max));
        EXPECT_GE(std::stoi(spsa[5]), 1);
        // The sixth field may be at most a quarter of the range: with limits 0 and 40 it could be
        // from 1 to 10.
        EXPECT_LE(std::stoi(spsa[5]), (option.max - option.min) / 4) << spsaLine(p);
        EXPECT_DOUBLE_EQ(std::stod(spsa[6]), 0.002);
    }
    // Both halves of every scalar, and table entries besides.
    EXPECT_EQ(scalarHalves, 2 * 30);
    EXPECT_GT(names.size(), size_t(scalarHalves));
}

// The shipped file (the built-in values) with one value of one line changed.
std::string fileWith(const std::string& line, int valueIndex, int value, const std::string& path) {
    std::ifstream in(shippedPath);
    std::ofstream out(path);
    for (std::string text; std::getline(in, text);) {
        // rfind from position 0 tests for a prefix. The " = " belongs to it, so that a longer name
        // beginning with the same text does not match.
        if (text.rfind(line + " = ", 0) == 0) {
            std::stringstream values(text.substr(line.size() + 3));
            std::string rebuilt = line + " =";
            std::string token;
            // Values are counted from 0 up to the closing ";", which must stand apart as its own
            // token. Replacing index 0 by 25 turns "X = 10 5 ;" into "X = 25 5 ;". An index past
            // the last value changes none of them.
            for (int i = 0; values >> token && token != ";"; ++i)
                rebuilt += " " + (i == valueIndex ? std::to_string(value) : token);
            text = rebuilt + " ;";
        }
        out << text << "\n";
    }
    // The stream is closed, and so flushed, before the caller gets the path, so the file can be
    // loaded at once.
    return path;
}

TEST(TuningOptions, SettingOneEvaluatesAsLoadingTheFileWithThatValue) {
    struct Case {
        const char* option;
        const char* fileLine;
        // Position on the file's line. TEMPO_BONUS has both halves on one line, 0 for middlegame
        // and 1 for endgame; the other cases have a line for each half, and the index is the
        // number in the option's name.
        int valueIndex;
        int value;
    };
    const Case cases[] = {
        {"TEMPO_BONUS_MG", "TEMPO_BONUS", 0, 25},
        {"TEMPO_BONUS_EG", "TEMPO_BONUS", 1, -7},
        // Black's passer on d5 reads the mirrored row, White's on b7 the white one.
        {"PASSED_PAWN_BONUS_3_EG", "PASSED_PAWN_BONUS_ENDGAME", 3, 77},
        {"PASSED_PAWN_BONUS_6_MG", "PASSED_PAWN_BONUS_MIDDLEGAME", 6, 10},
        {"KNIGHT_MOBILITY_6_EG", "KNIGHT_MOBILITY_ENDGAME", 6, 30},
    };
    smp_test::engine();
    smp_test::useThreads(1);
    UciInterpreter uci;
    uci.registerOptions(1);
    uci.registerTuningOptions();
    // Each case needs a piece here that uses its entry. Counting ranks from 0, the white pawn on
    // b7 stands on 6, and the black one on d5 stands on 4, which mirrors to 7 - 4 = 3.
    const std::string position = "position fen 4k3/1P4p1/8/3p4/8/2N2B2/5PPP/3R2K1 w - - 0 1";
    // The process id keeps test processes running side by side from overwriting each other's file.
    const std::string path = testing::TempDir() + "tuning-" + std::to_string(getpid()) + ".txt";

    for (const Case& c : cases) {
        resetParametersToDefaults();
        send(uci, position);
        const std::string builtIn = send(uci, "test eval");
        send(uci, std::string("setoption name ") + c.option + " value " + std::to_string(c.value));
        send(uci, position);
        const std::string byOption = send(uci, "test eval");

        // Without this reset the value set by the option would still be in place, and a file that
        // loaded nothing would pass the comparison.
        resetParametersToDefaults();
        send(uci, "setoption name Custom_Settings_File_Path value " + fileWith(c.fileLine, c.valueIndex, c.value, path));
        send(uci, position);
        const std::string byFile = send(uci, "test eval");
        // Guards the next check, which would also hold if neither route had any effect.
        EXPECT_NE(byOption, builtIn) << c.option << " changed nothing here";
        EXPECT_EQ(byOption, byFile) << c.option;
    }
    std::remove(path.c_str());
    resetParametersToDefaults();
}

TEST(TuningOptions, AnUnreadableValueLeavesTheEntryAndAnOutOfRangeOneIsClamped) {
    smp_test::engine();
    smp_test::useThreads(1);
    resetParametersToDefaults();
    UciInterpreter uci;
    uci.registerOptions(1);
    uci.registerTuningOptions();
    const TuningParameter& p = *findTuningParameter("TEMPO_BONUS_EG");
    // A reference to the option inside the interpreter, so the checks below see its value after
    // each command.
    const UciOption& option = *uci.options[size_t(uci.findOption(p.name))];
    const Score builtIn = p.slot->entries[p.entry];

    for (const std::string value : {"abc", "", "5x", "-"}) {
        // The whole output is compared, so the refusal must be the one thing printed. "5x" shows
        // that leading digits are not enough, and "-" that a sign alone is no number.
        EXPECT_EQ(send(uci, "setoption name TEMPO_BONUS_EG value " + value),
                  "info string TEMPO_BONUS_EG unchanged: '" + value + "' is not an integer\n");
        EXPECT_EQ(p.slot->entries[p.entry], builtIn) << value;
        EXPECT_EQ(option.value, option.defaultValue) << value;
    }
    // Too large even for 64 bits, and still it must end at the parameter's own maximum.
    send(uci, "setoption name TEMPO_BONUS_EG value 99999999999999999999");
    EXPECT_EQ(endgameOf(p.slot->entries[p.entry]), p.max);
    // Both halves share one entry, so setting one must carry the other over unchanged.
    EXPECT_EQ(middlegameOf(p.slot->entries[p.entry]), middlegameOf(builtIn));
    EXPECT_EQ(option.value, std::to_string(p.max));
    resetParametersToDefaults();
}

// The clock's rules: a spin each with the built-in rule as default, listed
// for SPSA, and what is set reaches the clock of the next go.
TEST(TuningOptions, ClockRulesReachTheNextSearchesClock) {
    Engine& e = smp_test::engine();
    UciInterpreter normal, uci;
    normal.registerOptions(1);
    uci.registerOptions(1);
    uci.registerTuningOptions();
    // A default-constructed ClockRules holds the built-in rules, and serves as the reference and
    // for putting them back at the end.
    const ClockRules builtIn;
    for (const ClockRuleOption& rule : clockRuleOptions()) {
        EXPECT_LT(normal.findOption(rule.name), 0) << rule.name << " is in the normal build";
        const int index = uci.findOption(rule.name);
        ASSERT_GE(index, 0) << rule.name;
        const UciOption& option = *uci.options[size_t(index)];
        EXPECT_EQ(option.type, OptionSpin);
        // rule.rule is a pointer to a member of ClockRules, so builtIn.*rule.rule reads the field
        // that this option sets.
        EXPECT_EQ(option.defaultValue, std::to_string(builtIn.*rule.rule)) << rule.name;
        EXPECT_LT(option.min, builtIn.*rule.rule) << rule.name;
        EXPECT_GT(option.max, builtIn.*rule.rule) << rule.name;
        EXPECT_EQ(fields(spsaLine(rule))[2], option.defaultValue) << rule.name;
    }

    send(uci, "setoption name CLOCK_RESERVE_INCREMENTS value 4");
    send(uci, "setoption name CLOCK_SPARE_CONTROL_MOVES value 99");
    send(uci, "setoption name CLOCK_MAX_GROWTH_PERCENT value abc");
    // Brings the rules into the clock without running a search. It must follow the setoption
    // commands, whose values are then read from e.clock.rules.
    e.resolveClock(e.board);
    EXPECT_EQ(e.clock.rules.reserveIncrements, 4);
    EXPECT_EQ(e.clock.rules.spareControlMoves, findClockRuleOption("CLOCK_SPARE_CONTROL_MOVES")->max) << "clamped";
    EXPECT_EQ(e.clock.rules.maxGrowthPercent, builtIn.maxGrowthPercent) << "an unreadable value changes nothing";
    // The engine is shared with other tests, which would otherwise go on with the changed rules.
    e.clockRules = builtIn;
}

}  // namespace

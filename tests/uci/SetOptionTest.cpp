// setoption as the interface sends it: a value an option cannot read, and a
// name no option has, are answered with one line and change nothing; a
// readable value is stored in plain decimal and clamped into its range.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../smp/SmpTestSupport.h"
#include "search/TranspositionTable.h"
#include "uci/StringUtil.h"
#include "uci/Uci.h"

namespace {

// Returns what the command printed to standard output, newline included; an empty string means it
// was silent. Googletest allows one capture of stdout at a time, so each must be closed, as here,
// before the next send.
std::string send(UciInterpreter& uci, const std::string& line) {
    uci.setLine(line);
    testing::internal::CaptureStdout();
    uci.executeCommand();
    return testing::internal::GetCapturedStdout();
}

// Everything a setoption can change: the stored values and what they set.
struct OptionState {
    // The stored texts are kept beside the settings because the two can part: a refused value
    // might be stored without taking effect, or take effect without being stored.
    std::vector<std::string> values;
    int32_t threadCount, threadCountSetting, positionalWeight, tacticalWeight, multiPv;
    uint64_t hashSizeMb;
    int64_t moveOverheadMs;
    bool chess960;

    // Compares member by member, so a new field joins the comparison by itself once stateOf fills
    // it.
    bool operator==(const OptionState&) const = default;
};

OptionState stateOf(const UciInterpreter& uci, const Engine& e) {
    // Filled by position, so the order must follow the members of OptionState. Two of the five
    // int32_t fields swapped would still compile.
    OptionState s{{}, e.threadCount, e.threadCountSetting, e.positionalWeight, e.tacticalWeight,
                  e.multiPv, e.hashSizeMb, e.moveOverheadMs, e.board.chess960};
    for (const auto& option : uci.options) s.values.push_back(option->value);
    return s;
}

std::string valueOf(const UciInterpreter& uci, const std::string& name) {
    // The index is used unchecked, so name must be a registered option, spelled exactly.
    return uci.options[size_t(uci.findOption(name))]->value;
}

// Every option away from its default first, so that a value read as 0 and
// clamped, or a check read as false, would show.
void setNonDefaults(UciInterpreter& uci) {
    // An accepted value is answered with silence, which is what the assertion checks. A failure
    // leaves only this helper; the calling test goes on.
    for (const char* line : {"setoption name Threads value 2", "setoption name Hash value 2",
                             "setoption name Positional_Evaluation_Weight value 150",
                             "setoption name Tactical_Evaluation_Weight value 50", "setoption name MultiPV value 3",
                             "setoption name Move Overhead value 100", "setoption name Ponder value false",
                             "setoption name Use_Custom_Engine_Settings? value false",
                             "setoption name UCI_Chess960 value true"})
        ASSERT_EQ(send(uci, line), "") << line;
}

// The Engine's settings as a test found them, for the tests after it.
void restoreDefaults(UciInterpreter& uci, uint64_t hashSizeMb) {
    // The list needs a single element type, so the plain literals are wrapped in std::string
    // beside the concatenated ones. The hash size is the caller's, read before its first
    // setoption; the other values are the fixed defaults.
    for (const std::string& line :
         {"setoption name Hash value " + std::to_string(hashSizeMb),
          std::string("setoption name Positional_Evaluation_Weight value 100"),
          std::string("setoption name Tactical_Evaluation_Weight value 100"),
          std::string("setoption name MultiPV value 1"),
          "setoption name Move Overhead value " + std::to_string(DefaultMoveOverheadMs),
          std::string("setoption name UCI_Chess960 value false"),
          std::string("setoption name UCI_LimitStrength value false"),
          "setoption name UCI_Elo value " + std::to_string(DefaultStrengthElo)})
        send(uci, line);
    smp_test::useThreads(1);
}

TEST(SetOption, AnUnreadableValueOrUnknownNameIsAnsweredAndLeavesOptionsAndThreadsAlone) {
    struct Case {
        const char* command;
        const char* answer;
    };
    // Numbers must be whole decimal integers: a fraction, hexadecimal, an exponent or an inner
    // space is refused, and a missing value is read as ''. Checks take only lower-case true and
    // false, and option names are case-sensitive too. Control characters are echoed as '?', so
    // that the answer cannot drive a terminal; the two bytes c2 9b are one such character and give
    // one '?'.
    const Case cases[] = {
        {"Threads value abc", "Threads unchanged: 'abc' is not an integer"},
        {"Threads value 1.5", "Threads unchanged: '1.5' is not an integer"},
        {"Hash value", "Hash unchanged: '' is not an integer"},
        {"Hash value 12abc", "Hash unchanged: '12abc' is not an integer"},
        {"Positional_Evaluation_Weight value 0x10", "Positional_Evaluation_Weight unchanged: '0x10' is not an integer"},
        {"Tactical_Evaluation_Weight value - 5", "Tactical_Evaluation_Weight unchanged: '- 5' is not an integer"},
        {"MultiPV value 1e3", "MultiPV unchanged: '1e3' is not an integer"},
        {"Move Overhead value 3 4", "Move Overhead unchanged: '3 4' is not an integer"},
        {"Ponder value maybe", "Ponder unchanged: 'maybe' is not true or false"},
        {"Use_Custom_Engine_Settings? value 1", "Use_Custom_Engine_Settings? unchanged: '1' is not true or false"},
        {"UCI_Chess960 value TRUE", "UCI_Chess960 unchanged: 'TRUE' is not true or false"},
        {"UCI_Chess960 value", "UCI_Chess960 unchanged: '' is not true or false"},
        {"Threads value \x1b[2J\xc2\x9b", "Threads unchanged: '?[2J?' is not an integer"},
        {"Foo value 3", "unknown option 'Foo', nothing changed"},
        {"hash value 64", "unknown option 'hash', nothing changed"},
        {"\x1b[31m value 1", "unknown option '?[31m', nothing changed"},
    };
    Engine& e = smp_test::engine();
    smp_test::useThreads(1);
    // Read before setNonDefaults changes the hash size to 2.
    const uint64_t hashSizeMb = e.hashSizeMb;
    UciInterpreter uci;
    uci.registerOptions(1);
    setNonDefaults(uci);
    const OptionState before = stateOf(uci, e);
    // Shows that the settings above reached the Engine; with the thread count still at 1, finding
    // it unchanged later would prove little.
    ASSERT_EQ(before.threadCount, 2);

    for (const Case& c : cases) {
        const std::string command = std::string("setoption name ") + c.command;
        EXPECT_EQ(send(uci, command), std::string("info string ") + c.answer + "\n") << command;
        const OptionState after = stateOf(uci, e);
        // The texts are compared alone first, since a failure here prints both lists, while the
        // whole-state check below reports only that something differs. The state taken before the
        // loop is never renewed, so one command's change also fails the cases after it.
        EXPECT_EQ(after.values, before.values) << command;
        EXPECT_TRUE(after == before) << command << " changed what an option sets";
    }
    // A name of 65536 characters: the answer repeats only the first MaxEchoLength of them, then
    // three dots.
    const std::string longName(1 << 16, 'x');
    EXPECT_EQ(send(uci, "setoption name " + longName + " value 1"),
              "info string unknown option '" + longName.substr(0, MaxEchoLength) + "...', nothing changed\n");
    restoreDefaults(uci, hashSizeMb);
}

TEST(SetOption, AReadableValueIsStoredInPlainDecimalAndClamped) {
    struct Case {
        const char* command;
        const char* option;
        const char* stored;
    };
    // A number too long for 64 bits is still a number and is clamped to the nearer end of the
    // range, not refused. Leading zeros do not mean octal: 0042 is stored as 42. A trailing space
    // is ignored after a number or a check but kept in a text option, where it may belong to the
    // path. A button stores nothing.
    const Case cases[] = {
        {"MultiPV value +7", "MultiPV", "7"},
        {"MultiPV value 99999", "MultiPV", "256"},
        {"MultiPV value 99999999999999999999999", "MultiPV", "256"},
        {"Move Overhead value -5", "Move Overhead", "0"},
        {"Move Overhead value 0042 ", "Move Overhead", "42"},
        {"Positional_Evaluation_Weight value -99999999999999999999", "Positional_Evaluation_Weight", "1"},
        {"Ponder value false ", "Ponder", "false"},
        {"UCI_Chess960 value true", "UCI_Chess960", "true"},
        {"Custom_Settings_File_Path value no such file ", "Custom_Settings_File_Path", "no such file "},
        {"Clear Hash value now", "Clear Hash", ""},
        {"UCI_LimitStrength value true", "UCI_LimitStrength", "true"},
    };
    Engine& e = smp_test::engine();
    smp_test::useThreads(1);
    const uint64_t hashSizeMb = e.hashSizeMb;
    UciInterpreter uci;
    uci.registerOptions(1);
    for (const Case& c : cases) {
        const std::string command = std::string("setoption name ") + c.command;
        const std::string output = send(uci, command);
        // Only a refusal counts as failure here; any other output is let through and shown in the
        // message.
        EXPECT_EQ(output.find("info string"), std::string::npos) << command << ": " << output;
        EXPECT_EQ(valueOf(uci, c.option), c.stored) << command;
    }
    // The cases ran in order on one Engine, so these are the results of the last case for each
    // option: 256 from the overlong MultiPV, 42 from 0042. A case added to the table may change
    // them.
    EXPECT_EQ(e.multiPv, 256);
    EXPECT_EQ(e.moveOverheadMs, 42);
    EXPECT_EQ(e.positionalWeight, 1);
    EXPECT_TRUE(e.board.chess960);
    EXPECT_TRUE(e.limitStrength);
    // UCI_Elo as a GUI's slider may send it: clamped into what the calibration measured.
    const std::pair<const char*, int> elos[] = {
        {"99999", MaxStrengthElo}, {"-5", MinStrengthElo}, {"0", MinStrengthElo}, {"1500", 1500}};
    // Both the stored text and the Engine's own figure must be the clamped one. 1500 lies inside
    // the range and has to come through unchanged.
    for (const auto& [sent, stored] : elos) {
        EXPECT_EQ(send(uci, std::string("setoption name UCI_Elo value ") + sent), "") << sent;
        EXPECT_EQ(valueOf(uci, "UCI_Elo"), std::to_string(stored)) << sent;
        EXPECT_EQ(e.strengthElo, stored) << sent;
    }

    // A button is pressed whatever follows its name.
    Move none = noneMove;
    // Puts an entry under the current position's key, so that the probe after the button has
    // something to miss.
    e.table().store(e.board.key, 77, 555, BoundExact, none, 12, 0);
    send(uci, "setoption name Clear Hash value now");
    TTEntry entry;
    EXPECT_FALSE(e.table().probe(e.board.key, 0, entry));
    restoreDefaults(uci, hashSizeMb);
}

}  // namespace

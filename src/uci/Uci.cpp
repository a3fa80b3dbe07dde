/*
 * Turns UCI text into actions on the engine. A line is read, its blanks are collapsed, and it is
 * kept with the number of its first word; executeCommand works from those two stored fields, so a
 * line must be read or set before it runs. New game, setoption, perft and test first stop a
 * running search and wait for it, as they touch the state it works on. Options must be registered
 * before they can be set: a name missing from the list is refused, and a known one is applied by
 * comparing names.
 */
#include "uci/Uci.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>

#include "main/Engine.h"
#include "search/History.h"
#include "search/MovePicker.h"
#include "search/Perft.h"
#include "search/RootSearch.h"
#include "search/Search.h"
#include "smp/SearchThread.h"
#include "smp/ThreadPool.h"
#include "uci/Output.h"
#include "uci/Report.h"
#include "uci/StringUtil.h"
#include "uci/TuningOptions.h"
#include "tb/Tablebases.h"

// The index of a word is its CommandType value, so the order must follow that enum. The first and
// last entries are matched like the others: a line starting with "none" is silently ignored.
const char* const commandWords[13] = {"none",  "quit", "uci",      "ucinewgame", "isready", "position", "setoption",
                                      "go",    "stop", "perft",    "ponderhit",  "test",    "unknow"};

const char* const EngineName = "Varlento";
const char* const EngineVersion = "1.0";
const char* const EngineAuthor = "the Varlento developers";
namespace {
// Ends in "by " because bannerLine puts the author right after it. The version is spelled out here
// as well, so a change of EngineVersion has to be repeated in this text.
const char* const NoticeText = "A UCI chess engine, version 1.0, by ";

// The option ranges; values outside them are clamped into them.
constexpr int HashMinMb = 1, HashMaxMb = 4096;
constexpr int WeightMin = 1, WeightMax = 200;
constexpr int MoveOverheadMaxMs = 5000;
constexpr int ProbeDepthMin = 1, ProbeDepthMax = 100;
// Both the upper bound and the starting value of SyzygyProbeLimit.
constexpr int ProbeLimitMax = 7;
// A move token that cannot be played is echoed at most this long.
constexpr size_t EchoedMoveLength = 16;

// Clamps instead of refusing: 9999 for Hash gives 4096, and 0 gives 1.
int64_t clampedOption(const std::string& value, int64_t lo, int64_t hi) {
    return std::clamp<int64_t>(textToInt64(value), lo, hi);
}
}  // namespace

std::string bannerLine() { return std::string(EngineName) + ". " + NoticeText + EngineAuthor + ". "; }

// An empty allocationFault means the table was built. Call this after each construction, before
// the table is used.
void requireTable(const TranspositionTable& table) {
    if (table.allocationFault.empty()) return;
    writeErrorLine("Failed to allocate memory for transposition table: " + table.allocationFault);
    std::exit(1);
}

// Created on the first call and never deleted, so no destructor takes the options away while the
// process is exiting.
UciInterpreter& UciInterpreter::instance() {
    static UciInterpreter* interpreter = new UciInterpreter;
    return *interpreter;
}

Engine& UciInterpreter::engine() { return Engine::instance(); }

// Collects bytes up to a newline and hands them to setLine. A last line without a newline is still
// carried out; the call after it finds no byte and returns CommandQuit, so closed input ends the
// program like "quit".
CommandType UciInterpreter::readCommand(std::FILE* input) {
    std::string raw;
    int ch;
    bool any = false;
    while ((ch = std::getc(input)) != EOF) {
        any = true;
        if (ch == '\n') break;
        // Bytes over the limit are still consumed, otherwise the tail of a long line would be
        // taken for the next command.
        if (raw.size() < MaxCommandLength) raw.push_back(char(ch));
    }
    // An empty line has set `any` through its newline, so it goes on to setLine and is not
    // mistaken for the end of input.
    if (!any) {
        line.clear();
        commandType = CommandQuit;
        return CommandQuit;
    }
    // The loop stops only at \n, so a line ended by CRLF still carries its \r here.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    return setLine(raw);
}

// Without a blank, find returns npos and the whole line is the first word. The match is exact,
// case included: "UCI" stays CommandUnknown. The full line is kept because the handlers cut their
// arguments out of it.
CommandType UciInterpreter::setLine(const std::string& text) {
    commandType = CommandUnknown;
    line = collapseSpaces(text);
    const std::string firstWord = line.substr(0, line.find(' '));
    for (int i = 0; i < 13; ++i)
        if (firstWord == commandWords[i]) commandType = i;
    return CommandType(commandType);
}

// The stop request must come before the wait: a search without a limit would not end by itself,
// and the command loop would hang.
void UciInterpreter::finishSearch() {
    requestStop(engine());
    waitForSearchEnd(engine());
}

void UciInterpreter::executeCommand() {
    Engine& e = engine();
    switch (commandType) {
        case CommandNone:
            break;
        // Neither command waits for the search here. Leaving the command loop on quit is up to the
        // caller, which gets CommandQuit from readCommand.
        case CommandQuit:
        case CommandStop:
            requestStop(e);
            break;
        case CommandUci:
            writeLine(std::string("id name ") + EngineName + " " + EngineVersion);
            writeLine(std::string("id author ") + EngineAuthor);
            for (const auto& option : options) writeLine(optionLine(*option));
            writeLine("uciok");
            break;
        case CommandNewGame:
            finishSearch();
            newGame();
            break;
        // Answered without finishSearch, so an interface can ask while the engine is thinking.
        case CommandIsReady:
            writeLine("readyok");
            break;
        case CommandPosition:
            positionCommand();
            break;
        case CommandSetOption:
            finishSearch();
            setOption();
            break;
        case CommandGo:
            goCommand();
            break;
        case CommandPerft:
            finishSearch();
            perftReport();
            break;
        case CommandPonderHit:
            ponderHit(e);
            break;
        case CommandTest:
            finishSearch();
            testCommand();
            break;
        default:
            writeLine("Unknown command(" + printable(line) + "). ");
            break;
    }
}

// Expects the search to be finished. Resetting searchMode also removes the ModeDepth a perft
// leaves behind; option values are kept.
void UciInterpreter::newGame() {
    Engine& e = engine();
    e.board.setStartPosition();
    e.searchMode = 0;
    e.forgetSearches();
    e.strengthRandom.reseed();
}

// The startpos form with moves is tested first because the shorter text is contained in it and
// would match too, losing the moves. A line of no known form leaves the board as it was.
void UciInterpreter::positionCommand() {
    Board& board = engine().board;
    std::string moves;
    if (containsText(line, "position startpos moves ")) {
        board.setStartPosition();
        moves = textAfter(line, "position startpos moves ");
    } else if (containsText(line, "position startpos")) {
        board.setStartPosition();
    } else if (containsText(line, "position fen ")) {
        std::string why;
        // The FEN ends where the move list begins: no field of it is read from the moves.
        if (!board.setFromFen(textBetween(line, "position fen ", " moves "), why)) {
            // Returns before any move is played, as the moves belong to the refused position and
            // not to the one still on the board.
            writeLine("info string invalid FEN, position unchanged: " + why);
            return;
        }
        if (containsText(line, " moves ")) moves = textAfter(line, " moves ");
    } else {
        return;
    }
    if (moves.empty()) return;
    const int played = board.playMoveList(moves);
    // Report the first token that could not be played, if any.
    std::string rest = collapseSpaces(moves + " ");
    // Steps over the played tokens: for "e2e4 e7e5 e2e4" with two played, start goes 0, 5, 10 and
    // the token is the second "e2e4". The closing blank matters: without it find would give npos
    // after the last token, npos + 1 is 0, and a fully played list would be reported from its
    // first move.
    size_t start = rest.front() == ' ' ? 1 : 0;
    for (int i = 0; i < played && start < rest.size(); ++i) start = rest.find(' ', start) + 1;
    if (start < rest.size()) {
        const std::string token = rest.substr(start, rest.find(' ', start) - start);
        if (!token.empty())
            writeLine("info string move list stopped at '" + printable(token, EchoedMoveLength) + "': not a legal move");
    }
}

// Runs on the calling thread, so no further command is read until the count is done.
void UciInterpreter::perftReport() {
    Engine& e = engine();
    if (!containsText(line, "perft")) return;
    e.searchMode = ModeDepth;
    e.limits.depth = int32_t(std::clamp<int64_t>(textToInt64(textAfter(line, "perft ")), -1, 1000));
    writeLine("info Executing perft...");
    SearchThread& t = e.mainThread();
    // Must precede the count, which orders moves with this thread's history and killers.
    t.resetForSearch();
    const int64_t start = nowMs();
    // At depth 0 or below the root itself is the single leaf.
    uint64_t leaves = 1;
    if (e.limits.depth > 0) {
        leaves = perft(OrderingContext{*t.history, t.killers}, e.board, e.limits.depth, 1);
        if (t.verbose) {
            writeLine("Node count: " + std::to_string(leaves));
            writeLine("Time: " + std::to_string(nowMs() - start));
        }
    }
    writeLine("info Finished perft: " + std::to_string(leaves));
}

// Only describes the options; nothing is applied to the engine here. The names must equal those
// compared in setOption, the ranges come from the same constants it clamps with, and the order is
// that of the answer to "uci".
void UciInterpreter::registerOptions(int defaultThreads) {
    const std::string threads = intToText(defaultThreads);
    options.push_back(std::make_unique<UciOption>("Hash", OptionSpin, "24", "128", HashMinMb, HashMaxMb, ""));
    options.push_back(std::make_unique<UciOption>("Threads", OptionSpin, threads, threads, 1, MaxThreads, ""));
    options.push_back(std::make_unique<UciOption>("Ponder", OptionCheck, "true", "true"));
    options.push_back(
        std::make_unique<UciOption>("Positional_Evaluation_Weight", OptionSpin, "100", "100", WeightMin, WeightMax, ""));
    options.push_back(
        std::make_unique<UciOption>("Tactical_Evaluation_Weight", OptionSpin, "100", "100", WeightMin, WeightMax, ""));
    options.push_back(std::make_unique<UciOption>("Use_Custom_Engine_Settings?", OptionCheck, "true", "true"));
    options.push_back(
        std::make_unique<UciOption>("Custom_Settings_File_Path", OptionString, "parameters.txt", "parameters.txt"));
    options.push_back(std::make_unique<UciOption>("Clear Hash", OptionButton, "", ""));
    const std::string overhead = intToText(int(DefaultMoveOverheadMs));
    options.push_back(
        std::make_unique<UciOption>("Move Overhead", OptionSpin, overhead, overhead, 0, MoveOverheadMaxMs, ""));
    options.push_back(std::make_unique<UciOption>("MultiPV", OptionSpin, "1", "1", 1, MaxMultiPv, ""));
    options.push_back(std::make_unique<UciOption>("UCI_Chess960", OptionCheck, "false", "false"));
    options.push_back(std::make_unique<UciOption>("UCI_ShowWDL", OptionCheck, "false", "false"));
    // UCI writes an empty string default as <empty>.
    options.push_back(std::make_unique<UciOption>("SyzygyPath", OptionString, "<empty>", "<empty>"));
    options.push_back(std::make_unique<UciOption>("SyzygyProbeDepth", OptionSpin, "1", "1", ProbeDepthMin,
                                                  ProbeDepthMax, ""));
    options.push_back(std::make_unique<UciOption>("Syzygy50MoveRule", OptionCheck, "true", "true"));
    const std::string limit = intToText(ProbeLimitMax);
    options.push_back(std::make_unique<UciOption>("SyzygyProbeLimit", OptionSpin, limit, limit, 0, ProbeLimitMax, ""));
    options.push_back(std::make_unique<UciOption>("UCI_LimitStrength", OptionCheck, "false", "false"));
    const std::string elo = intToText(DefaultStrengthElo);
    options.push_back(
        std::make_unique<UciOption>("UCI_Elo", OptionSpin, elo, elo, MinStrengthElo, MaxStrengthElo, ""));
}

// Needed for the tuning branches of setOption to be reached at all: without these entries
// findOption fails and the name is refused as unknown.
void UciInterpreter::registerTuningOptions() {
    for (const TuningParameter& p : tuningParameters()) {
        const std::string value = intToText(p.defaultValue);
        options.push_back(std::make_unique<UciOption>(p.name, OptionSpin, value, value, p.min, p.max, ""));
    }
    for (const ClockRuleOption& rule : clockRuleOptions()) {
        const std::string value = intToText(rule.defaultValue());
        options.push_back(std::make_unique<UciOption>(rule.name, OptionSpin, value, value, rule.min, rule.max, ""));
    }
}

void UciInterpreter::parametersChanged() {
    engine().board.refreshPieceSquareSums();
    engine().forgetSearches();
}

// Gives the first match, or -1 when there is none.
int UciInterpreter::findOption(const std::string& name) const {
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i]->name == name) return int(i);
    return -1;
}

// Process-wide values that belong to the options.
uint8_t customSettingsEnabled = 0;
std::string customSettingsPath;

// Finds the option, checks and stores the value, then applies it by name. "setoption name Hash
// value 9999" stores "9999", which the Hash branch turns into "4096". The search must be finished
// before the call. An option without a branch below, such as Ponder, is only stored.
void UciInterpreter::setOption() {
    Engine& e = engine();
    const std::string name = textBetween(line, "setoption name ", " value");
    const std::string value = textAfter(line, "value ");
    const int index = findOption(name);
    if (index < 0) {
        writeLine("info string unknown option '" + printable(name) + "', nothing changed");
        return;
    }
    UciOption& option = *options[index];
    // A value the option cannot read leaves it, and what it set, as they were.
    const std::optional<std::string> stored = storedValue(option, value);
    if (!stored) {
        writeLine("info string " + name + " unchanged: '" + printable(value) + "' is not " + valueForm(option));
        return;
    }
    // Copying the text can throw when memory runs out; the old value then stays and is applied
    // again below.
    try {
        option.value = *stored;
    } catch (const std::exception& ex) {
        writeLine(std::string("Exception(Uci): ") + ex.what());
    }
    // Writes the clamped number back, so the option shows the value in force and not the one asked
    // for.
    auto clampStored = [&](int64_t lo, int64_t hi) {
        const int64_t v = clampedOption(option.value, lo, hi);
        option.value = std::to_string(v);
        return v;
    };

    if (name == "Clear Hash") {
        e.table().clear();
    } else if (name == "Threads") {
        e.threadCountSetting = int32_t(clampStored(1, MaxThreads));
        setThreadCount(e, e.threadCountSetting);
    } else if (name == "Hash") {
        e.hashSizeMb = uint64_t(clampStored(HashMinMb, HashMaxMb));
        // Frees the old table first, so that two large tables never have to fit in memory
        // together. There is then nothing to fall back on, hence the check after building.
        e.transpositionTable.reset();
        e.transpositionTable = std::make_unique<TranspositionTable>(e.hashSizeMb);
        requireTable(e.table());
    } else if (name == "Positional_Evaluation_Weight" || name == "Tactical_Evaluation_Weight") {
        int32_t& weight = name == "Positional_Evaluation_Weight" ? e.positionalWeight : e.tacticalWeight;
        const int32_t wanted = int32_t(clampStored(WeightMin, WeightMax));
        // Sending the same weight again must not cost the engine what its searches have stored.
        if (wanted != weight) {
            weight = wanted;
            e.applyEvaluationWeights();
            e.forgetSearches();
        }
    } else if (name == "Use_Custom_Engine_Settings?") {
        customSettingsEnabled = option.value == "true";
    } else if (name == "Move Overhead") {
        e.moveOverheadMs = clampStored(0, MoveOverheadMaxMs);
    } else if (name == "MultiPV") {
        e.multiPv = int32_t(clampStored(1, MaxMultiPv));
    } else if (name == "UCI_Chess960") {
        // Every position from now on is read, and its castling written, by
        // the rules chosen; the current one is read again under them.
        e.board.setChess960(option.value == "true");
    } else if (name == "UCI_ShowWDL") {
        e.showWinDrawLoss = option.value == "true";
    } else if (name == "SyzygyPath") {
        reportTablebaseLoad(setTablebasePath(option.value));
    } else if (name == "SyzygyProbeDepth") {
        setProbeDepth(int(clampStored(ProbeDepthMin, ProbeDepthMax)));
    } else if (name == "SyzygyProbeLimit") {
        setProbeLimit(int(clampStored(0, ProbeLimitMax)));
    } else if (name == "Syzygy50MoveRule") {
        // Cursed wins stored as near-draws would now be wins, and back
        setFiftyMoveRule(option.value == "true");
        e.table().clear();
    } else if (name == "UCI_LimitStrength") {
        e.limitStrength = option.value == "true";
    } else if (name == "UCI_Elo") {
        e.strengthElo = int32_t(clampStored(MinStrengthElo, MaxStrengthElo));
    } else if (name == "Custom_Settings_File_Path") {
        customSettingsPath = option.value;
        // A failed load skips this, so stored search results are kept.
        if (loadAndReportParameters(customSettingsPath)) parametersChanged();
    } else if (const TuningParameter* tuned = findTuningParameter(name)) {
        // Rebuilds the piece-square tables, so it must run before parametersChanged takes the
        // board's sums from them.
        setTuningParameter(*tuned, int32_t(clampStored(tuned->min, tuned->max)));
        parametersChanged();
    } else if (const ClockRuleOption* rule = findClockRuleOption(name)) {
        // Changes the use of time and no score, so nothing has to be forgotten.
        e.clockRules.*rule->rule = int(clampStored(rule->min, rule->max));
    }
}

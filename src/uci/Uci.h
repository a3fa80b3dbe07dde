#pragma once
// The UCI command interpreter: reads one command line at a time from
// standard input, recognises it by its first word and carries it out. Long
// work (go) is handed to the search threads, so the interpreter keeps
// reading while the engine thinks.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "uci/UciOption.h"

class Engine;
class TranspositionTable;

enum CommandType : int32_t {
    CommandNone = 0,
    CommandQuit = 1,
    CommandUci = 2,
    CommandNewGame = 3,
    CommandIsReady = 4,
    CommandPosition = 5,
    CommandSetOption = 6,
    CommandGo = 7,
    CommandStop = 8,
    CommandPerft = 9,
    CommandPonderHit = 10,
    CommandTest = 11,
    CommandUnknown = 12,
};

extern const char* const commandWords[13];

// Lines longer than this are cut; the rest of such a line is read and dropped.
constexpr size_t MaxCommandLength = 1 << 20;

class UciInterpreter {
public:
    int32_t commandType = CommandUnknown;
    std::string line;
    std::vector<std::unique_ptr<UciOption>> options;

    static UciInterpreter& instance();

    CommandType readCommand(std::FILE* input = stdin);
    // Classifies an already read line (blanks collapsed here).
    CommandType setLine(const std::string& text);
    void executeCommand();

    void registerOptions(int defaultThreads);
    // The tuning build's spin options, one per tuned parameter half.
    void registerTuningOptions();
    int findOption(const std::string& name) const;
    void setOption();
    void positionCommand();
    void goCommand();
    void testCommand();
    void perftReport();
    void newGame();

private:
    Engine& engine();
    // Stops a running search and waits for its bestmove.
    void finishSearch();
    // After the evaluation parameters changed: the root's piece-square sums
    // again, and nothing scored the old way kept.
    void parametersChanged();
};

// Ends the process with status 1, saying why on standard error, when the
// transposition table could not be built: without it nothing can be searched.
void requireTable(const TranspositionTable& table);

// The identification of the build.
extern const char* const EngineName;
extern const char* const EngineVersion;
extern const char* const EngineAuthor;
std::string bannerLine();

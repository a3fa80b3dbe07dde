// Start-up: the process-wide tables, the Engine, the options and the search
// threads; then the UCI loop, or the benchmark for a command-line "bench".

#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "main/Engine.h"
#include "search/SearchTables.h"
#include "smp/ThreadPool.h"
#include "uci/Output.h"
#include "uci/TuningOptions.h"
#include "uci/Uci.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    initBoardTables();
    Engine& engine = Engine::instance();
    requireTable(engine.table());
    initSearchTables();

    UciInterpreter& uci = UciInterpreter::instance();
    const int defaultThreads = std::clamp(get_nprocs(), 1, MaxThreads);
    uci.registerOptions(defaultThreads);
#ifdef VARLENTO_TUNE
    uci.registerTuningOptions();
#endif
    const std::string argument = argc > 1 ? argv[1] : "";
    // The command-line benchmark searches with one thread, as its signature
    // is defined: every copy run side by side must count the same nodes.
    const bool benchmark = argument.find("bench") != std::string::npos;
    engine.threadCountSetting = benchmark ? 1 : defaultThreads;
    setThreadCount(engine, engine.threadCountSetting);

    writeLine(bannerLine());
    if (argc > 1) {
        if (benchmark) {
            uci.setLine("test " + argument);
            uci.testCommand();
#ifdef VARLENTO_TUNE
        } else if (argument == "spsa") {
            for (const TuningParameter& p : tuningParameters()) writeLine(spsaLine(p));
            for (const ClockRuleOption& rule : clockRuleOptions()) writeLine(spsaLine(rule));
#endif
        } else {
            writeLine(" Usage: ");
            writeLine(">varlento<enter> --> Enter in UCI mode ");
            writeLine(">varlento bench<enter> --> Runs a benchmark");
        }
    } else {
        CommandType command;
        do {
            command = uci.readCommand();
            uci.executeCommand();
        } while (command != CommandQuit);
    }

    // A search still running is stopped and every search thread joined.
    requestStop(engine);
    waitForSearchEnd(engine);
    stopThreads(engine);
    return 0;
}

// The test command: the fixed benchmark and the evaluation report.

#include <algorithm>
#include <cstdint>
#include <string>

#include "main/Engine.h"
#include "search/Search.h"
#include "smp/SearchThread.h"
#include "smp/ThreadPool.h"
#include "uci/Output.h"
#include "uci/StringUtil.h"
#include "uci/Uci.h"

namespace {

// The node total depends on this depth and on the positions below, so changing either makes new
// totals incomparable with earlier ones.
constexpr int BenchDepth = 14;

// The size must match the loop in runBenchmark: with fewer strings the remaining pointers would be
// null.
const char* const benchPositions[12] = {
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1",
    "1q2r1k1/5pb1/2bppnp1/p1p5/Nr2PPP1/1BBP4/1PP4Q/2KR3R w - - 0 1",
    "1k1r3q/1ppn3p/p4b2/4p3/8/P2N2P1/1PP1R1BP/2K1Q3 w - - 0 1",
    "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 6 11",
    "1Q6/5kpp/2p4r/b4p2/P2R4/1N4P1/5PKP/4q3 b - - 0 1",
    "r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1",
    "6k1/8/8/8/8/1p6/6K1/8 w - - 0 1",
    "8/1B3k2/4Rbp1/3Pp1p1/5p2/5P1P/3r2PK/8 b - - 0 1",
    "1r6/r7/2bkp3/1p1p1p1p/p1pP1PpP/P1P1P1B1/1PK4P/1N1B4 b - - 0 150",
    "8/8/8/8/3k4/1r6/6K1/8 w - - 0 1",
    "2n5/2P5/1Pk5/2B5/8/p7/8/1K6 b - - 2 86",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
};

void runBenchmark(UciInterpreter& uci, Engine& e) {
    writeLine("Executing benchmark...");
    SearchThread& main = e.mainThread();
    main.verbose = 0;
    // The signature is that of the search for one best move, whatever MultiPV says.
    const int32_t multiPv = e.multiPv;
    e.multiPv = 1;
    int64_t totalMs = 0, totalNodes = 0;
    for (int i = 0; i < 12; ++i) {
        writeLine("Position[" + std::to_string(i + 1) + "]: " + benchPositions[i]);
        uci.newGame();
        std::string why;
        e.board.setFromFen(benchPositions[i], why);
        // Nothing of the last go (a node limit, searchmoves) may reach the benchmark.
        e.limits.reset();
        e.searchMode = ModeDepth;
        e.limits.depth = BenchDepth;
        // Reads the search mode, the limits and the side to move and phase of the board, so it
        // must follow all of these.
        e.resolveClock(e.board);
        e.awaitingStop.store(false);
        e.awaitingPonderHit.store(false);
        startSearch(e);
        // The counters are read, and the next position set up, only once this search has ended.
        waitForSearchEnd(e);
        totalMs += main.elapsed;
        totalNodes += main.nodes.load();
    }
    main.verbose = 1;
    e.multiPv = multiPv;
    writeLine("");
    writeLine("Finished benchmark:  ");
    // Whole seconds, with a divisor of at least 1: 450000 nodes in 900 ms give 450000 per second
    // here, but 500000 in the last line, which divides by milliseconds.
    const int64_t seconds = totalMs / 1000;
    writeLine("Total time(seconds): " + std::to_string(seconds));
    writeLine("Total nodes:         " + std::to_string(totalNodes));
    writeLine("Nodes/Seconds:       " + std::to_string(totalNodes / (seconds > 0 ? seconds : 1)));
    // The summary that testing frameworks read from the last line up.
    writeLine(std::to_string(totalNodes) + " nodes " + std::to_string(totalNodes * 1000 / std::max<int64_t>(totalMs, 1)) +
              " nps");
}

void evaluationReport(Engine& e) {
    std::string report;
    e.mainThread().evaluator.evaluateWithReport(e.board, -MATE, MATE, report);
    // Relies on a report that is not empty, as pop_back on an empty string is undefined.
    report.pop_back();  // writeLine ends the last line
    writeLine(report);
}

}  // namespace

void UciInterpreter::testCommand() {
    // The words may stand anywhere in the line, and bench wins if both are there; any other test
    // line does nothing.
    if (containsText(line, "test bench"))
        runBenchmark(*this, engine());
    else if (containsText(line, "test eval"))
        evaluationReport(engine());
}

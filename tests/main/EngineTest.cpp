// The Engine's state across commands: whatever changes the evaluation must
// reach every search thread, and nothing scored the old way may be used again.

#include <gtest/gtest.h>

#include <string>

#include "../smp/SmpTestSupport.h"
#include "eval/Evaluator.h"
#include "uci/Uci.h"

namespace {

using smp_test::engine;
using smp_test::useThreads;

const std::string shippedPath = std::string(VARLENTO_SOURCE_DIR) + "/parameters.txt";

// Runs one command line through the shared interpreter as a session would: setLine takes the text,
// executeCommand acts on it. Options are registered only while the list is empty, so repeated
// calls don't add them twice. Standard output is captured and dropped to keep replies out of the
// test log.
void send(const std::string& line) {
    UciInterpreter& uci = UciInterpreter::instance();
    if (uci.options.empty()) uci.registerOptions(1);
    uci.setLine(line);
    testing::internal::CaptureStdout();
    uci.executeCommand();
    testing::internal::GetCapturedStdout();
}

Board startPosition() {
    Board b;
    b.setStartPosition();
    return b;
}

// Leaves in every thread's pawn cache, and in the table, what an evaluation
// made with other parameters would have left there.
void leaveStaleScores(Engine& e) {
    const Board b = startPosition();
    for (int i = 0; i < e.threadCount; ++i) {
        PawnCacheEntry& entry = e.threads[i]->evaluator.pawnEntry(b.pawnKey);
        // The entry carries the position's own pawn key, so a later evaluation would take these
        // made-up scores as a hit unless the command clears or invalidates them.
        entry.key = b.pawnKey;
        entry.structureScore[White] = makeScore(321, 123);
        entry.structureScore[Black] = makeScore(-45, 67);
    }
    Move none = noneMove;
    e.table().store(b.key, 77, 555, BoundExact, none, 12, 0);
}

TEST(EngineThreadState, EvaluationChangesForgetStaleScoresInEveryThread) {
    Engine& e = engine();
    useThreads(3);
    // The weights move to 80 and 120 and then back to 100, so the last two commands are real
    // changes too and leave the defaults for later tests.
    const char* const commands[] = {
        "ucinewgame",
        "setoption name Custom_Settings_File_Path value ",  // the shipped file, appended below
        "setoption name Positional_Evaluation_Weight value 80",
        "setoption name Tactical_Evaluation_Weight value 120",
        "setoption name Positional_Evaluation_Weight value 100",
        "setoption name Tactical_Evaluation_Weight value 100",
    };
    for (std::string command : commands) {
        // Only the settings-file command ends in a space, which marks it as needing the path.
        if (command.back() == ' ') command += shippedPath;
        leaveStaleScores(e);
        send(command);
        const Board b = startPosition();
        // The reference evaluator has none of the planted pawn entries. It takes the weights after
        // the command has run, so it scores with the values now in force.
        Evaluator fresh;
        fresh.positionalWeight = e.positionalWeight;
        fresh.tacticalWeight = e.tacticalWeight;
        const int expected = fresh.evaluate(b, -MATE, MATE);
        for (int i = 0; i < e.threadCount; ++i)
            EXPECT_EQ(e.threads[i]->evaluator.evaluate(b, -MATE, MATE), expected) << command << ", thread " << i;
        TTEntry entry;
        EXPECT_FALSE(e.table().probe(b.key, 0, entry)) << command << " kept the table";
    }
    useThreads(1);
}

TEST(EngineThreadState, NewSearchThreadsTakeTheWeightsInForce) {
    Engine& e = engine();
    send("setoption name Positional_Evaluation_Weight value 70");
    send("setoption name Tactical_Evaluation_Weight value 130");
    // The threads are added after the weights are set, so the setoption commands themselves cannot
    // have reached the new ones.
    useThreads(3);
    for (int i = 0; i < e.threadCount; ++i) {
        EXPECT_EQ(e.threads[i]->evaluator.positionalWeight, 70) << "thread " << i;
        EXPECT_EQ(e.threads[i]->evaluator.tacticalWeight, 130) << "thread " << i;
    }
    // The engine is shared between tests, so the weights and thread count are put back.
    send("setoption name Positional_Evaluation_Weight value 100");
    send("setoption name Tactical_Evaluation_Weight value 100");
    useThreads(1);
}

}  // namespace

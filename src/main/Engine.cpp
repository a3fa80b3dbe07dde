/*
 * Builds the process-wide board tables and an Engine's shared storage, and hands weights and
 * resets to its search threads; the constructor leaves threadCount at 0, so the per-thread loops
 * do nothing until threads are added.
 */
#include "main/Engine.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "board/Attacks.h"
#include "board/Keys.h"
#include "eval/Parameters.h"
#include "smp/SearchThread.h"
#include "smp/SplitPoint.h"
#include "smp/ThreadSlot.h"

void initBoardTables() {
    initGeometry();
    initSliderTables();
    seedGenerator();
    initDistanceTable();
    initKeys();
    buildPieceSquareTables();
}

Engine& Engine::instance() {
    // Never deleted, so no destructor runs at exit.
    static Engine* engine = new Engine;
    return *engine;
}

Engine::Engine(uint64_t tableMb)
    : hashSizeMb(tableMb),
      threadSlots(std::make_unique<ThreadSlot[]>(MaxThreads)),
      splitPoints(std::make_unique<SplitPoint[][SplitPointsPerThread]>(MaxThreads)) {
    limits.reset();
    // The processors this process may run on, which a container or taskset
    // may make fewer than the machine has.
    cpu_set_t allowed;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    processorCount = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                         ? CPU_COUNT(&allowed)
                         : std::max(1, int(std::thread::hardware_concurrency()));
    transpositionTable = std::make_unique<TranspositionTable>(hashSizeMb);
}

// Defined here because unique_ptr needs the complete slot, split point and thread types to delete
// them.
Engine::~Engine() = default;

void Engine::forgetSearches() {
    table().clear();
    for (int i = 0; i < threadCount; ++i) {
        threads[i]->evaluator.clearCache();
        threads[i]->killers.clear();
    }
}

// Cached scores stay as they are, so changed weights also need forgetSearches.
void Engine::applyEvaluationWeights() {
    for (int i = 0; i < threadCount; ++i) {
        threads[i]->evaluator.positionalWeight = positionalWeight;
        threads[i]->evaluator.tacticalWeight = tacticalWeight;
    }
}

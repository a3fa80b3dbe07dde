#include "main/Engine.h"

Engine& Engine::instance() {
    static Engine* engine = new Engine;
    return *engine;
}

Engine::Engine() {
    limits.reset();
    transpositionTable = std::make_unique<TranspositionTable>(hashSizeMb);
}

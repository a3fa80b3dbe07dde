#pragma once
// Builds the process-wide tables once, in the engine's start-up order, for
// any test that sets up Boards or evaluates.

#include "board/Attacks.h"
#include "board/Keys.h"
#include "eval/Parameters.h"
#include "main/Engine.h"

inline void initEngineTables() {
    static const bool built = [] {
        initBoardTables();
        return true;
    }();
    (void)built;
}

#pragma once
// What a search score says about the game's end: the expected shares of
// wins, draws and losses for the side to move, per mille, as the "wdl" of
// the info lines shows them.
//
// The model is the engine's own, fitted to the results of its self-play
// games (tools/wdl_fit.py): a win is expected with probability
// 1 / (1 + exp((a - score) / b)) and a loss with the same curve mirrored,
// where a and b follow the game phase, so that the same score means more
// with less material on the board.

struct WinDrawLoss {
    int win;
    int draw;
    int loss;
};

// `score` in centipawns from the side to move's view (mate scores give a
// certain result); `phase` 0..32, 0 with all material on the board. The
// three always sum to 1000.
WinDrawLoss winDrawLossOf(int score, int phase);

#pragma once
// The fit: the mean squared error between each position's target and
// sigmoid(K x evaluation), minimised by full-batch gradient descent with Adam
// over the tunable values, on several threads. The target is the game's
// result, or a blend of it with the expected score of the search's score.

#include <vector>

#include "fit/TrainingSet.h"

class TunableSet;

// sigmoid(K x evaluation) is the expected score for an evaluation in centipawns.
double expectedScore(double evaluation, double k);

// The mean error over the set, and with `gradient` given (sized like the
// values) its gradient with respect to every value.
double meanError(const TrainingSet& data, const std::vector<double>& values, double k, int threads,
                 std::vector<double>* gradient = nullptr);

// The K that gives the values the lowest mean error (golden-section search).
// Fitted to the results, before blendTargets makes the targets depend on K.
double fitScaling(const TrainingSet& data, const std::vector<double>& values, int threads);

// Every target becomes lambda x result + (1 - lambda) x sigmoid(K x score);
// a position without a score keeps its result. Lambda 1 leaves the results.
void blendTargets(TrainingSet& data, double lambda, double k);

// Adam's moments, kept with the values so that a run can resume.
struct AdamState {
    std::vector<double> firstMoment, secondMoment;
    long steps = 0;

    explicit AdamState(size_t n = 0) : firstMoment(n, 0.0), secondMoment(n, 0.0) {}
};

// One step of the learning rate `rate` (centipawns), values kept within their bounds.
void adamStep(const TunableSet& set, std::vector<double>& values, const std::vector<double>& gradient,
              AdamState& state, double rate);

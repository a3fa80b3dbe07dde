/*
 * Measures how well a set of values predicts the targets and moves the values to lower that error.
 * meanError splits the positions among threads, each running accumulate into its own Partial, and
 * adds the parts up after joining. fitScaling calls it repeatedly without a gradient to find K,
 * while adamStep takes the gradient it produced and changes the values in place. blendTargets
 * overwrites the targets that meanError reads.
 */
#include "fit/Tuner.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "fit/TunableParameters.h"

namespace {

constexpr double Beta1 = 0.9, Beta2 = 0.999, Epsilon = 1e-12;

// K is searched between these, the scale on which a pawn is worth anything
// from a sure draw to a sure win.
constexpr double LowestScaling = 1e-4, HighestScaling = 0.1;

struct Partial {
    double error = 0;
    std::vector<double> gradient;
};

void accumulate(const TrainingSet& data, const std::vector<double>& values, double k, size_t begin, size_t end,
                Partial& out, bool withGradient) {
    for (size_t i = begin; i < end; ++i) {
        const TrainingPosition& p = data.positions[i];
        const double s = expectedScore(data.evaluate(p, values), k);
        const double miss = s - p.target;
        out.error += miss * miss;
        if (!withGradient) continue;
        // d(miss^2)/d(evaluation), split between the halves by the phase.
        const double slope = 2 * miss * s * (1 - s) * k;
        // Phase 0 is all middlegame and 32 all endgame; at phase 8 the middlegame value gets 24/32
        // of the slope and the endgame value 8/32.
        const double mgShare = slope * (32 - p.phase) / 32, egShare = slope * p.phase / 32;
        for (uint32_t c = p.first; c < p.first + p.count; ++c) {
            const Coefficient co = data.coefficients[c];
            out.gradient[2 * co.entry] += mgShare * co.count;
            out.gradient[2 * co.entry + 1] += egShare * co.count;
        }
    }
}

}  // namespace

double expectedScore(double evaluation, double k) { return 1 / (1 + std::exp(-k * evaluation)); }

double meanError(const TrainingSet& data, const std::vector<double>& values, double k, int threads,
                 std::vector<double>* gradient) {
    // Returns before the clamp and the divisions, which need n of at least 1; the gradient is left
    // untouched.
    if (data.size() == 0) return 0;
    const size_t n = data.size();
    const size_t parts = std::clamp<size_t>(threads, 1, n);
    std::vector<Partial> partials(parts);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < parts; ++t) {
        if (gradient) partials[t].gradient.assign(values.size(), 0.0);
        // The ranges meet without gaps: 10 positions in 4 parts split at 0, 2, 5, 7 and 10.
        // partials is never resized, so the references stay valid.
        workers.emplace_back(accumulate, std::cref(data), std::cref(values), k, n * t / parts, n * (t + 1) / parts,
                             std::ref(partials[t]), gradient != nullptr);
    }
    for (std::thread& w : workers) w.join();

    double error = 0;
    if (gradient) gradient->assign(values.size(), 0.0);
    for (const Partial& p : partials) {
        error += p.error;
        if (gradient)
            for (size_t j = 0; j < values.size(); ++j) (*gradient)[j] += p.gradient[j] / double(n);
    }
    return error / double(n);
}

double fitScaling(const TrainingSet& data, const std::vector<double>& values, int threads) {
    // Golden section over log K: the error is unimodal in K.
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double lo = std::log(LowestScaling), hi = std::log(HighestScaling);
    double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
    double fa = meanError(data, values, std::exp(a), threads), fb = meanError(data, values, std::exp(b), threads);
    for (int i = 0; i < 60; ++i) {
        if (fa < fb) {
            // The golden ratio puts the old inner point exactly where the new interval needs one,
            // so each round costs one meanError call. After 60 rounds the width in log K has
            // shrunk from 6.9 to about 2e-12.
            hi = b, b = a, fb = fa;
            a = hi - ratio * (hi - lo);
            fa = meanError(data, values, std::exp(a), threads);
        } else {
            lo = a, a = b, fa = fb;
            b = lo + ratio * (hi - lo);
            fb = meanError(data, values, std::exp(b), threads);
        }
    }
    return std::exp((lo + hi) / 2);
}

void blendTargets(TrainingSet& data, double lambda, double k) {
    // Starts from result, not from target, so a second call does not compound the first. With
    // lambda 0.75, a win scored 0 gets 0.75 + 0.25 x 0.5 = 0.875.
    for (TrainingPosition& p : data.positions)
        p.target = p.hasScore ? float(lambda * p.result + (1 - lambda) * expectedScore(p.score, k)) : p.result;
}

void adamStep(const TunableSet& set, std::vector<double>& values, const std::vector<double>& gradient,
              AdamState& state, double rate) {
    // Counted first, since at 0 steps both corrections would be 0 and the divisions below would
    // fail.
    ++state.steps;
    const double correction1 = 1 - std::pow(Beta1, double(state.steps));
    const double correction2 = 1 - std::pow(Beta2, double(state.steps));
    for (size_t j = 0; j < values.size(); ++j) {
        double& m = state.firstMoment[j];
        double& v = state.secondMoment[j];
        m = Beta1 * m + (1 - Beta1) * gradient[j];
        v = Beta2 * v + (1 - Beta2) * gradient[j] * gradient[j];
        // On the first step m / correction1 is the gradient and v / correction2 its square, so the
        // step is about rate, whatever the gradient's size. An entry whose gradient has been 0
        // throughout stays put, as Epsilon turns 0 / 0 into 0.
        const double step = rate * (m / correction1) / (std::sqrt(v / correction2) + Epsilon);
        const double bound = set[int(j / 2)].bound;
        values[j] = std::clamp(values[j] - step, -bound, bound);
    }
}

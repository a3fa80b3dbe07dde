#include "uci/WinDrawLoss.h"

#include <algorithm>
#include <cmath>

#include "uci/Report.h"

namespace {

// Fitted by tools/wdl/wdl_fit.py; tools/wdl/fit.txt holds the data, the
// likelihoods and the held-out calibration of this fit.
constexpr double WinScore[3] = {67.232, -40.709, 175.917};  // a = a0 + a1 x + a2 x^2, x = phase / 32
constexpr double Spread[3] = {144.750, -69.451, 27.791};   // b, the same way
constexpr double MinSpread = 1.0;
// Scores beyond this leave nothing uncertain; the fit clamps them the same way.
constexpr int ScoreLimit = 2000;

double winShare(double score, double a, double b) { return 1.0 / (1.0 + std::exp((a - score) / b)); }

}  // namespace

WinDrawLoss winDrawLossOf(int score, int phase) {
    // A score shown as a mate is a certain result.
    if (score > ReportedMateThreshold) return {1000, 0, 0};
    if (score < -ReportedMateThreshold) return {0, 0, 1000};
    const double x = std::clamp(phase, 0, 32) / 32.0;
    const double a = WinScore[0] + WinScore[1] * x + WinScore[2] * x * x;
    const double b = std::max(Spread[0] + Spread[1] * x + Spread[2] * x * x, MinSpread);
    const double s = std::clamp(score, -ScoreLimit, ScoreLimit);
    const int win = int(std::lround(1000 * winShare(s, a, b)));
    const int loss = std::min(int(std::lround(1000 * winShare(-s, a, b))), 1000 - win);
    return {win, 1000 - win - loss, loss};
}

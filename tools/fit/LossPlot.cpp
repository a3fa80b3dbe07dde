/*
 * Draws two series of numbers as lines on an RGB canvas in memory and returns the picture as PNG
 * bytes. The range of values over both series comes first, because both curves and the axis labels
 * are scaled by it. Grid, labels and axes are painted next and the curves last, so that they lie
 * on top. All painting ends in Canvas::dot, which drops points outside the image.
 */
#include "fit/LossPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fit/Png.h"

namespace {

constexpr int Width = 800, Height = 480;
constexpr int Left = 90, Right = 20, Top = 20, Bottom = 40;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour Ink{60, 60, 60}, Grid{225, 225, 225}, Blue{30, 90, 200}, Red{210, 40, 40};

class Canvas {
public:
    Canvas() : pixels(size_t(3) * Width * Height, 255) {}

    void dot(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= Width || y >= Height) return;
        uint8_t* p = &pixels[(size_t(y) * Width + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    // Takes at least one step per pixel of the longer side, so the line has no gaps. The added 1
    // keeps `steps` above zero when both ends coincide, and the second dot makes the line two
    // pixels thick.
    void line(double x0, double y0, double x1, double y1, Colour c) {
        const int steps = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            const int x = int(std::lround(x0 + t * (x1 - x0))), y = int(std::lround(y0 + t * (y1 - y0)));
            dot(x, y, c), dot(x, y + 1, c);
        }
    }
    // Digits and the decimal point of a 3 x 5 font, drawn at twice its size.
    void text(int x, int y, const std::string& s, Colour c) {
        // Each glyph is 15 bits, row by row from the top: the upper left pixel is bit 14, the
        // lower right bit 0. The point follows the ten digits.
        static const uint16_t glyphs[11] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF,
                                            0x79EF, 0x7249, 0x7BEF, 0x7BCF, 0x0002};
        for (char ch : s) {
            const int g = ch == '.' ? 10 : ch - '0';
            if (g < 0 || g > 10) continue;
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (glyphs[g] >> (14 - 3 * row - col) & 1)
                        for (int d = 0; d < 4; ++d) dot(x + 2 * col + d % 2, y + 2 * row + d / 2, c);
            x += 8;
        }
    }

    std::vector<uint8_t> pixels;
};

std::string decimal(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.5f", v);
    return buffer;
}

}  // namespace

std::string lossPlotPng(const std::vector<double>& training, const std::vector<double>& validation) {
    Canvas canvas;
    const size_t points = std::max(training.size(), validation.size());
    double lo = 1e300, hi = -1e300;
    for (const auto* series : {&training, &validation})
        for (double v : *series) lo = std::min(lo, v), hi = std::max(hi, v);
    if (points == 0) lo = 0, hi = 1;
    // A flat curve would make yAt divide by zero. Widened evenly, it runs at half height.
    if (hi - lo < 1e-9) lo -= 1e-4, hi += 1e-4;
    const double plotWidth = Width - Left - Right, plotHeight = Height - Top - Bottom;
    auto xAt = [&](size_t i) { return Left + plotWidth * (points > 1 ? double(i) / double(points - 1) : 0.0); };
    auto yAt = [&](double v) { return Top + plotHeight * (hi - v) / (hi - lo); };

    for (int k = 0; k <= 4; ++k) {
        const double y = Top + plotHeight * k / 4;
        canvas.line(Left, y, Width - Right, y, Grid);
        canvas.text(4, int(y) - 5, decimal(hi - (hi - lo) * k / 4), Ink);
    }
    canvas.line(Left, Top, Left, Height - Bottom, Ink);
    canvas.line(Left, Height - Bottom, Width - Right, Height - Bottom, Ink);
    canvas.text(Left - 4, Height - Bottom + 10, "0", Ink);
    const std::string last = std::to_string(points > 0 ? points - 1 : 0);
    // Right-aligned by the 8 pixels text() advances per character: "120" starts at 780 - 24 = 756.
    canvas.text(Width - Right - 8 * int(last.size()), Height - Bottom + 10, last, Ink);

    // Segments join neighbouring points, so a series of one point draws nothing.
    for (const auto& [series, colour] : {std::pair{&training, Blue}, std::pair{&validation, Red}})
        for (size_t i = 1; i < series->size(); ++i)
            canvas.line(xAt(i - 1), yAt((*series)[i - 1]), xAt(i), yAt((*series)[i]), colour);
    return encodePng(Width, Height, canvas.pixels);
}

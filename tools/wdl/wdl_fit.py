#!/usr/bin/env python3
"""Fits the win/draw/loss model of the info lines to self-play games.

Reads positions written by varlento-datagen (`FEN ; result ; score`, the
result and the score from White's view) and fits, by maximum likelihood,

    P(win)  = 1 / (1 + exp((a - s) / b))
    P(loss) = 1 / (1 + exp((a + s) / b))
    P(draw) = 1 - P(win) - P(loss)

for the side to move's score s, where a and b are quadratics in the game
phase x = phase / 32 (phase = 40 - P - N - B - 2R - 4Q, clamped to 0..32, as
the engine counts it). A tenth of the positions, chosen by a hash of the
line, is held out; the script prints the constants for src/uci/WinDrawLoss.cpp,
the log-likelihood per position on both parts, a calibration table of the
held-out part (predicted against observed shares, per predicted decile),
and draws that table as a PNG.

    tools/wdl/wdl_fit.py --data selfplay.txt [--report fit.txt] [--plot calibration.png]
    tools/wdl/wdl_fit.py --replot fit.txt --plot calibration.png

The fit needs only the Python standard library; the plot needs matplotlib
(Debian: python3-matplotlib).
"""

import argparse
import math
import struct
import sys
import zlib

MATE_BOUND = 14900
SCORE_LIMIT = 2000  # scores are clamped here for the fit: beyond it nothing is uncertain
BIN = 5  # centipawns per score bin
PHASE_WEIGHT = {"p": 1, "n": 1, "b": 1, "r": 2, "q": 4}


def phase_of(placement):
    weight = sum(PHASE_WEIGHT.get(ch.lower(), 0) for ch in placement)
    return min(max(40 - weight, 0), 32)


def held_out(line):
    return zlib.crc32(line.encode()) % 10 == 0


def read(path):
    """Counts of (win, draw, loss) per (phase, score bin), from the side to move's view."""
    fit, test = {}, {}
    with open(path) as data:
        for line in data:
            fields = [f.strip() for f in line.split(";")]
            if len(fields) != 3:
                continue
            fen, result, score = fields
            words = fen.split()
            if len(words) < 2 or abs(int(score)) >= MATE_BOUND:
                continue
            white = words[1] == "w"
            s = int(score) if white else -int(score)
            r = float(result) if white else 1.0 - float(result)
            outcome = 0 if r == 1.0 else 2 if r == 0.0 else 1
            s = max(-SCORE_LIMIT, min(SCORE_LIMIT, s))
            key = (phase_of(words[0]), round(s / BIN) * BIN)
            counts = (test if held_out(line.strip()) else fit).setdefault(key, [0, 0, 0])
            counts[outcome] += 1
    return fit, test


def coefficients(p, x):
    a = p[0] + p[1] * x + p[2] * x * x
    b = p[3] + p[4] * x + p[5] * x * x
    return a, max(b, 1.0)


def probabilities(p, phase, s):
    a, b = coefficients(p, phase / 32)
    win = 1 / (1 + math.exp(min(700.0, (a - s) / b)))
    loss = 1 / (1 + math.exp(min(700.0, (a + s) / b)))
    return win, max(1e-12, 1 - win - loss), loss


def log_likelihood(p, bins):
    total, count = 0.0, 0
    for (phase, s), counts in bins.items():
        probs = probabilities(p, phase, s)
        for k in range(3):
            if counts[k]:
                total += counts[k] * math.log(max(probs[k], 1e-12))
                count += counts[k]
    return total / max(count, 1)


def fit(bins):
    """Gradient ascent with Adam on numerical gradients; the data are binned, so each pass is cheap."""
    p = [150.0, 0.0, 0.0, 120.0, 0.0, 0.0]
    m, v = [0.0] * 6, [0.0] * 6
    rate, h = 2.0, 1e-3
    for step in range(1, 801):
        base = log_likelihood(p, bins)
        grad = []
        for i in range(6):
            q = list(p)
            q[i] += h
            grad.append((log_likelihood(q, bins) - base) / h)
        for i in range(6):
            m[i] = 0.9 * m[i] + 0.1 * grad[i]
            v[i] = 0.999 * v[i] + 0.001 * grad[i] * grad[i]
            mh, vh = m[i] / (1 - 0.9**step), v[i] / (1 - 0.999**step)
            p[i] += rate * mh / (math.sqrt(vh) + 1e-12)
        if step % 200 == 0:
            rate /= 2
    return p


def calibration(p, bins):
    """Per predicted decile of each outcome: positions, mean predicted share, observed share."""
    table = []
    for k, name in enumerate(("win", "draw", "loss")):
        deciles = [[0, 0.0, 0] for _ in range(10)]
        for (phase, s), counts in bins.items():
            n = sum(counts)
            predicted = probabilities(p, phase, s)[k]
            d = deciles[min(int(predicted * 10), 9)]
            d[0] += n
            d[1] += predicted * n
            d[2] += counts[k]
        table.append((name, [(n, pred / n, obs / n) for n, pred, obs in deciles if n]))
    return table


def write_png(path, table, title="Win/draw/loss model on held-out self-play positions"):
    """Predicted against observed shares per predicted decile, with 95 % binomial error bars
    (positions counted as independent, though ten come from each game)."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(6, 6), dpi=100)
    ax.plot([0, 1], [0, 1], color="grey", linewidth=1, label="perfect calibration")
    colours = {"win": "tab:blue", "draw": "tab:green", "loss": "tab:red"}
    for name, rows in table:
        xs = [pred for _, pred, _ in rows]
        ys = [obs for _, _, obs in rows]
        errors = [1.96 * math.sqrt(max(obs * (1 - obs), 1e-9) / n) for n, _, obs in rows]
        ax.errorbar(xs, ys, yerr=errors, fmt="o", markersize=5, capsize=3, color=colours[name],
                    label=f"{name} ({sum(n for n, _, _ in rows)} positions)")
    ax.set_xlim(0, 1)
    ax.set_ylim(0, 1)
    ax.set_aspect("equal")
    ax.grid(True, linewidth=0.3)
    ax.set_xlabel("predicted share (mean over a predicted decile)")
    ax.set_ylabel("observed share in the held-out games")
    ax.set_title(title)
    ax.legend(loc="upper left")
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def read_report_table(path):
    """The calibration table of a report written by --report."""
    table, rows = [], None
    for line in open(path):
        words = line.split()
        if len(words) == 1 and words[0].rstrip(":") in ("win", "draw", "loss"):
            rows = []
            table.append((words[0].rstrip(":"), rows))
        elif rows is not None and len(words) == 3 and words[0].isdigit():
            rows.append((int(words[0]), float(words[1]), float(words[2])))
        else:
            rows = None
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", help="positions written by varlento-datagen")
    parser.add_argument("--report", help="also write the report to this file")
    parser.add_argument("--plot", help="write the held-out calibration as a PNG (needs matplotlib)")
    parser.add_argument("--replot", metavar="REPORT",
                        help="draw --plot from the table of a report written earlier, fitting nothing")
    args = parser.parse_args()
    if args.replot:
        if not args.plot:
            parser.error("--replot needs --plot")
        write_png(args.plot, read_report_table(args.replot))
        return
    if not args.data:
        parser.error("--data is required")

    fit_bins, test_bins = read(args.data)
    n_fit = sum(sum(c) for c in fit_bins.values())
    n_test = sum(sum(c) for c in test_bins.values())
    if not n_fit or not n_test:
        sys.exit("no positions with a result and a score")
    p = fit(fit_bins)
    lines = [
        f"data: {args.data}, {n_fit} positions fitted, {n_test} held out",
        "constants (a = a0 + a1 x + a2 x^2, b = b0 + b1 x + b2 x^2, x = phase / 32):",
        "  a: " + ", ".join(f"{c:.3f}" for c in p[:3]),
        "  b: " + ", ".join(f"{c:.3f}" for c in p[3:]),
        f"log-likelihood per position: fitted {log_likelihood(p, fit_bins):.5f}, "
        f"held out {log_likelihood(p, test_bins):.5f}",
        "held-out calibration (positions, predicted share, observed share) per predicted decile:",
    ]
    table = calibration(p, test_bins)
    for name, rows in table:
        lines.append(f"  {name}:")
        lines += [f"    {n:7d}  {pred:.3f}  {obs:.3f}" for n, pred, obs in rows]
    report = "\n".join(lines) + "\n"
    print(report, end="")
    if args.report:
        with open(args.report, "w") as out:
            out.write(report)
    if args.plot:
        write_png(args.plot, table)


if __name__ == "__main__":
    main()

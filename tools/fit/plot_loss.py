#!/usr/bin/env python3
"""Draws the loss curve that varlento-fit writes beside its output
(OUT-loss.csv: epoch, training loss, held-out loss, learning rate).

    tools/fit/plot_loss.py parameters-tuned-loss.csv [--out loss.png] [--title TEXT]

The training and held-out losses share the left axis, the learning rate has
the right one (a log scale, since the rate falls geometrically). The image
goes to --out, by default the CSV's name with .png. Needs matplotlib
(Debian: python3-matplotlib).
"""

import argparse
import csv
import os
import sys

COLUMNS = ["epoch", "training_loss", "validation_loss", "learning_rate"]


def read_curve(path):
    """The columns of the CSV as lists of numbers, by name."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if not rows or rows[0] != COLUMNS:
        raise ValueError(f"{path}: not a loss curve of varlento-fit (the header is not {','.join(COLUMNS)})")
    if len(rows) < 2:
        raise ValueError(f"{path}: no epochs")
    curve = {name: [] for name in COLUMNS}
    for number, row in enumerate(rows[1:], start=2):
        if len(row) != len(COLUMNS):
            raise ValueError(f"{path}:{number}: {len(row)} fields, not {len(COLUMNS)}")
        try:
            for name, field in zip(COLUMNS, row):
                curve[name].append(float(field))
        except ValueError:
            raise ValueError(f"{path}:{number}: not a number in {','.join(row)}") from None
    return curve


def plot(curve, out, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, losses = plt.subplots(figsize=(8, 4.8), dpi=100)
    losses.plot(curve["epoch"], curve["training_loss"], color="tab:blue", label="training loss")
    losses.plot(curve["epoch"], curve["validation_loss"], color="tab:red", label="held-out loss")
    losses.set_xlabel("epoch")
    losses.set_ylabel("mean squared error")
    losses.grid(True, alpha=0.3)
    rates = losses.twinx()
    rates.plot(curve["epoch"], curve["learning_rate"], color="tab:grey", linestyle="--", label="learning rate")
    rates.set_ylabel("learning rate (centipawns)")
    rates.set_yscale("log")
    lines = losses.get_lines() + rates.get_lines()
    losses.legend(lines, [line.get_label() for line in lines], loc="upper right")
    losses.set_title(title)
    figure.tight_layout()
    figure.savefig(out)
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("csv", help="the loss curve, OUT-loss.csv")
    parser.add_argument("--out", help="the image (the CSV's name with .png)")
    parser.add_argument("--title", default="varlento-fit: loss per epoch")
    args = parser.parse_args()
    out = args.out or os.path.splitext(args.csv)[0] + ".png"
    try:
        curve = read_curve(args.csv)
    except (OSError, ValueError) as e:
        sys.exit(f"plot_loss.py: {e}")
    plot(curve, out, args.title)
    print(f"wrote {out}: {len(curve['epoch'])} epochs")


if __name__ == "__main__":
    main()

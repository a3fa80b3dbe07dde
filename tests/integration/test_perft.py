"""Perft of the real engine over the UCI streams, against perft_suite.epd and,
with UCI_Chess960 on, perft960_suite.epd (counts of an independent engine).

Every depth of every position in the EPD files is run (the deep counts take a
while in a Release build). A line reads: FEN ;D1 n ;D2 n ... The environment
variable VARLENTO_PERFT_MAX_NODES skips the counts above that many leaves, for
slow sanitizer builds; by default nothing is skipped.

Run: python3 test_perft.py <path-to-varlento>
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from varlento.uci import DEFAULT_TIMEOUT, EngineError, UciEngine  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Each suite with whether it is played by the Chess960 rules.
SUITES = [(os.path.join(HERE, "perft_suite.epd"), False), (os.path.join(HERE, "perft960_suite.epd"), True)]
DEPTH_FIELD = re.compile(r"^D(\d+)\s+(\d+)$")
# Generous: a sanitizer build may count well under a million leaves a second.
SECONDS_PER_MILLION_LEAVES = 2.0


def read_suite(path):
    """[(fen, [(depth, count), ...]), ...] and the number of lines that should hold a position."""
    suite, position_lines = [], 0
    with open(path, encoding="utf-8") as epd:
        for number, raw in enumerate(epd, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            position_lines += 1
            fen, *fields = [part.strip() for part in line.split(";")]
            depths = []
            for field in fields:
                match = DEPTH_FIELD.match(field)
                if not match:
                    sys.exit(f"{path}:{number}: cannot read {field!r}")
                depths.append((int(match.group(1)), int(match.group(2))))
            if len(fen.split()) != 6 or not depths:
                sys.exit(f"{path}:{number}: expected a six-field FEN and at least one depth")
            suite.append((fen, depths))
    return suite, position_lines


def max_nodes():
    text = os.environ.get("VARLENTO_PERFT_MAX_NODES", "").strip()
    if not text:
        return None
    try:
        return int(text)
    except ValueError:
        sys.exit(f"VARLENTO_PERFT_MAX_NODES must be a whole number, not {text!r}")


def perft(engine, depth, expected):
    """Runs one perft and returns the count of its "info Finished perft:" line."""
    engine.send(f"perft {depth}")
    timeout = DEFAULT_TIMEOUT + SECONDS_PER_MILLION_LEAVES * expected / 1e6
    lines = engine.expect_prefix("info Finished perft: ", timeout)
    return int(lines[-1][len("info Finished perft: "):])


def run_suite(engine, path, limit):
    """(failures, positions run, depths run, depths skipped, depths in the suite) of one EPD file."""
    suite, position_lines = read_suite(path)
    if len(suite) != position_lines:
        sys.exit(f"{path}: {position_lines} position lines but {len(suite)} positions read")
    expected_runs = sum(len(depths) for _, depths in suite)
    failures, positions_run, depths_run, skipped = [], 0, 0, 0
    for fen, depths in suite:
        engine.send(f"position fen {fen}")
        ran_here = False
        for depth, expected in depths:
            if limit is not None and expected > limit:
                skipped += 1
                continue
            started = time.monotonic()
            try:
                count = perft(engine, depth, expected)
            except EngineError as error:
                sys.exit(f"FAIL {fen} depth {depth}: {error}")
            seconds = time.monotonic() - started
            depths_run += 1
            ran_here = True
            verdict = "ok" if count == expected else "FAIL"
            print(f"{verdict:4} {fen} depth {depth}: {count} (expected {expected}), {seconds:.2f} s", flush=True)
            if count != expected:
                failures.append((fen, depth, count, expected))
        positions_run += ran_here
    print(f"{os.path.basename(path)}: {positions_run} positions, {depths_run} depths run, {skipped} skipped over "
          f"the leaf limit; the suite holds {len(suite)} positions and {expected_runs} depths", flush=True)
    if depths_run + skipped != expected_runs:
        sys.exit(f"FAIL: {depths_run + skipped} depths accounted for, {path} holds {expected_runs}")
    return failures


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} <path-to-varlento>")
    limit = max_nodes()
    failures = []
    with UciEngine(os.path.abspath(sys.argv[1])) as engine:
        engine.read_line()  # the banner
        for path, chess960 in SUITES:
            engine.send(f"setoption name UCI_Chess960 value {'true' if chess960 else 'false'}")
            failures += run_suite(engine, path, limit)
        status = engine.quit()

    if status != 0:
        sys.exit(f"FAIL: quit ended the engine with status {status}")
    if failures:
        sys.exit(f"FAIL: {len(failures)} wrong counts")
    print("all counts match")


if __name__ == "__main__":
    main()

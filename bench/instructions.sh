#!/usr/bin/env bash
# Instructions per search node, counted by valgrind's callgrind: a figure
# that the machine's load cannot move, for steps too small for a timing.
#
#   bench/instructions.sh [--depth D] engine [engine...]
#
# Each engine searches the same three benchmark positions (a middlegame, a
# position with castling rights, the start position) on one thread to depth
# D (11 unless given), each in a process of its own. The instructions of a
# process that only starts and quits are taken off each, so that what is
# left is the searches' own work, and that is divided by their nodes.
# Prints, per engine, its nodes, instructions and instructions per node;
# with two or more, each one's ratio to the first. Valgrind knows no AVX-512:
# on a processor that has it, compare builds made with PORTABLE=1.
set -euo pipefail

if [[ ${1:-} == --help || ${1:-} == -h || $# -eq 0 ]]; then
    sed -n '2,15s/^# \{0,1\}//p' "$0"
    exit 0
fi
depth=11
if [[ $1 == --depth ]]; then
    depth=$2
    shift 2
fi
command -v valgrind >/dev/null || { echo "bench/instructions.sh needs valgrind (Debian: valgrind)" >&2; exit 2; }

fens=(
    "r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1"
    "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 6 11"
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions of one engine process, its output in $work/out: with a fen,
# it searches that position and quits after its bestmove (quit sent sooner
# would stop the search); without, it only starts and quits.
instructions() {
    local engine=$1 fen=${2:-} out=$work/callgrind.out
    rm -f "$out"
    : > "$work/out"
    {
        printf 'setoption name Threads value 1\nisready\n'
        if [[ -n $fen ]]; then
            printf 'ucinewgame\nposition fen %s\ngo depth %d\n' "$fen" "$depth"
            # An engine that died answers nothing: give up after an hour.
            for (( wait = 0; wait < 18000; ++wait )); do
                grep -q '^bestmove' "$work/out" && break
                sleep 0.2
            done
        fi
        echo quit
    } | valgrind --tool=callgrind --callgrind-out-file="$out" "$engine" > "$work/out" 2> "$work/valgrind.log" || {
        grep -m 3 -E 'unhandled instruction|SIGILL|Process terminating' "$work/valgrind.log" >&2
        echo "bench/instructions.sh: $engine failed under valgrind (built for AVX-512? use PORTABLE=1)" >&2
        exit 1
    }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out"
}

first=
for engine in "$@"; do
    [[ -x $engine ]] || { echo "bench/instructions.sh: $engine is not an executable" >&2; exit 2; }
    idle=$(instructions "$engine")
    total=0
    nodes=0
    for fen in "${fens[@]}"; do
        run=$(instructions "$engine" "$fen")
        grep -q '^bestmove' "$work/out" || { echo "bench/instructions.sh: $engine gave no bestmove for $fen" >&2; exit 1; }
        total=$(( total + run - idle ))
        nodes=$(( nodes + $(awk '/^info nodes/ { last = $3 } END { print last }' "$work/out") ))
    done
    perNode=$(awk -v t="$total" -v n="$nodes" 'BEGIN { printf "%.1f", t / n }')
    line="$engine: $nodes nodes, $total instructions, $perNode a node"
    if [[ -z $first ]]; then
        first=$perNode
    else
        line+=" ($(awk -v a="$perNode" -v b="$first" 'BEGIN { printf "%.3f", a / b }') of the first)"
    fi
    echo "$line"
done

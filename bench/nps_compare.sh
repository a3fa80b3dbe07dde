#!/usr/bin/env bash
# Nodes per second of two builds, measured in one run so that both see the
# same machine: `bench` of the old binary, then the new one, then the old
# again, and so on, for the given number of rounds (7 unless given).
#
#   bench/nps_compare.sh [--rounds N] old-binary new-binary
#
# Prints every run's nps (from the engine's last line, "N nodes M nps"), the
# load average before and after, then per binary the median, the lowest and
# the highest, and the ratio of the medians, new over old. Both binaries must
# search the same tree: a different node total ends the run.
set -euo pipefail

if [[ ${1:-} == --help || ${1:-} == -h || $# -lt 2 ]]; then
    sed -n '2,11s/^# \{0,1\}//p' "$0"
    exit 0
fi
rounds=7
if [[ $1 == --rounds ]]; then
    rounds=$2
    shift 2
fi
old=$1 new=$2
for engine in "$old" "$new"; do
    [[ -x $engine ]] || { echo "bench/nps_compare.sh: $engine is not an executable" >&2; exit 2; }
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A speeds=([old]="" [new]="")
nodes=
for (( round = 1; round <= rounds; ++round )); do
    for which in old new; do
        engine=$old
        [[ $which == new ]] && engine=$new
        read -r total _ nps _ < <("$engine" bench 2>&1 | tail -1)
        if [[ -z $nodes ]]; then
            nodes=$total
        elif [[ $total != "$nodes" ]]; then
            echo "bench/nps_compare.sh: $engine searched $total nodes, not $nodes" >&2
            exit 1
        fi
        speeds[$which]+="$nps "
        printf 'round %d %s %9d nps\n' "$round" "$which" "$nps"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "bench nodes: $nodes"
for which in old new; do
    values=$(tr ' ' '\n' <<<"${speeds[$which]}" | grep .)
    printf '%s: median %d, lowest %d, highest %d nps\n' "$which" "$(median <<<"$values")" \
        "$(sort -n <<<"$values" | head -1)" "$(sort -n <<<"$values" | tail -1)"
done
oldMedian=$(tr ' ' '\n' <<<"${speeds[old]}" | grep . | median)
newMedian=$(tr ' ' '\n' <<<"${speeds[new]}" | grep . | median)
awk -v n="$newMedian" -v o="$oldMedian" 'BEGIN { printf "new / old: %.3f\n", n / o }'

#!/usr/bin/env bash
# The benchmark signature: the fixed twelve-position search with one thread.
#
#   bench/run.sh [path-to-varlento]      (make bench builds first and runs this)
#
# Prints the engine's benchmark report, then
#   Bench: <total nodes>       the signature; one thread makes it deterministic
#   Nodes/second: <n>          total nodes over the measured wall-clock time
#   Total time: <s> s          wall-clock time of the whole run
# A commit that changes search or evaluation behaviour quotes the Bench line in
# its message; refactors and speed-ups must leave it unchanged.
set -euo pipefail

if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    sed -n '2,11s/^# \{0,1\}//p' "$0"
    exit 0
fi
engine=${1:-./build/varlento}
if [[ ! -x $engine ]]; then
    echo "bench/run.sh: $engine is not an executable (run make first)" >&2
    exit 2
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT

start=$(date +%s%N)
printf 'setoption name Threads value 1\ntest bench\nquit\n' | "$engine" | tee "$report"
end=$(date +%s%N)

nodes=$(sed -n 's/^Total nodes: *\([0-9][0-9]*\)$/\1/p' "$report")
if [[ -z $nodes ]]; then
    echo "bench/run.sh: no 'Total nodes:' line in the engine's output" >&2
    exit 1
fi
elapsed_ms=$(( (end - start) / 1000000 ))
(( elapsed_ms > 0 )) || elapsed_ms=1

echo
echo "Bench: $nodes"
echo "Nodes/second: $(( nodes * 1000 / elapsed_ms ))"
printf 'Total time: %d.%03d s\n' $(( elapsed_ms / 1000 )) $(( elapsed_ms % 1000 ))

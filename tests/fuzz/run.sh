#!/usr/bin/env bash
# Runs the libFuzzer targets built by `make fuzz`:
#
#   tests/fuzz/run.sh [seconds-per-target]      (default 60)
#
# For each target it first replays the inputs of tests/fuzz/regressions/<target>/,
# then fuzzes for the given time, all targets at once, on a fresh copy of
# tests/fuzz/corpus/<target>/ with the target's dictionary. New corpus entries
# and any crashing input go to the work folder, never into the repository.
# Exits non-zero on any crash, sanitizer report, timeout or violated invariant,
# after printing the tail of the failing log; prints runs, executions per
# second, coverage (cov, ft) and corpus size per target.
#
# Environment:
#   FUZZ_BUILD    the build folder holding the targets (default build-fuzz)
#   FUZZ_WORK     the work folder (default $FUZZ_BUILD/fuzz-work); emptied per target
#   FUZZ_TARGETS  the targets to run (default: every fuzz_* binary found)
#   FUZZ_KEEP_CORPUS=1  start from the work folder's corpus of an earlier run, if any
#   FUZZ_OPTIONS  more libFuzzer options for every target, e.g. -len_control=0
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$(cd "${FUZZ_BUILD:-$repo/build-fuzz}" 2>/dev/null && pwd) || {
    echo "no fuzz build at ${FUZZ_BUILD:-$repo/build-fuzz}: run make fuzz first" >&2
    exit 2
}
work=${FUZZ_WORK:-$build/fuzz-work}
mkdir -p "$work"
work=$(cd "$work" && pwd)
case "$work/" in
    "$repo"/tests/*) echo "the work folder must not be inside the sources: $work" >&2; exit 2 ;;
esac

targets=(${FUZZ_TARGETS:-})
if ((${#targets[@]} == 0)); then
    for binary in "$build"/fuzz_*; do [[ -x $binary ]] && targets+=("$(basename "$binary")"); done
fi
((${#targets[@]})) || { echo "no fuzz targets in $build" >&2; exit 2; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# The longest input each target is offered: a FEN, a long move list, the
# shipped parameters file with room to spare, a session of many commands.
max_len() {
    case $1 in
        fuzz_fen) echo 256 ;;
        fuzz_moves) echo 4096 ;;
        fuzz_parameters) echo 12000 ;;
        *) echo 4096 ;;
    esac
}

status=0
failed() {
    printf 'FUZZ FAILED: %s\n' "$1" >&2
    status=1
}

# Replays a target's regression inputs; each must pass.
replay() {
    local target=$1 dir=$repo/tests/fuzz/regressions/$1
    local inputs=("$dir"/*)
    [[ -e ${inputs[0]} ]] || return 0
    local log=$work/$target/regressions.log
    (cd "$work/$target/run" && "$build/$target" -timeout=60 "${inputs[@]}") >"$log" 2>&1 || {
        tail -n 40 "$log" >&2
        failed "$target: a regression input fails (log $log)"
        return 1
    }
    echo "$target: ${#inputs[@]} regression inputs pass"
}

# Fuzzes one target in the background; its log is $work/<target>/fuzz.log.
fuzz() {
    local target=$1 dir=$work/$1
    local dict=$repo/tests/fuzz/$target.dict
    local options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len="$(max_len "$target")"
        -print_final_stats=1 -artifact_prefix="$dir/")
    [[ -f $dict ]] && options+=(-dict="$dict")
    options+=(${FUZZ_OPTIONS:-})
    local started=$SECONDS code=0
    (cd "$dir/run" && exec "$build/$target" "${options[@]}" "$dir/corpus") >"$dir/fuzz.log" 2>&1 || code=$?
    echo $((SECONDS - started)) >"$dir/seconds"
    return $code
}

for target in "${targets[@]}"; do
    dir=$work/$target
    if [[ ${FUZZ_KEEP_CORPUS:-0} != 1 || ! -d $dir/corpus ]]; then
        rm -rf "$dir"
        mkdir -p "$dir/corpus"
        cp "$repo/tests/fuzz/corpus/$target"/* "$dir/corpus/"
    fi
    rm -rf "$dir/run" "$dir"/crash-* "$dir"/timeout-* "$dir"/oom-* "$dir"/leak-*
    # The UCI target may load parameters files named relative to here.
    mkdir -p "$dir/run"
    cp "$repo/parameters.txt" "$repo/tests/fuzz/corpus/fuzz_parameters"/*.txt "$dir/run/"
    replay "$target"
done
((status == 0)) || exit 1

pids=()
for target in "${targets[@]}"; do
    fuzz "$target" &
    pids+=($!)
done

printf '\n%-16s %10s %8s %9s %7s %8s %10s\n' target runs seconds execs/s cov ft corpus
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log=$work/$target/fuzz.log
    wait "${pids[$i]}"
    code=$?
    # The last status line: "#N DONE cov: C ft: F corp: E/SIZE ... exec/s: X".
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    runs=$(grep -oE '^#[0-9]+' <<<"$last" | tr -d '#')
    cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | cut -d' ' -f2)
    ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | cut -d' ' -f2)
    corpus=$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' <<<"$last" | cut -d' ' -f2)
    rate=$(grep -oE 'exec/s: [0-9]+' <<<"$last" | cut -d' ' -f2)
    time=$(cat "$work/$target/seconds" 2>/dev/null)
    printf '%-16s %10s %8s %9s %7s %8s %10s\n' "$target" "${runs:-?}" "${time:-?}" "${rate:-?}" "${cov:-?}" \
        "${ft:-?}" "${corpus:-?}"
    artifacts=$(ls "$work/$target" | grep -E '^(crash|timeout|oom|leak)-' || true)
    if ((code != 0)) || [[ -n $artifacts ]] || grep -qE 'runtime error|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|invariant violated' "$log"; then
        tail -n 60 "$log" >&2
        failed "$target (status $code; log $log${artifacts:+; inputs: $artifacts})"
    fi
done
exit $status

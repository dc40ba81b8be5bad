#!/bin/sh
# Runs the fuzz targets of a `make fuzz` build, each for SECONDS seconds on a
# copy of its corpus (the committed corpus stays as it is), and prints the
# executions and findings of each. Exits 1 when any target found something;
# its findings are kept and their folder named.
#
# An input that took longer than SLOW seconds (libFuzzer's slow unit) may only
# have met a loaded machine: it is reported, run again alone, and counted as a
# finding only when it is slow (or fails) again.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    (default 60 s, every target)
#
# FUZZ_DIR names the build folder (default build-fuzz); FUZZ_SLOW_SECONDS the
# time that makes an input slow (default 10 s, libFuzzer's own).
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${FUZZ_DIR:-build-fuzz}
slow=${FUZZ_SLOW_SECONDS:-10}
if [ $# -gt 0 ]; then
    targets="$*"
else
    targets=$(for dir in fuzz/*/corpus; do basename "$(dirname "$dir")"; done)
fi

export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d "${TMPDIR:-/tmp}/folivant-fuzz.XXXXXX")
failed=0
for target in $targets; do
    program="$build/fuzz/$target/fuzz_$target"
    if [ ! -x "$program" ]; then
        echo "$program is missing: run \`make fuzz\` first" >&2
        exit 2
    fi
    run="$work/$target"
    mkdir -p "$run/corpus" "$run/findings"
    cp -R "fuzz/$target/corpus/." "$run/corpus/"
    status=0
    "$program" -max_total_time="$seconds" -print_final_stats=1 -report_slow_units="$slow" \
        -artifact_prefix="$run/findings/" "$run/corpus" >"$run/log" 2>&1 || status=$?
    for unit in "$run/findings"/slow-unit-*; do
        [ -e "$unit" ] || continue
        # libFuzzer says "Executed <input> in <n> ms" for an input run alone.
        rerun=0
        "$program" "$unit" >"$run/rerun.log" 2>&1 || rerun=$?
        took=$(sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' "$run/rerun.log" | tail -n 1)
        if [ "$rerun" -eq 0 ] && [ -n "$took" ] && [ "$took" -lt $((slow * 1000)) ]; then
            echo "    $target: $(basename "$unit") was slow in the run, ${took} ms alone: not a finding" >&2
            mv "$unit" "$run/"
        else
            echo "    $target: $(basename "$unit") is slow alone too (${took:-?} ms)" >&2
        fi
    done
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
    if [ -z "$executions" ]; then
        # A crash ends the run before the final figures: take the last status line.
        executions=$(grep -o '^#[0-9]*' "$run/log" | tail -n 1 | tr -d '#')
    fi
    findings=$(find "$run/findings" -type f | wc -l)
    if [ "$status" -ne 0 ] && [ "$findings" -eq 0 ]; then
        findings=1 # ended abnormally without writing an input: see the log
    fi
    printf '%-28s %12s executions  %s findings\n' "$target" "${executions:-?}" "$findings"
    if [ "$findings" -ne 0 ]; then
        echo "    log and inputs: $run" >&2
        failed=1
    fi
done

if [ "$failed" -eq 0 ]; then
    rm -rf "$work"
fi
exit "$failed"

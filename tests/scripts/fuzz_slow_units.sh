#!/bin/sh
# scripts/fuzz.sh with a stand-in fuzz target whose run leaves slow units: one
# that runs quickly alone (a loaded machine's slowness, no finding) and, in the
# second run, one that is slow alone too (a finding).
#
#   fuzz_slow_units.sh REPOSITORY
set -eu
repository=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-slow-units.XXXXXX")
trap 'rm -rf "$work"' EXIT
target=token_answer
mkdir -p "$work/build/fuzz/$target"
program="$work/build/fuzz/$target/fuzz_$target"
cat >"$program" <<'STANDIN'
#!/bin/sh
# A whole run: leaves the units named in $SLOW_UNITS. One input: as slow as it says.
case "$1" in
-*)
    for argument in "$@"; do
        case "$argument" in -artifact_prefix=*) prefix=${argument#-artifact_prefix=} ;; esac
    done
    for unit in $SLOW_UNITS; do printf '%s' "$unit" >"${prefix}slow-unit-$unit"; done
    echo "stat::number_of_executed_units: 1234"
    ;;
*)
    case "$(cat "$1")" in
    slow) echo "Executed $1 in 25000 ms" ;;
    *) echo "Executed $1 in 700 ms" ;;
    esac
    ;;
esac
STANDIN
chmod +x "$program"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

status=0
SLOW_UNITS=quick FUZZ_DIR="$work/build" TMPDIR="$work" sh "$repository/scripts/fuzz.sh" 1 "$target" \
    >"$work/out" 2>"$work/err" || status=$?
cat "$work/out" "$work/err"
[ "$status" -eq 0 ] || fail "a unit that is quick alone failed the run ($status)"
grep -q " 0 findings" "$work/out" || fail "a unit that is quick alone was counted"
grep -q "slow-unit-quick was slow in the run, 700 ms alone" "$work/err" || fail "the slow unit was not reported"

status=0
SLOW_UNITS="quick slow" FUZZ_DIR="$work/build" TMPDIR="$work" sh "$repository/scripts/fuzz.sh" 1 "$target" \
    >"$work/out" 2>"$work/err" || status=$?
cat "$work/out" "$work/err"
[ "$status" -eq 1 ] || fail "a unit slow alone too did not fail the run ($status)"
grep -q " 1 findings" "$work/out" || fail "a unit slow alone too was not counted once"
grep -q "slow-unit-slow is slow alone too (25000 ms)" "$work/err" || fail "the slow unit was not named"
echo ok

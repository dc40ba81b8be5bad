#!/bin/bash
# Runs a test program of the sanitizer build. LeakSanitizer's end-of-run
# check stops every thread with a tracer of its own, and that tracer now and
# then crashes while a thread of the program is ending ("LeakSanitizer has
# encountered a fatal error"): a fault of the tool, which says nothing about
# the program. Such a run is made once more; any other failure, a leak
# report included, stands.
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
for attempt in 1 2; do
    "$@" > >(tee "$log") 2>&1
    code=$?
    wait $!
    if [ "$code" -eq 0 ] || ! grep -q "LeakSanitizer has encountered a fatal error" "$log" \
        || grep -q "ERROR: LeakSanitizer: detected memory leaks" "$log"; then
        exit "$code"
    fi
    echo "LeakSanitizer's tracer crashed; running once more" >&2
done
exit "$code"

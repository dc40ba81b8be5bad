#!/bin/sh
# Fails when a tracked C++ file differs from what the repository's
# .clang-format makes of it; `make format` mends them. clang-format reads the
# files in batches, a few processes at a time: one process per file costs more
# than the formatting itself.
cd "$(dirname "$0")/.."
report=$(git ls-files -z '*.cpp' '*.h' |
    xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 >/dev/null)
bad=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ -n "$report" ] && [ -z "$bad" ]; then
    printf '%s\n' "$report"
    exit 1
fi
if [ -n "$bad" ]; then
    echo "Not formatted with .clang-format (run 'make format'):"
    for f in $bad; do echo "  $f"; done
    exit 1
fi

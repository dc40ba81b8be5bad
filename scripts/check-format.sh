#!/bin/sh
# Fails when a tracked C++ file differs from what the repository's
# .clang-format makes of it; `make format` mends them.
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h')
bad=""
for f in $files; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
    echo "Not formatted with .clang-format (run 'make format'):"
    for f in $bad; do echo "  $f"; done
    exit 1
fi

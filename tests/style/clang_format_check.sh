#!/usr/bin/env bash
# Usage: clang_format_check.sh SOURCE_DIR
# Fails when a tracked C++ file of the tree differs from what the repository's .clang-format makes
# of it, naming the files; `clang-format-14 -i FILE` mends one. Skipped (77) without clang-format 14,
# since another version lays some constructs out differently.
set -euo pipefail

cd "$1"
formatter="$(command -v clang-format-14 || true)"

if [ -z "$formatter" ]; then
    echo "clang-format-14 not found (scripts/setup.sh installs it): format check skipped"
    exit 77
fi

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "not a git checkout: format check skipped"
    exit 77
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
unformatted=()

for file in "${files[@]}"; do
    [ -f "$file" ] || continue

    if ! "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done

if [ ${#unformatted[@]} -gt 0 ]; then
    echo "not formatted with .clang-format (${#unformatted[@]} files):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi

echo "${#files[@]} files formatted with .clang-format"

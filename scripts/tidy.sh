#!/usr/bin/env bash
# Usage: scripts/tidy.sh [FILE...]
# Runs clang-tidy (.clang-tidy at the top of the repository) over the project's own sources, or
# over the files given, with the compile commands of the development build (build-dev/, or
# GRAVLOK_BUILD_DIR), which it configures first if need be. Prints every finding and exits
# non-zero when there is any. JOBS sets the number of files checked at once (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${GRAVLOK_BUILD_DIR:-$root/build-dev}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
tidy="$(command -v clang-tidy-14 || command -v clang-tidy || true)"

if [ -z "$tidy" ]; then
    echo "tidy: clang-tidy not found (scripts/setup.sh installs it)" >&2
    exit 1
fi

if ! [ -f "$build_dir/compile_commands.json" ]; then
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DGRAVLOK_LTO=OFF >/dev/null
fi

# The stock cabinet data's header is generated: sources that include it need it to parse.
cmake --build "$build_dir" --target GravlokStockCabinetData --parallel "$jobs" >/dev/null

cd "$root"

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' | grep -E '^(app|bench|dsp|processor|tests|tools|ui)/')
fi

report="$(mktemp)"
trap 'rm -f "$report"' EXIT

# One clang-tidy per few files; headers of the project are checked where they are included.
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 4 "$tidy" -p "$build_dir" --quiet \
    --header-filter="^$root/(app|bench|dsp|processor|tests|tools|ui)/" \
    --extra-arg=-Wno-unknown-warning-option 2>/dev/null >"$report" || true

# A header included by many sources reports the same finding from each of them.
findings="$(grep -E '^/.*: (warning|error): ' "$report" | sort -u || true)"

if [ -n "$findings" ]; then
    cat "$report"
    echo "tidy: $(printf '%s\n' "$findings" | wc -l) finding(s)" >&2
    exit 1
fi

echo "tidy: no findings in ${#files[@]} file(s)"

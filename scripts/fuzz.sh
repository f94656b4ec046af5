#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [SECONDS]
# Builds the fuzz targets and runs all of them at once for SECONDS each (default 600), each with
# GRAVLOK_FUZZ_JOBS worker processes (default 2). The corpus of each target grows in
# GRAVLOK_FUZZ_DIR (default ~/.cache/gravlok-fuzz), outside the repository, starting from
# tests/fuzz/corpus/ and tests/fuzz/regressions/; inputs that crash, hang, leak or run out of memory are kept in its
# findings/ folder. Exits non-zero when anything was found. JOBS sets the parallel jobs of the
# build (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${GRAVLOK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-600}"
workers="${GRAVLOK_FUZZ_JOBS:-2}"
work="${GRAVLOK_FUZZ_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/gravlok-fuzz}"
targets=(impulse_response state_block)

if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi

"$root/scripts/setup.sh"
GRAVLOK_FUZZ_BUILD_DIR="$build_dir" "$root/scripts/build-fuzz.sh"

mkdir -p "$work/findings"
findings_before="$(find "$work/findings" -type f | wc -l)"
pids=()

for target in "${targets[@]}"; do
    mkdir -p "$work/corpus/$target"
    "$build_dir/tests/fuzz/$target" -fork="$workers" -ignore_crashes=1 -max_total_time="$seconds" \
        -timeout=60 -dict="$root/tests/fuzz/$target.dict" -artifact_prefix="$work/findings/$target-" \
        "$work/corpus/$target" "$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/regressions/$target" \
        >"$work/$target.log" 2>&1 &
    pids+=($!)
done

status=0

for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || status=1
    # The last progress line holds the totals: executions (#), coverage (cov, ft), corpus size.
    echo "fuzz: ${targets[$i]}: $(grep -E '^#[0-9]+' "$work/${targets[$i]}.log" | tail -n 1)"
done

findings_after="$(find "$work/findings" -type f | wc -l)"

if [ "$findings_after" -gt "$findings_before" ]; then
    echo "fuzz: $((findings_after - findings_before)) new finding(s) in $work/findings" >&2
    exit 1
fi

exit "$status"

#!/usr/bin/env bash
# Usage: scripts/test.sh [--dev | --sanitize]
# Installs what is missing, builds, and runs the whole test suite; --dev tests the development
# build (build-dev/, no link-time optimisation; see scripts/build.sh). --sanitize builds the unit
# suites (not the plug-in hosting or application tests) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs them; any report fails the run.
# JOBS sets the number of parallel jobs for building and testing (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
mode="${1:-}"

case "$mode" in
    "") build_dir="${GRAVLOK_BUILD_DIR:-$root/build}" ;;
    --dev) build_dir="${GRAVLOK_BUILD_DIR:-$root/build-dev}" ;;
    --sanitize) build_dir="${GRAVLOK_SANITIZE_BUILD_DIR:-$root/build-sanitize}" ;;
    *) echo "usage: scripts/test.sh [--dev | --sanitize]" >&2; exit 2 ;;
esac

# Some tests open windows or need JUCE's message loop with a display: give them a virtual one.
run_ctest() {
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a ctest --output-on-failure --parallel "$jobs" "$@"
    else
        ctest --output-on-failure --parallel "$jobs" "$@"
    fi
}

"$root/scripts/setup.sh"

if [ "$mode" = "--sanitize" ]; then
    if ! [ -f "$build_dir/CMakeCache.txt" ] || ! grep -qx "GRAVLOK_SANITIZE:BOOL=ON" "$build_dir/CMakeCache.txt"; then
        cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DGRAVLOK_LTO=OFF -DGRAVLOK_SANITIZE=ON \
            -DGRAVLOK_BUILD_BENCHMARKS=OFF >/dev/null
    fi
    cmake --build "$build_dir" --parallel "$jobs" --target gravlok_unit_suites
    # Leaks are reported as well; every report fails the test that made it.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    cd "$build_dir"
    run_ctest
    exit 0
fi

GRAVLOK_BUILD_DIR="$build_dir" "$root/scripts/build.sh" "$@"
fuzz_build_dir="${GRAVLOK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
GRAVLOK_FUZZ_BUILD_DIR="$fuzz_build_dir" "$root/scripts/build-fuzz.sh"

cd "$build_dir"
run_ctest

# The fuzz targets, each for a bounded time on the committed corpus (their own build, with clang).
cd "$fuzz_build_dir"
ctest --output-on-failure --parallel "$jobs"

#!/usr/bin/env bash
# Usage: scripts/test.sh [--dev]
# Installs what is missing, builds, and runs the whole test suite; --dev tests the development
# build (build-dev/, no link-time optimisation; see scripts/build.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
    "") build_dir="${GRAVLOK_BUILD_DIR:-$root/build}" ;;
    --dev) build_dir="${GRAVLOK_BUILD_DIR:-$root/build-dev}" ;;
    *) echo "usage: scripts/test.sh [--dev]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"
GRAVLOK_BUILD_DIR="$build_dir" "$root/scripts/build.sh" "$@"
fuzz_build_dir="${GRAVLOK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
GRAVLOK_FUZZ_BUILD_DIR="$fuzz_build_dir" "$root/scripts/build-fuzz.sh"

cd "$build_dir"
jobs="$(nproc 2>/dev/null || echo 2)"
# Some tests open windows or need JUCE's message loop with a display: give them a virtual one.
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a ctest --output-on-failure --parallel "$jobs"
else
    ctest --output-on-failure --parallel "$jobs"
fi

# The fuzz targets, each for a bounded time on the committed corpus (their own build, with clang).
cd "$fuzz_build_dir"
ctest --output-on-failure --parallel "$jobs"

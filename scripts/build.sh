#!/usr/bin/env bash
# Usage: [JOBS=N] scripts/build.sh [--dev]
# Configures and builds Gravlok (Release) into build/ at the top of the repository.
# --dev builds into build-dev/ without link-time optimisation: the same optimised code, but a
# one-file change relinks in seconds rather than minutes. Ship and benchmark the Release build.
# JOBS sets the number of parallel compile jobs (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
lto=ON
default_dir="$root/build"

case "${1:-}" in
    "") ;;
    --dev) lto=OFF; default_dir="$root/build-dev" ;;
    *) echo "usage: scripts/build.sh [--dev]" >&2; exit 2 ;;
esac

build_dir="${GRAVLOK_BUILD_DIR:-$default_dir}"
cache="$build_dir/CMakeCache.txt"

# Configure only a new build folder, or one set up with other options: the build itself
# reconfigures when a CMakeLists.txt changes.
if ! [ -f "$cache" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=Release" "$cache" || ! grep -qx "GRAVLOK_LTO:BOOL=$lto" "$cache"; then
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DGRAVLOK_LTO="$lto" >/dev/null
fi

cmake --build "$build_dir" --parallel "$jobs"

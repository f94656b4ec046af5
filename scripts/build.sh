#!/usr/bin/env bash
# Usage: [JOBS=N] scripts/build.sh [--dev]
# Configures and builds Gravlok (Release) into build/ at the top of the repository.
# --dev builds into build-dev/ without link-time optimisation: the same optimised code, but a
# one-file change relinks in seconds rather than minutes. Ship and benchmark the Release build.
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

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DGRAVLOK_LTO="$lto" >/dev/null
cmake --build "$build_dir" --parallel "$jobs"

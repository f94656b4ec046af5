#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${GRAVLOK_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

cd "$build_dir"
jobs="$(nproc 2>/dev/null || echo 2)"
# Some tests open windows or need JUCE's message loop with a display: give them a virtual one.
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a ctest --output-on-failure --parallel "$jobs"
else
    ctest --output-on-failure --parallel "$jobs"
fi

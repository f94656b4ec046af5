#!/usr/bin/env bash
# Installs what is missing, builds (scripts/build.sh: JOBS sets the parallel jobs), and starts the
# standalone Gravlok application. With nothing changed it only checks, and starts within seconds.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${GRAVLOK_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

app="$build_dir/Gravlok_artefacts/Release/Standalone/Gravlok"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display here, so the Gravlok window cannot open (built: $app)" >&2
    exit 1
fi

exec "$app" "$@"

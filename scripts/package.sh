#!/usr/bin/env bash
# Usage: scripts/package.sh [OUTPUT_DIR]
# Installs what is missing, builds the Release configuration into build/ (JOBS parallel jobs,
# by default one per core) and makes the Debian package gravlok_<version>_<arch>.deb with CPack
# in OUTPUT_DIR (default: build/). Install it with: sudo apt install ./gravlok_<version>_<arch>.deb
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${GRAVLOK_BUILD_DIR:-$root/build}"
out_dir="${1:-$build_dir}"

"$root/scripts/setup.sh"
GRAVLOK_BUILD_DIR="$build_dir" JOBS="${JOBS:-}" "$root/scripts/build.sh"

mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
# CPack stages the install in a folder of its own; only the package is kept.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -B "$stage" >"$stage/cpack.log" || { cat "$stage/cpack.log" >&2; exit 1; }

shopt -s nullglob
packages=("$stage"/gravlok_*.deb)
if [ ${#packages[@]} -ne 1 ]; then
    cat "$stage/cpack.log" >&2
    echo "package: expected one gravlok_*.deb from CPack, found ${#packages[@]}" >&2
    exit 1
fi
mv -f "${packages[0]}" "$out_dir/"
echo "$out_dir/$(basename "${packages[0]}")"

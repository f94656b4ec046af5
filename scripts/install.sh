#!/usr/bin/env bash
# Usage: scripts/install.sh --user [--uninstall] [--no-build]
# Installs Gravlok for the current user, without root: builds the Release configuration into
# build/ and installs with the prefix ~/.local, so the programs go to ~/.local/bin, the desktop
# entry, icon, manual pages and documents under ~/.local/share, and the plug-ins to ~/.lv2 and
# ~/.vst3. What was installed, and which folders the install created, is recorded in
# ~/.local/share/gravlok/installed-files; --uninstall removes exactly those files and, when they
# are empty, those folders.
# --no-build installs what the build folder (GRAVLOK_BUILD_DIR, default build/) already holds.
# (For a system-wide install, build the Debian package with scripts/package.sh.)
set -euo pipefail

usage() { echo "usage: scripts/install.sh --user [--uninstall] [--no-build]" >&2; exit 2; }

user=false
uninstall=false
build=true
for argument in "$@"; do
    case "$argument" in
        --user) user=true ;;
        --uninstall) uninstall=true ;;
        --no-build) build=false ;;
        *) usage ;;
    esac
done
"$user" || usage

if [ -z "${HOME:-}" ] || [ "$HOME" = "/" ]; then
    echo "install: HOME is not set to a home folder" >&2
    exit 1
fi

prefix="$HOME/.local"
record_dir="$prefix/share/gravlok"
record="$record_dir/installed-files"

if "$uninstall"; then
    if [ ! -f "$record" ]; then
        echo "install: nothing to uninstall ($record is missing)" >&2
        exit 1
    fi
    # Lines are "file PATH" or "folder PATH"; the folders are listed deepest first.
    while IFS= read -r line; do
        [ "${line%% *}" = file ] && rm -f -- "${line#file }"
    done <"$record"
    rm -f -- "$record"
    while IFS= read -r line; do
        [ "${line%% *}" = folder ] && rmdir -- "${line#folder }" 2>/dev/null || true
    done <"$record.folders" 2>/dev/null || true
    rm -f -- "$record.folders"
    rmdir -- "$record_dir" 2>/dev/null || true
    echo "install: Gravlok removed from $prefix, ~/.lv2 and ~/.vst3"
    exit 0
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${GRAVLOK_BUILD_DIR:-$root/build}"
if "$build"; then
    GRAVLOK_BUILD_DIR="$build_dir" "$root/scripts/build.sh"
elif [ ! -f "$build_dir/cmake_install.cmake" ]; then
    echo "install: $build_dir holds no build (run scripts/build.sh first)" >&2
    exit 1
fi

# A staged install first gives the list of files and folders, so the record also says which
# folders did not exist before.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build_dir" --prefix "$prefix" >/dev/null

folders="$stage/folders"
: >"$folders"
if [ -f "$record.folders" ]; then
    cat "$record.folders" >>"$folders"
fi
[ -d "$record_dir" ] || echo "folder $record_dir" >>"$folders"
while IFS= read -r -d '' dir; do
    path="${dir#"$stage"}"
    [ -n "$path" ] && [ ! -d "$path" ] && echo "folder $path" >>"$folders"
done < <(find "$stage" -mindepth 1 -type d -print0)

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

mkdir -p "$record_dir"
find "$stage" -mindepth 1 \( -type f -o -type l \) ! -path "$folders" -printf '%P\n' | sed 's|^|file /|' | sort >"$record"
# Deepest folders first, so each is empty by the time it is removed.
sort -u "$folders" | awk '{ print gsub("/", "/") "\t" $0 }' | sort -rn | cut -f2- >"$record.folders"

echo "install: Gravlok installed for ${USER:-$(id -un)}: $prefix/bin/gravlok, $prefix/bin/gravlok-render, ~/.lv2/Gravlok.lv2, ~/.vst3/Gravlok.vst3"
echo "install: remove it with scripts/install.sh --user --uninstall"

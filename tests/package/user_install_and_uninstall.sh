#!/usr/bin/env bash
# Usage: user_install_and_uninstall.sh SOURCE_DIR BUILD_DIR
# In a home folder of its own that already holds another plug-in and desktop entry: the user
# install puts every file where the hosts and the desktop look, a second install over it
# changes nothing of that, and the uninstall leaves the home folder exactly as it was. A prefix
# outside the home folder keeps the bundles under the prefix.
set -euo pipefail

source_dir="$1"
build_dir="$2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

home="$work/home"
mkdir -p "$home/.lv2/Other.lv2" "$home/.local/share/applications" "$home/.local/bin"
echo '# another plug-in' >"$home/.lv2/Other.lv2/manifest.ttl"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other\n' >"$home/.local/share/applications/other.desktop"
echo '#!/bin/sh' >"$home/.local/bin/other"

tree() { (cd "$home" && find . -printf '%y %m %P\n' | sort); }
tree >"$work/before"

install_user() { HOME="$home" GRAVLOK_BUILD_DIR="$build_dir" "$source_dir/scripts/install.sh" --user --no-build "$@"; }

if HOME="$home" "$source_dir/scripts/install.sh" --user --uninstall >"$work/log" 2>&1; then
    fail "--uninstall without an install succeeded"
fi

install_user >"$work/log" 2>&1 || { cat "$work/log"; fail "the user install failed"; }
install_user >"$work/log" 2>&1 || { cat "$work/log"; fail "the second user install failed"; }

for path in \
    .local/bin/gravlok .local/bin/gravlok-render \
    .lv2/Gravlok.lv2/manifest.ttl .lv2/Gravlok.lv2/libGravlok.so \
    .vst3/Gravlok.vst3/Contents/x86_64-linux/Gravlok.so \
    .local/share/applications/gravlok.desktop \
    .local/share/icons/hicolor/scalable/apps/gravlok.svg \
    .local/share/icons/hicolor/48x48/apps/gravlok.png \
    .local/share/man/man1/gravlok.1.gz .local/share/man/man1/gravlok-render.1.gz \
    .local/share/doc/gravlok/copyright; do
    [ -f "$home/$path" ] || fail "~/$path is missing after the user install"
done
[ -e "$home/.local/lib/lv2" ] && fail "the user install put bundles in ~/.local/lib/lv2, where hosts do not look"
[ -f "$home/.lv2/Other.lv2/manifest.ttl" ] || fail "the user install removed another plug-in"
"$home/.local/bin/gravlok-render" --version >/dev/null || fail "the installed gravlok-render does not run"

install_user --uninstall >"$work/log" 2>&1 || { cat "$work/log"; fail "the uninstall failed"; }
tree >"$work/after"
if ! diff "$work/before" "$work/after"; then
    fail "the home folder differs after the uninstall (above: < before, > after)"
fi

HOME="$home" cmake --install "$build_dir" --prefix "$work/system" >"$work/log" 2>&1 || { cat "$work/log"; fail "the install under $work/system failed"; }
[ -f "$work/system/lib/lv2/Gravlok.lv2/manifest.ttl" ] || fail "a prefix outside the home folder has no lib/lv2/Gravlok.lv2"
[ -f "$work/system/lib/vst3/Gravlok.vst3/Contents/x86_64-linux/Gravlok.so" ] || fail "a prefix outside the home folder has no lib/vst3/Gravlok.vst3"
[ -x "$work/system/bin/gravlok" ] || fail "a prefix outside the home folder has no bin/gravlok"
tree >"$work/after-system"
diff -q "$work/before" "$work/after-system" >/dev/null || fail "an install under a prefix outside the home folder wrote into the home folder"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "user install and uninstall: home folder restored exactly"

#!/usr/bin/env bash
# Usage: debian_package_contents.sh BUILD_DIR VERSION
# Makes the Debian package from the build with CPack, into a folder of its own, and checks its
# name, control fields and every file a user and the hosts look for.
set -euo pipefail

build_dir="$1"
version="$2"

for tool in dpkg-deb dpkg; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is missing (scripts/setup.sh installs it)"
        exit 77
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not make the package"
    exit 1
fi

package="$work/cpack/gravlok_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$package" ]; then
    echo "FAIL: no $(basename "$package"); CPack made: $(cd "$work/cpack" && ls -- *.deb 2>/dev/null)"
    exit 1
fi

# "dpkg-deb -c" lists "perms owner/group size date time ./path"; keep "perms path".
dpkg-deb -c "$package" | awk '{ path = $6; sub(/^\./, "", path); sub(/\/$/, "", path); print $1, path }' >"$work/list"
paths="$work/paths"
cut -d' ' -f2 "$work/list" >"$paths"

required=(
    /usr/bin/gravlok
    /usr/bin/gravlok-render
    /usr/lib/lv2/Gravlok.lv2/manifest.ttl
    /usr/lib/lv2/Gravlok.lv2/libGravlok.so
    /usr/lib/vst3/Gravlok.vst3/Contents/x86_64-linux/Gravlok.so
    /usr/share/applications/gravlok.desktop
    /usr/share/icons/hicolor/scalable/apps/gravlok.svg
    /usr/share/icons/hicolor/48x48/apps/gravlok.png
    /usr/share/icons/hicolor/128x128/apps/gravlok.png
    /usr/share/icons/hicolor/256x256/apps/gravlok.png
    /usr/share/man/man1/gravlok.1.gz
    /usr/share/man/man1/gravlok-render.1.gz
    /usr/share/doc/gravlok/copyright
    /usr/share/doc/gravlok/changelog.gz
    /usr/share/doc/gravlok/README.md
    /usr/share/doc/gravlok/docs/user-guide.md
    /usr/share/doc/gravlok/docs/gravlok.png
)
for path in "${required[@]}"; do
    grep -qxF -- "$path" "$paths" || fail "$path is not in the package"
done

# Everything under /usr: nothing of a build or home folder leaks in.
if grep -v -e '^/usr$' -e '^/usr/' -e '^$' "$paths"; then
    fail "the paths above lie outside /usr"
fi
grep -q '^/usr/local' "$paths" && fail "files under /usr/local"

for program in /usr/bin/gravlok /usr/bin/gravlok-render; do
    grep -qE "^-rwxr-xr-x $program\$" "$work/list" || fail "$program is not mode 0755"
done
grep -E '\.so$' "$work/list" | grep -vE '^-rw-r--r-- ' && fail "plug-in shared objects above are not mode 0644"

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = gravlok ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends="$(field Depends)"
# Computed from the binaries: the C library and FFTW at least, each with a version bound.
for library in libc6 libfftw3-single3 libasound2 libfreetype6; do
    grep -qE "(^|, )$library \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks $library: '$depends'"
done

root="$work/root"
dpkg-deb -x "$package" "$root"

if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$root/usr/share/applications/gravlok.desktop" || fail "the desktop entry is not valid"
else
    fail "desktop-file-validate is missing (scripts/setup.sh installs it)"
fi
desktop_line() { sed -n "s/^$1=//p" "$root/usr/share/applications/gravlok.desktop"; }
[ "$(desktop_line Categories)" = "AudioVideo;Audio;" ] || fail "Categories is '$(desktop_line Categories)'"
exec_program="$(desktop_line Exec | cut -d' ' -f1)"
[ -x "$root/usr/bin/$exec_program" ] || fail "the desktop entry runs '$exec_program', which the package does not hold in /usr/bin"
[ "$(desktop_line Icon)" = gravlok ] || fail "Icon is '$(desktop_line Icon)'"

for size in 48 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/gravlok.png"
    file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not a $size px PNG: $(file -b "$png")"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/gravlok.svg" || fail "the scalable icon is no SVG"

# The manual pages carry the version and the options of the programs' own --help.
check_manual() {
    local page="$root/usr/share/man/man1/$1.1.gz" option
    gzip -t "$page" || { fail "$page is not gzip"; return; }
    zcat "$page" | grep -q "^\.TH \"\?${1^^}\"\? .*$version" || fail "$page has no title line with $version"
    shift
    for option in "$@"; do
        zcat "$page" | grep -qF -- "$option" || fail "$page does not describe $option"
    done
}
check_manual gravlok '\-\-version' '\-\-help'
check_manual gravlok-render '\-\-out\-dir' '\-\-list\-parameters' '\-\-version'

# The stripped programs still run.
[ "$("$root/usr/bin/gravlok" --version)" = "gravlok $version" ] || fail "the packaged gravlok --version is wrong"
[ "$("$root/usr/bin/gravlok-render" --version)" = "gravlok-render $version" ] || fail "the packaged gravlok-render --version is wrong"
for binary in "$root/usr/bin/gravlok" "$root/usr/bin/gravlok-render" "$root/usr/lib/lv2/Gravlok.lv2/libGravlok.so" \
    "$root/usr/lib/vst3/Gravlok.vst3/Contents/x86_64-linux/Gravlok.so"; do
    file "$binary" | grep -q ', stripped' || fail "$binary is not stripped"
done

copyright="$root/usr/share/doc/gravlok/copyright"
head -1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in the machine-readable format"
for license in GPL-3+ GPL-3 GPL-2+; do
    grep -qxF "License: $license" "$copyright" || fail "the copyright file has no '$license' licence paragraph"
done
grep -q 'JUCE' "$copyright" && grep -q 'FFTW' "$copyright" || fail "the copyright file does not name JUCE and FFTW"
zcat "$root/usr/share/doc/gravlok/changelog.gz" | head -1 | grep -qF "gravlok ($version)" || fail "the changelog does not begin with $version"

# Debian's own checks: errors fail, warnings are shown.
if command -v lintian >/dev/null 2>&1; then
    lintian --no-tag-display-limit "$package" 2>/dev/null >"$work/lintian" || true
    grep '^W: ' "$work/lintian" || true
    grep '^E: ' "$work/lintian" && fail "lintian reports the errors above"
else
    echo "lintian is missing (scripts/setup.sh installs it): its checks are not run"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed on $(basename "$package")"
    exit 1
fi
echo "$(basename "$package"): $(wc -l <"$paths") entries, Depends: $depends"

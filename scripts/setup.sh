#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Gravlok needs.
# Idempotent: apt is only called when something is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    juce-modules-source juce-modules-source-data
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxtst-dev
    libpng-dev libjpeg-dev zlib1g-dev libcurl4-openssl-dev libfftw3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth
    jackd2 imagemagick lv2-dev sordi jalv lilv-utils liblilv-dev
    clang-14 libclang-rt-14-dev clang-tidy-14 clang-format-14
    ardour python3-numpy sox
    dpkg-dev file help2man librsvg2-bin desktop-file-utils lintian
    fluidsynth musescore-general-soundfont fluid-soundfont-gm
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "setup: need root or sudo to install: ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q || { echo "setup: apt-get update failed" >&2; exit 1; }

if ! "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    # Say which package could not be installed rather than leaving the user with apt's log.
    for package in "${missing[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            echo "setup: failed to install package: $package" >&2
        fi
    done
    exit 1
fi

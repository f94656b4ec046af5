#!/usr/bin/env bash
# The LV2 bundle carries the factory presets as LV2 presets: lilv's lv2info lists exactly the
# names gravlok-render lists (with a home folder of its own, so no user presets).
# Usage: lv2info_lists_presets.sh BUNDLE URI GRAVLOK_RENDER
set -euo pipefail

bundle="$1" uri="$2" render="$3"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

expected="$(HOME="$home" "$render" --list-presets | sed -E 's/^[0-9]+  //; s/: .*//' | sort)"
# The names follow "Presets:", one a line, up to the next empty line. awk reads to the end: leaving
# early would end lv2info with SIGPIPE when it is still writing, which pipefail reports as a failure.
listed="$(LV2_PATH="$(realpath "$(dirname "$bundle")")" lv2info "$uri" \
          | awk '/^\tPresets:/ { inside = 1; next } inside && /^[[:space:]]*$/ { inside = 0 } inside { sub (/^[[:space:]]+/, ""); print }' \
          | sort)"

if [ "$(wc -l <<<"$expected")" -lt 12 ] || [ "$listed" != "$expected" ]; then
    echo "lv2info lists:"; echo "$listed"
    echo "expected:"; echo "$expected"
    exit 1
fi

echo "lv2info lists the $(wc -l <<<"$expected") factory presets"

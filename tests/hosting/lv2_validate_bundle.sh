#!/usr/bin/env bash
# The LV2 bundle's TTL files, checked against the installed LV2 vocabularies (Debian lv2-dev,
# sord_validate from sordi): any error fails.
set -euo pipefail

bundle="$1"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

if ! lv2_validate "$bundle"/*.ttl >"$log" 2>&1; then
    cat "$log"
    echo "lv2_validate rejected $bundle" >&2
    exit 1
fi

cat "$log"
grep -q "Found 0 errors" "$log"

#!/usr/bin/env bash
# The LV2 bundle's TTL files, checked against the installed LV2 vocabularies (Debian lv2-dev,
# sord_validate from sordi). One error is expected, and only in this form: a choice parameter
# carries lv2:portProperty lv2:enumeration, which the core vocabulary defines for ports only,
# because that is where hosts look for whether to offer the choice's labels. Any other error
# fails, and so does an enumeration on anything but a choice.
set -euo pipefail

bundle="$1"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

lv2_validate "$bundle"/*.ttl >"$log" 2>&1 || true
cat "$log"

choices="os_factor os_mode ir_a_stock ir_b_stock"

# Each error is a line "error: MESSAGE" followed by the triple's subject, predicate and object.
unexpected="$(awk -v choices="$choices" '
    BEGIN { n = split(choices, list, " "); for (i = 1; i <= n; ++i) allowed["https://gravlok.audio/plugins/gravlok:" list[i]] = 1 }
    /^error: / { message = $0; line = 0; next }
    message != "" { triple[++line] = $1 }
    message != "" && line == 3 {
        if (! (message == "error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port>" &&
               (triple[1] in allowed) &&
               triple[2] == "http://lv2plug.in/ns/lv2core#portProperty" &&
               triple[3] == "http://lv2plug.in/ns/lv2core#enumeration"))
            print message " " triple[1] " " triple[2] " " triple[3]
        message = ""
    }' "$log")"

if [ -n "$unexpected" ]; then
    echo "lv2_validate found errors in $bundle beyond the choices' enumeration property:" >&2
    echo "$unexpected" >&2
    exit 1
fi

# The summary must have been printed and count only the expected errors.
errors="$(sed -n 's/^Found \([0-9]*\) errors.*/\1/p' "$log")"
expected="$(grep -c '^error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port>' "$log" || true)"
if [ -z "$errors" ] || [ "$errors" != "$expected" ]; then
    echo "lv2_validate did not finish, or counted errors this check did not see ($errors counted)" >&2
    exit 1
fi

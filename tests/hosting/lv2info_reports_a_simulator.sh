#!/usr/bin/env bash
# lilv's lv2info, with the LV2 vocabularies it knows the plug-in classes from, files the bundle's
# plug-in under "Simulator Plugin": what hosts sort their plug-in lists by.
# Usage: lv2info_reports_a_simulator.sh BUNDLE URI
set -euo pipefail

bundle="$1" uri="$2"

# awk reads lv2info's whole output, so that lv2info never ends with SIGPIPE under pipefail.
class="$(LV2_PATH="$(realpath "$(dirname "$bundle")"):/usr/lib/lv2" lv2info "$uri" \
         | awk '/^\tClass:/ { sub (/^\tClass:[[:space:]]+/, ""); print }')"

if [ "$class" != "Simulator Plugin" ]; then
    echo "lv2info reports the class '$class', not 'Simulator Plugin'"
    exit 1
fi

echo "lv2info reports the class '$class'"

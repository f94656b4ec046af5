#!/usr/bin/env bash
# Usage: layer_includes_check.sh SOURCE_DIR
# Fails on an include that goes against the layers, naming file, line and rule. The layers, lowest
# first: dsp/common < dsp/wdf < dsp (with dsp/cabinet) < processor < ui < app. A layer includes
# only its own headers and those below it, with these additions and limits:
# - ui and app reach the DSP core only through processor (dsp/common excepted);
# - tools/ sits beside ui and uses processor like a host: it includes neither ui nor app;
# - dsp/common and dsp/wdf include no JUCE header;
# - tests/ and bench/ include whatever they exercise.
# Quoted includes resolve against the including file's folder first, then SOURCE_DIR; anything
# else (generated or system headers) is outside the layers.
set -euo pipefail

cd "$1"

layer_of() {
    case "$1" in
        dsp/common/*) echo common ;;
        dsp/wdf/*) echo wdf ;;
        dsp/*) echo dsp ;;
        processor/*) echo processor ;;
        ui/*) echo ui ;;
        tools/*) echo tools ;;
        app/*) echo app ;;
        tests/* | bench/*) echo tests ;;
        *) echo outside ;;
    esac
}

rank_of() {
    case "$1" in
        common) echo 0 ;;
        wdf) echo 1 ;;
        dsp) echo 2 ;;
        processor) echo 3 ;;
        ui | tools) echo 4 ;;
        app) echo 5 ;;
        tests) echo 6 ;;
        *) echo -1 ;;
    esac
}

# Why FROM (a layer) may not include TO (a layer), or nothing when it may.
rule_broken() {
    local from="$1" to="$2"
    [ "$to" = outside ] && return 0
    if [ "$from" = tests ]; then
        return 0
    fi
    if [ "$(rank_of "$to")" -gt "$(rank_of "$from")" ]; then
        echo "$from may not include the $to layer above it"
    elif { [ "$from" = ui ] || [ "$from" = app ]; } && { [ "$to" = dsp ] || [ "$to" = wdf ]; }; then
        echo "$from reaches the DSP core only through processor"
    elif [ "$from" = tools ] && [ "$to" = ui ]; then
        echo "tools uses the processor like a host and includes nothing of ui"
    elif [ "$from" = ui ] && [ "$to" = tools ]; then
        echo "ui includes nothing of tools"
    fi
}

juce_header='[<"](juce_[a-z_]+/|JuceHeader)'
failures=0

mapfile -t files < <(find dsp processor ui app tools tests bench -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

for file in "${files[@]}"; do
    from="$(layer_of "$file")"
    folder="$(dirname "$file")"

    while IFS=: read -r line text; do
        if [[ "$text" =~ $juce_header ]] && { [ "$from" = common ] || [ "$from" = wdf ]; }; then
            echo "$file:$line: $from includes no JUCE header: $text"
            failures=$((failures + 1))
            continue
        fi

        [[ "$text" =~ \"([^\"]+)\" ]] || continue
        included="${BASH_REMATCH[1]}"

        if [ -f "$folder/$included" ]; then
            target="$(realpath --relative-to=. "$folder/$included")"
        elif [ -f "$included" ]; then
            target="$included"
        else
            continue
        fi

        reason="$(rule_broken "$from" "$(layer_of "$target")")"
        [ -n "$reason" ] || continue

        echo "$file:$line: includes $target: $reason"
        failures=$((failures + 1))
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) against the layers"
    exit 1
fi

echo "every include follows the layers (${#files[@]} files)"

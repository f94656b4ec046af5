#!/usr/bin/env bash
# Gravlok's LV2 and VST3 plug-ins in Ardour 7, headless: Ardour's Lua session tool with its
# "None (Dummy)" audio backend, so no display, JACK server or sound card is needed.
#
# usage: ardour_hosts_gravlok.sh LV2_BUNDLE VST3_BUNDLE GRAVLOK_RENDER WORK_DIR
#
# For each format, on a mono track as Ardour makes one (one input, strict I/O on) and on a
# stereo track: a new 48 kHz session, the DI on the track, Gravlok inserted first, Gain set to
# 7.5 (VST3: the plug-in's control; LV2: automation lanes, as Ardour's Lua cannot set LV2
# properties directly, which also switch Master Bypass on and choose slot A's first stock
# cabinet, a switch and a choice as Ardour offers them), the session exported, saved and
# closed. The export must be as long as the DI, finite, without dropouts, and gravlok-render's
# output at the same settings (and not at the defaults) on both channels. Then the session is
# reopened with the lanes off: the plug-in's saved state must hold the settings and a second
# export must equal the first.
# WORK_DIR is emptied first and keeps the sessions, exports and logs for inspection. Exits 0
# only when every case holds; the last line is a one-line summary.
set -u

if [ $# -ne 4 ]; then
    echo "usage: $0 LV2_BUNDLE VST3_BUNDLE GRAVLOK_RENDER WORK_DIR" >&2
    exit 2
fi

LV2_BUNDLE=$1 VST3_BUNDLE=$2 RENDER=$3 WORK=$4
HERE=$(cd "$(dirname "$0")" && pwd)
LUA_TOOL=ardour7-lua
# Debian's Ardour 7.3 mixes export buffers with x86_avx512f_mix_buffers_no_gain, which writes 16
# bytes past a 512-float buffer for some alignments and breaks the heap at session close (fixed
# in Ardour 8.5). Where the CPU has AVX-512F, Ardour is told to use its AVX/FMA routines instead;
# on a CPU without them that claim would crash it, so elsewhere Ardour chooses for itself.
if grep -qw avx512f /proc/cpuinfo; then
    export ARDOUR_FPU_FLAGS=95
fi
ARDOUR_LIB=/usr/lib/ardour7
SPEC_DIR=/usr/lib/lv2
GAIN=7.5
RATE=48000
PRESET_UUID=9d3f6a52-0c4e-4b8b-8f0e-6d2f1b7c4e21 # export/gravlok-check-f32.preset
MAX_DIFF_DB=-60   # export against gravlok-render: the residual at least this far below the peak
WRONG_MIN_DB=-40  # against a render at the default Gain the residual must be larger, or the check is blind
RERUN_MAX_DB=-100 # the reopened session's export against the first
# What the LV2 cases set through their lanes (parameter ID, value in the parameter's own units).
LV2_SETTINGS=("kx_gain $GAIN" "kx_master_bypass 1" "ir_a_stock 0")

setup_fail() { echo "$1"; echo "ardour-hosts-gravlok: FAIL (setup: $1)"; exit 2; }
for need in "$LV2_BUNDLE/manifest.ttl" "$VST3_BUNDLE/Contents" "$RENDER"; do
    [ -e "$need" ] || setup_fail "missing $need"
done
command -v "$LUA_TOOL" >/dev/null || setup_fail "no $LUA_TOOL (scripts/setup.sh installs ardour)"
command -v sox >/dev/null || setup_fail "no sox (scripts/setup.sh installs it)"
# The first python3 on PATH with numpy (Debian's python3-numpy may not be the first python3's).
PY=
for candidate in $(type -a -p python3); do
    if "$candidate" -c 'import numpy' 2>/dev/null; then PY=$candidate; break; fi
done
[ -n "$PY" ] || setup_fail "no python3 with numpy (scripts/setup.sh installs python3-numpy)"

case "$WORK" in /|"") setup_fail "refusing to empty '$WORK'" ;; esac
rm -rf "$WORK"
mkdir -p "$WORK/log"
WORK=$(cd "$WORK" && pwd)
LOG=$WORK/log

# The DI: 5 s of mono 48 kHz float, plucked single notes and a chord, -12 dBFS peak.
(
    cd "$WORK" || exit 1
    sox -n -r $RATE -c 1 -b 32 -e float notes.wav synth 0.6 pluck E2 gain -10 : synth 0.6 pluck A2 gain -10 : \
        synth 0.6 pluck D3 gain -10 : synth 0.6 pluck G3 gain -10 &&
    sox -n -r $RATE -c 3 -b 32 -e float chord3.wav synth 2.0 pluck E2 pluck B2 pluck E3 gain -10 &&
    sox chord3.wav -c 1 chord.wav &&
    sox notes.wav chord.wav di.wav pad 0.1 gain -n -12 trim 0 5 fade 0 5 0.3 &&
    rm -f notes.wav chord3.wav chord.wav
) > "$LOG/di.log" 2>&1 || { cat "$LOG/di.log"; setup_fail "sox could not make the DI"; }
DI=$WORK/di.wav
DI_FRAMES=$(soxi -s "$DI")

"$RENDER" "$DI" -o "$WORK/ref-VST3.wav" --set kx_gain=$GAIN > "$LOG/render.log" 2>&1 || setup_fail "gravlok-render: $(tail -1 "$LOG/render.log")"
lv2_sets=()
for setting in "${LV2_SETTINGS[@]}"; do lv2_sets+=(--set "${setting/ /=}"); done
"$RENDER" "$DI" -o "$WORK/ref-LV2.wav" "${lv2_sets[@]}" >> "$LOG/render.log" 2>&1 || setup_fail "gravlok-render: $(tail -1 "$LOG/render.log")"
"$RENDER" "$DI" -o "$WORK/ref-default.wav" >> "$LOG/render.log" 2>&1 || setup_fail "gravlok-render at the defaults: $(tail -1 "$LOG/render.log")"

FAILS=()
SUMMARY=""
val() { grep -E "^@@ $1=" "$2" 2>/dev/null | tail -1 | cut -d= -f2-; }
fail() { FAILS+=("$1"); echo "FAIL: $1"; }
same_value() { "$PY" -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) < 1e-4 else 1)" "$1" "$2" 2>/dev/null; }
near_gain() { same_value "$1" $GAIN; }
le() { "$PY" -c "import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)" "$1" "$2" 2>/dev/null; }

# One case: FORMAT (LV2|VST3) on TRACK (mono|stereo).
run_case() {
    local fmt=$1 track=$2
    local case_name="$fmt-$track" dir="$WORK/$fmt-$track"
    local sdir="$dir/session" n0=${#FAILS[@]}
    echo "=== $fmt on a $track track"
    mkdir -p "$dir"

    # A private HOME: Ardour's configuration, caches and plug-in paths, nothing else scanned.
    export HOME=$dir/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
    mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7/export" "$dir/lv2"
    cp "$HERE"/export/gravlok-check-f32.format "$HERE"/export/gravlok-check-f32.preset "$XDG_CONFIG_HOME/ardour7/export/"
    for spec in "$SPEC_DIR"/*.lv2; do
        [ -f "$spec/manifest.ttl" ] && grep -q 'lv2:Specification\|owl:Ontology' "$spec/manifest.ttl" &&
            ! grep -q 'lv2:Plugin' "$spec/manifest.ttl" && ln -s "$spec" "$dir/lv2/$(basename "$spec")"
    done
    export LV2_PATH=$dir/lv2
    if [ "$fmt" = LV2 ]; then
        cp -r "$LV2_BUNDLE" "$dir/lv2/"
    else
        cp -r "$VST3_BUNDLE" "$HOME/.vst3/"
        # Ardour trusts its scan cache only when it is newer than the module: a module built a
        # moment ago could share the cache's second.
        find "$HOME/.vst3" -type f -exec touch -d '1 minute ago' {} +
        LD_LIBRARY_PATH=$ARDOUR_LIB timeout 120 "$ARDOUR_LIB/ardour-vst3-scanner" -f "$HOME/.vst3/$(basename "$VST3_BUNDLE")" \
            > "$LOG/$case_name-scan.log" 2>&1 || fail "$case_name: Ardour's VST3 scanner failed: $(tail -1 "$LOG/$case_name-scan.log")"
        local category
        category=$(grep -ho 'category="[^"]*"' "$XDG_CACHE_HOME"/ardour7/vst/*.v3i 2>/dev/null | head -1)
        [ "$category" = 'category="Fx|Distortion"' ] || fail "$case_name: VST3 category reads $category"
    fi
    export GRAVLOK_EXPORT_PRESET=$PRESET_UUID GRAVLOK_GAIN=$GAIN
    export GRAVLOK_TRACK_INPUTS=$([ "$track" = mono ] && echo 1 || echo 2)

    # Ardour's own messages go to stderr, apart from the "@@ key=value" lines of the script.
    lua() { # MODE LOGNAME [EXPORT_NAME]
        timeout 180 "$LUA_TOOL" "$HERE/gravlok_session.lua" "$1" "$sdir" s "$fmt" "$dir/exports" "${3:-}" \
            > "$LOG/$case_name-$2.log" 2> "$LOG/$case_name-$2.stderr"
        [ "$(val done "$LOG/$case_name-$2.log")" = true ] ||
            fail "$case_name $2: Ardour's Lua tool did not finish: $(val lua_error "$LOG/$case_name-$2.log")"
    }

    lua create create
    local created=$LOG/$case_name-create.log
    if [ "$(val plugin_added "$created")" != true ]; then
        fail "$case_name: Gravlok not found or not inserted"
        SUMMARY+=" $case_name:FAIL"
        return
    fi
    local want_io want_strict=true
    want_io=$([ "$track" = mono ] && echo 1in/2out || echo 2in/2out)
    [ "$(val track_io "$created")" = "$want_io" ] || fail "$case_name: the track is $(val track_io "$created"), wanted $want_io"
    [ "$(val strict_io "$created")" = "$want_strict" ] || fail "$case_name: strict I/O is $(val strict_io "$created")"
    if [ "$fmt" = LV2 ]; then
        [[ "$(val plugin_category "$created")" == Simulator* ]] || fail "$case_name: Ardour files the LV2 under '$(val plugin_category "$created")'"
    fi

    local dis=("$DI")
    [ "$track" = stereo ] && { cp "$DI" "$WORK/di-right.wav"; dis+=("$WORK/di-right.wav"); }
    "$PY" "$HERE/session_edit.py" place-di "$sdir" s DI "${dis[@]}" > "$LOG/$case_name-place.log" 2>&1 ||
        fail "$case_name: placing the DI failed: $(tail -1 "$LOG/$case_name-place.log")"
    if [ "$fmt" = LV2 ]; then
        for setting in "${LV2_SETTINGS[@]}"; do
            # shellcheck disable=SC2086 # "ID VALUE"
            "$PY" "$HERE/session_edit.py" automate "$sdir" s $setting play > "$LOG/$case_name-automate.log" 2>&1 ||
                fail "$case_name: the lane for ${setting% *} failed: $(tail -1 "$LOG/$case_name-automate.log")"
        done
    fi

    lua export export export1
    local exported=$LOG/$case_name-export.log
    [ "$(val export_ok "$exported")" = true ] || fail "$case_name: the export failed"
    if [ "$fmt" = VST3 ]; then
        [ "$(val gain_set "$exported")" = true ] || fail "$case_name: Gain could not be set"
        near_gain "$(val gain_value "$exported")" || fail "$case_name: Gain reads $(val gain_value "$exported") after setting"
    fi
    local e1=$dir/exports/export1.wav e2=$dir/exports/export2.wav
    "$PY" "$HERE/audio_compare.py" check "$e1" $RATE "$DI_FRAMES" > "$LOG/$case_name-check1.log" 2>&1 ||
        fail "$case_name: export: $(val FAIL "$LOG/$case_name-check1.log")"
    local diff="" wrong="" lag=""
    if "$PY" "$HERE/audio_compare.py" compare "$e1" "$WORK/ref-$fmt.wav" "$WORK/ref-default.wav" > "$LOG/$case_name-compare.log" 2>&1; then
        diff=$(val diff_peak_db "$LOG/$case_name-compare.log")
        wrong=$(val wrong_setting_diff_peak_db "$LOG/$case_name-compare.log")
        lag=$(val lag_samples "$LOG/$case_name-compare.log")
        le "${diff:-0}" $MAX_DIFF_DB || fail "$case_name: the export differs from gravlok-render by ${diff:-?} dB re peak (at most $MAX_DIFF_DB)"
        le $WRONG_MIN_DB "${wrong:--999}" || fail "$case_name: a render at the default Gain matches too (${wrong:-?} dB)"
        [ "${lag:-x}" = 0 ] || fail "$case_name: the export is ${lag:-?} samples off the latency-compensated render"
    else
        fail "$case_name: the export is not gravlok-render's output: $(grep '^@@ FAIL=' "$LOG/$case_name-compare.log" | cut -d= -f2- | tr '\n' ';')"
    fi

    # Reopened, with the lanes off: what plays comes from the plug-in's restored state alone.
    local saved_settings=("kx_gain $GAIN")
    if [ "$fmt" = LV2 ]; then
        saved_settings=("${LV2_SETTINGS[@]}")
        for setting in "${LV2_SETTINGS[@]}"; do
            # shellcheck disable=SC2086 # "ID VALUE"
            "$PY" "$HERE/session_edit.py" automate "$sdir" s $setting off > "$LOG/$case_name-automate-off.log" 2>&1 ||
                fail "$case_name: switching the lane for ${setting% *} off failed"
        done
    fi
    lua reopen reopen export2
    local reopened=$LOG/$case_name-reopen.log
    [ "$(val plugin_on_track "$reopened")" = true ] || fail "$case_name: the plug-in is missing after reopening"
    [ "$(val export_ok "$reopened")" = true ] || fail "$case_name: the export after reopening failed"
    if [ "$fmt" = VST3 ]; then
        near_gain "$(val gain_value "$reopened")" || fail "$case_name: Gain after reopening is $(val gain_value "$reopened")"
    fi
    local setting restored
    for setting in "${saved_settings[@]}"; do
        "$PY" "$HERE/session_edit.py" plugin-state "$sdir" s "${setting% *}" > "$LOG/$case_name-state.log" 2>&1
        restored=$(val "state_${setting% *}" "$LOG/$case_name-state.log")
        same_value "${restored:-nan}" "${setting#* }" || fail "$case_name: the saved state has ${setting% *}=${restored:-none}, wanted ${setting#* }"
    done
    "$PY" "$HERE/audio_compare.py" same "$e1" "$e2" > "$LOG/$case_name-same.log" 2>&1
    local rerun
    rerun=$(val rerun_max_diff_db "$LOG/$case_name-same.log")
    [ "$rerun" = "-inf" ] || le "${rerun:-0}" $RERUN_MAX_DB || fail "$case_name: the export after reopening differs from the first by ${rerun:-?} dB re peak"

    if [ ${#FAILS[@]} -eq "$n0" ]; then
        echo "  residual ${diff} dB re peak, lag ${lag}, plug-in latency $(val plugin_latency "$exported"), rerun ${rerun} dB"
        SUMMARY+=" $case_name:PASS"
    else
        SUMMARY+=" $case_name:FAIL"
    fi
}

for fmt in LV2 VST3; do
    for track in mono stereo; do
        run_case "$fmt" "$track"
    done
done

echo "work folder: $WORK"
if [ ${#FAILS[@]} -gt 0 ]; then
    printf '  - %s\n' "${FAILS[@]}"
    echo "ardour-hosts-gravlok: FAIL$SUMMARY"
    exit 1
fi
echo "ardour-hosts-gravlok: PASS$SUMMARY"

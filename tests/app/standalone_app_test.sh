#!/usr/bin/env bash
# Runs the built standalone application five times against a display, each time with a fresh
# HOME:
#   1. without an audio server: the window opens, its title begins "Gravlok", closing it writes
#      the settings file with the processor's state;
#   2. without an audio server, with "uiScale" 150 in the settings: the window is 1.5 times as
#      wide, and the setting is still there after it closed;
#   3. with a JACK server on a dummy device: the title shows JACK, 48000 Hz / 128 smp and the DSP
#      latency, a metronome fed into the first input comes out on both outputs and lights the
#      output meter, the CPU reading leaves 0 %, and the saved setup is JACK with the first
#      input only.
#   4. the same with "Input 2" as the guitar input: the metronome on the second input is heard on
#      both outputs, and on the first input it is not heard at all.
#   5. JACK comes and goes: a first start without a server opens JACK with its input and outputs
#      once a server starts; JACK killed while the app plays brings up the banner, and once the
#      server is back the app plays again through the same ports, without a click.
# Without a device the window shows the no-device banner; with one it does not.
# Every process started here is stopped on exit, and the whole run is bounded in time.
# usage: standalone_app_test.sh <Gravlok executable> <window_probe> <wav_check> <screenshot dir>
set -euo pipefail

. "$(dirname "$0")/../support/jack_test_server.sh"
. "$(dirname "$0")/../support/started_processes.sh"
jack_test_isolate "$0" "$@"

app="$1"
probe="$2"
wav_check="$3"
shots="$4"

if [ -z "${DISPLAY:-}" ]; then
    echo "app test: needs a display (run under xvfb-run)" >&2
    exit 1
fi

work="$(mktemp -d)"
cleanup() {
    stop_all
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "app test: $*" >&2
    exit 1
}

# A JACK server of this run's own, so that the other JACK tests and any user server never meet it.
JACK_DEFAULT_SERVER="$(jack_test_server_name gravlok_app_test)"
export JACK_DEFAULT_SERVER
export JACK_NO_AUDIO_RESERVATION=1

# Starts the dummy JACK server, two inputs and two outputs at 48000 Hz / 128; sets jackd_pid.
start_jack() {
    start jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 -C 2 -P 2
    jackd_pid="${started[-1]}"
    for _ in $(seq 100); do
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "jackd did not start"
}

# Starts the app with a fresh HOME, the given folder, whose settings file holds the given VALUE
# elements (none: no settings file at all), and waits for its window; sets app_pid and window.
start_app_in() {
    local home="$1" where="$2"
    shift 2
    export HOME="$home"
    mkdir -p "$HOME"
    if [ $# -gt 0 ]; then
        mkdir -p "$HOME/.Gravlok"
        {
            echo '<?xml version="1.0" encoding="UTF-8"?>'
            echo '<PROPERTIES>'
            printf '  %s\n' "$@"
            echo '</PROPERTIES>'
        } >"$(settings_file "$HOME")"
    fi
    start "$app"
    app_pid="${started[-1]}"
    window="$("$probe" find Gravlok 20 "$app_pid")" || fail "no Gravlok window appeared$where"
}

wait_for_exit() {
    local pid="$1" seconds="$2"
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
        sleep 0.1
    done
    return 1
}

# Waits until the window's title matches a pattern; prints the last title seen.
wait_for_title() {
    local window="$1" pattern="$2" title=""
    for _ in $(seq 100); do
        title="$("$probe" title "$window")"
        if [[ "$title" =~ $pattern ]]; then
            break
        fi
        sleep 0.1
    done
    echo "$title"
}

settings_file() {
    echo "$1/.Gravlok/Gravlok.settings"
}

# Cuts a part of the editor, given in its own coordinates at 100 %, out of a screenshot of the
# window: the editor fills the window but for JUCE's title bar (and the muted-input notice)
# above it and a one-pixel frame.
crop_editor() {
    local shot="$1" x="$2" y="$3" w="$4" h="$5" out="$6" height
    height="$(identify -format %h "$shot")"
    convert "$shot" -crop "${w}x${h}+$((1 + x))+$((height - 1 - 560 + y))" +repage "$out"
}

# compare exits 1 when the images differ, which is the answer rather than a failure.
differing_pixels() {
    { compare -metric AE "$1" "$2" null: 2>&1 || true; } | awk '{ print int($1) }'
}

# In the editor at 100 %: the bar of the output meter and the "CPU n %" reading.
output_meter_bar=(880 310 14 84)
cpu_reading=(520 48 60 14)


# The no-device banner's red, looked for in a strip at the window's left edge below the title bar.
has_banner() {
    convert "$1" -crop 1x90+3+0 txt:- | grep -qi '#8A1C1C'
}

# Takes screenshots of the window into the file until the banner is shown (or, with "absent",
# gone): the window paints when the application gets to it, which on a busy machine is late.
wait_for_banner() {
    local window="$1" shot="$2" want="${3:-shown}"
    for _ in $(seq 100); do
        import -window "$window" "$shot" 2>/dev/null || true
        if [ -s "$shot" ]; then
            if has_banner "$shot"; then
                [ "$want" = shown ] && return 0
            else
                [ "$want" = absent ] && return 0
            fi
        fi
        sleep 0.1
    done
    return 1
}

# Waits until a port is connected to another.
wait_for_connection() {
    local port="$1" other="$2"
    for _ in $(seq 100); do
        jack_lsp -c "$port" | grep -q "^ *$other\$" && return 0
        sleep 0.1
    done
    return 1
}

# Starts the metronome on the JACK server and connects it to the given input; sets metro_port.
start_metronome() {
    start jack_metro -n gravlok_metro -b 240 -f 220 -A 0.5 -D 60
    metro_pid="${started[-1]}"
    for _ in $(seq 100); do
        jack_lsp | grep -q '^gravlok_metro:' && break
        sleep 0.1
    done
    metro_port="$(jack_lsp | grep '^gravlok_metro:' | head -1)"
    [ -n "$metro_port" ] || fail "jack_metro has no port"
    jack_connect "$metro_port" "$1" || fail "cannot connect the metronome to $1"
}

# Records both outputs for two seconds into the given file.
record_outputs() {
    jack_rec -f "$1" -d 2 -b 32 Gravlok:out_1 Gravlok:out_2 >/dev/null 2>&1 || fail "jack_rec failed"
}

# Records until the recording passes wav_check with the given arguments (before the file), for
# as long as the application takes to follow a change of connections; false if it never does.
record_until() {
    local file="$1"
    shift
    for _ in $(seq 8); do
        record_outputs "$file"
        "$wav_check" "$@" "$file" 0.001 >/dev/null 2>&1 && return 0
    done
    "$wav_check" "$@" "$file" 0.001 || true
    return 1
}

mkdir -p "$shots"

# Stands in for a window manager's atoms, so that the window can be closed as a user closes it.
start "$probe" hold >"$work/hold.out"
for _ in $(seq 50); do
    grep -q ready "$work/hold.out" && break
    sleep 0.1
done

# --- 1. no audio server -----------------------------------------------------------------------
start_app_in "$work/home_plain" ""
# The window exists, with the bare name, before the application has set its title.
title="$(wait_for_title "$window" '\[No Audio Device\]|  \|  ')"
[[ "$title" == Gravlok* ]] || fail "window title is '$title'"
if [[ "$title" == *"[No Audio Device]"* ]]; then
    wait_for_banner "$window" "$shots/gravlok_no_server.png" || fail "no banner in the window without a device"
else
    wait_for_banner "$window" "$shots/gravlok_no_server.png" absent || fail "a no-device banner with the device in '$title'"
fi
read -r width_at_100 _ < <("$probe" size "$window")

"$probe" close "$window"
wait_for_exit "$app_pid" 15 || fail "the application did not quit after its window was closed"
grep -q 'name="filterState"' "$(settings_file "$HOME")" || fail "settings file lacks filterState"
echo "app test: '$title'; settings written"

# --- 2. the window at 150 % --------------------------------------------------------------------
start_app_in "$work/home_scaled" " at 150 %" '<VALUE name="uiScale" val="150"/>'
wait_for_title "$window" '\[No Audio Device\]|  \|  ' >/dev/null
read -r width_at_150 _ < <("$probe" size "$window")
import -window "$window" "$shots/gravlok_150.png" || fail "screenshot at 150 % failed"
"$probe" close "$window"
wait_for_exit "$app_pid" 15 || fail "the application did not quit at 150 %"
# The frame adds the same pixel or two at every scale.
awk -v a="$width_at_100" -v b="$width_at_150" 'BEGIN { r = b / a; exit !(r > 1.49 && r < 1.51) }' \
    || fail "the window is $width_at_150 pixels wide at 150 % and $width_at_100 at 100 %"
grep -q 'name="uiScale" val="150"' "$(settings_file "$HOME")" || fail "uiScale was not kept"
echo "app test: $width_at_100 pixels wide at 100 %, $width_at_150 at 150 %"

# --- 3. JACK on a dummy device ----------------------------------------------------------------
start_jack

# The input is muted by default against feedback; a guitarist turns it on once.
start_app_in "$work/home_jack" " with JACK running" '<VALUE name="shouldMuteInput" val="0"/>'
title="$(wait_for_title "$window" 'JACK')"
[[ "$title" == *"  |  JACK  |  48000 Hz / 128 smp  |  I/O: "* ]] || fail "title with JACK is '$title'"
[[ "$title" =~ DSP:\ [0-9]+\.[0-9]\ ms$ ]] || fail "title lacks the DSP latency: '$title'"

wait_for_connection Gravlok:out_2 system:playback_2 || fail "Gravlok:out_2 is not connected to the second playback port"
jack_lsp | grep -q '^Gravlok:in_1$' || fail "Gravlok has no JACK input port"

start_metronome Gravlok:in_1

jack_rec -f "$work/both_outputs.wav" -d 3 -b 32 Gravlok:out_1 Gravlok:out_2 >/dev/null 2>&1 \
    || fail "jack_rec failed"
"$wav_check" "$work/both_outputs.wav" 0.001 || fail "the recording of both outputs failed its check"

import -window "$window" "$shots/gravlok_jack.png" || fail "screenshot with JACK failed"
# Against the window without audio: the output meter's bar lit, the CPU reading changed.
crop_editor "$shots/gravlok_no_server.png" "${output_meter_bar[@]}" "$work/meter_silent.png"
crop_editor "$shots/gravlok_jack.png" "${output_meter_bar[@]}" "$work/meter_jack.png"
crop_editor "$shots/gravlok_no_server.png" "${cpu_reading[@]}" "$work/cpu_silent.png"
crop_editor "$shots/gravlok_jack.png" "${cpu_reading[@]}" "$work/cpu_jack.png"
meter_pixels="$(differing_pixels "$work/meter_silent.png" "$work/meter_jack.png")"
cpu_pixels="$(differing_pixels "$work/cpu_silent.png" "$work/cpu_jack.png")"
[ "$meter_pixels" -gt 100 ] || fail "the output meter did not move with the metronome ($meter_pixels pixels changed)"
[ "$cpu_pixels" -gt 10 ] || fail "the CPU reading did not move with JACK running ($cpu_pixels pixels changed)"

has_banner "$shots/gravlok_jack.png" && fail "the no-device banner shows with JACK running"
"$probe" close "$window"
wait_for_exit "$app_pid" 15 || fail "the application did not quit with JACK running"
settings="$(settings_file "$HOME")"
grep -q 'name="filterState"' "$settings" || fail "settings file lacks filterState after the JACK run"
# The first start chose JACK with the guitar's single input, and says the upgrade was tried.
grep -q 'deviceType="JACK"' "$settings" || fail "the saved device setup is not JACK"
grep -q 'audioDeviceInChans="1"' "$settings" || fail "the saved setup does not have the first input only: $(grep -o "<DEVICESETUP[^>]*>" "$settings")"
grep -q 'name="upgradedToAsioDefault" val="1"' "$settings" || fail "upgradedToAsioDefault was not saved"
echo "app test: '$title'; sound on both outputs, $meter_pixels meter and $cpu_pixels CPU-reading pixels moved"

# --- 4. the guitar on the second input --------------------------------------------------------
start_app_in "$work/home_input2" " for the second input" '<VALUE name="shouldMuteInput" val="0"/>' \
    '<VALUE name="guitarInput" val="2"/>'
title="$(wait_for_title "$window" 'JACK')"
[[ "$title" == *"  |  JACK  |  "* ]] || fail "title with the second input is '$title'"
for _ in $(seq 50); do
    jack_lsp -c Gravlok:in_2 | grep -q 'system:capture_2' && break
    sleep 0.1
done
jack_lsp -c Gravlok:in_2 | grep -q 'system:capture_2' || fail "the second capture port is not connected to Gravlok:in_2"

jack_connect "$metro_port" Gravlok:in_2 || fail "cannot connect the metronome to the second input"
record_until "$work/second_input.wav" || fail "the metronome on the second input is not heard on both outputs"

jack_disconnect "$metro_port" Gravlok:in_2 || fail "cannot disconnect the metronome"
jack_connect "$metro_port" Gravlok:in_1 || fail "cannot connect the metronome to the first input"
record_outputs "$work/first_input.wav"
# Once the second input's last blocks have left the outputs, nothing may be heard.
for _ in $(seq 8); do
    "$wav_check" --silent "$work/first_input.wav" 0.0001 >/dev/null 2>&1 && break
    record_outputs "$work/first_input.wav"
done
"$wav_check" --silent "$work/first_input.wav" 0.0001 || fail "the metronome on the first input is heard"

"$probe" close "$window"
wait_for_exit "$app_pid" 15 || fail "the application did not quit after the second-input run"
grep -q 'name="guitarInput" val="2"' "$(settings_file "$HOME")" || fail "the guitar input was not kept"
echo "app test: the second input heard on both outputs, the first not at all"

# --- 5. JACK comes and goes -------------------------------------------------------------------
stop_one "$metro_pid"
stop_one "$jackd_pid"
start_app_in "$work/home_comes_and_goes" " before JACK started" '<VALUE name="shouldMuteInput" val="0"/>'
title="$(wait_for_title "$window" '\[No Audio Device\]')"
[[ "$title" == *"[No Audio Device]"* ]] || fail "the title without a server is '$title'"
wait_for_banner "$window" "$work/waiting.png" || fail "no banner while no server runs"

# JACK opened as a first start opens it (its first input, both outputs) and the banner gone;
# sets opened_ms to how long after the server was ready the title showed JACK.
expect_jack_opened() {
    local when="$1" from="$2" title
    title="$(wait_for_title "$window" 'JACK')"
    [[ "$title" == *"  |  JACK  |  48000 Hz / 128 smp  |  I/O: "* ]] || fail "$when the title is '$title'"
    opened_ms="$(( $(date +%s%N) / 1000000 - from ))"
    wait_for_connection Gravlok:in_1 system:capture_1 || fail "$when Gravlok:in_1 is not connected to the first capture port"
    wait_for_connection Gravlok:out_1 system:playback_1 || fail "$when Gravlok:out_1 is not connected to the first playback port"
    wait_for_connection Gravlok:out_2 system:playback_2 || fail "$when Gravlok:out_2 is not connected to the second playback port"
    wait_for_banner "$window" "$work/playing.png" absent || fail "$when the banner still shows"
}

start_jack
expect_jack_opened "with JACK started after the app," "$(( $(date +%s%N) / 1000000 ))"
first_open_ms="$opened_ms"
start_metronome Gravlok:in_1
record_until "$work/after_first_server.wav" || fail "the metronome is not heard once JACK started after the app"

# A crash of the server, not a clean stop: the app is told only by its connection breaking.
stop_one "$metro_pid"
stop_one "$jackd_pid" -KILL
title="$(wait_for_title "$window" '\[No Audio Device\]')"
[[ "$title" == *"[No Audio Device]"* ]] || fail "after JACK was killed the title is '$title'"
wait_for_banner "$window" "$shots/gravlok_jack_gone.png" || fail "no banner after JACK was killed"

start_jack
expect_jack_opened "with JACK back," "$(( $(date +%s%N) / 1000000 ))"
reopen_ms="$opened_ms"
start_metronome Gravlok:in_1
record_until "$work/after_restart.wav" || fail "the metronome is not heard once JACK is back"

"$probe" close "$window"
wait_for_exit "$app_pid" 15 || fail "the application did not quit after JACK came back"
settings="$(settings_file "$HOME")"
grep -q 'deviceType="JACK"' "$settings" || fail "the device setup saved after JACK came and went is not JACK"
grep -q 'audioDeviceInChans="1"' "$settings" || fail "the setup saved after JACK came and went does not have the first input only: $(grep -o "<DEVICESETUP[^>]*>" "$settings")"
echo "app test: JACK opened ${first_open_ms} ms after a server started, reopened ${reopen_ms} ms after it came back; heard both times"

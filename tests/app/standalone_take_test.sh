#!/usr/bin/env bash
# Records a take in the built standalone application under a JACK server of this run's own, as a
# player does: Ctrl+R, the reference DI played into the guitar input, Ctrl+R. Then:
#   - the take's three files are in the music folder's Gravlok folder, named by one stamp;
#   - the DI file holds the played DI, sample for sample;
#   - gravlok-render of the DI file with the take's preset gives the Amp file, within -60 dB of
#     its peak (both have the processor's latency taken out, so they line up as they are);
#   - the REC button was lit while recording.
# Every process started here is stopped on exit, and the whole run is bounded in time.
# usage: standalone_take_test.sh <Gravlok executable> <gravlok-render> <window_probe> <jack_raw_player> <DI.wav>
set -euo pipefail

. "$(dirname "$0")/../support/jack_test_server.sh"
. "$(dirname "$0")/../support/started_processes.sh"
jack_test_isolate "$0" "$@"

app="$1"
render="$2"
probe="$3"
player="$4"
reference="$5"

if [ -z "${DISPLAY:-}" ]; then
    echo "take test: needs a display (run under xvfb-run)" >&2
    exit 1
fi

# The first python3 on PATH with numpy (Debian's python3-numpy may not be the first python3's).
py=
for candidate in $(type -a -p python3); do
    if "$candidate" -c 'import numpy' 2>/dev/null; then py=$candidate; break; fi
done
if [ -z "$py" ]; then
    echo "take test: no python3 with numpy (scripts/setup.sh installs python3-numpy)" >&2
    exit 1
fi

work="$(mktemp -d)"
cleanup() {
    stop_all
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "take test: $*" >&2
    exit 1
}

JACK_DEFAULT_SERVER="$(jack_test_server_name gravlok_take_test)"
export JACK_DEFAULT_SERVER
export JACK_NO_AUDIO_RESERVATION=1

start "$probe" hold >"$work/hold.out"
for _ in $(seq 50); do
    grep -q ready "$work/hold.out" && break
    sleep 0.1
done

# Synchronous, with a long client timeout: each cycle waits for every client, so a busy machine
# slows the run down instead of dropping the player's or the app's blocks.
start jackd --no-realtime --sync --timeout 30000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 -C 2 -P 2
for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.1
done
jack_lsp >/dev/null 2>&1 || fail "jackd did not start"

# A fresh HOME whose user-dirs file names the music folder; the input unmuted, as a guitarist sets it once.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
unset XDG_MUSIC_DIR
mkdir -p "$HOME/.Gravlok" "$XDG_CONFIG_HOME"
echo 'XDG_MUSIC_DIR="$HOME/Songs"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
takes="$HOME/Songs/Gravlok"
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    echo '  <VALUE name="shouldMuteInput" val="0"/>'
    echo '</PROPERTIES>'
} >"$HOME/.Gravlok/Gravlok.settings"

start "$app"
app_pid="${started[-1]}"
window="$("$probe" find Gravlok 20 "$app_pid")" || fail "no Gravlok window appeared"
for _ in $(seq 100); do
    [[ "$("$probe" title "$window")" == *JACK* ]] && break
    sleep 0.1
done
[[ "$("$probe" title "$window")" == *JACK* ]] || fail "the app did not open JACK: '$("$probe" title "$window")'"
for _ in $(seq 100); do
    jack_lsp | grep -q '^Gravlok:in_1$' && break
    sleep 0.1
done
jack_lsp | grep -q '^Gravlok:in_1$' || fail "Gravlok has no JACK input port"

# The player's port joins the dummy capture port's silence on the guitar input: the input stays
# connected, so JACK does not restart the app (and prepare the processor afresh) mid-take.
sox "$reference" -t f32 "$work/reference.raw" || fail "sox cannot read $reference"

# The REC button sits beside "Options" in the title bar; lit, it is red, else grey.
rec_lit() {
    import -window "$1" "$work/rec.png" 2>/dev/null || return 1
    convert "$work/rec.png" -crop 70x14+82+8 -format '%[fx:mean.r > 2 * mean.g && mean.r > 0.3]' info: | grep -q 1
}

"$probe" ctrl-key "$window" r || fail "cannot type Ctrl+R"
for _ in $(seq 100); do
    [ -n "$(ls "$takes"/*" DI.wav" 2>/dev/null)" ] && break
    sleep 0.1
done
di_file="$(ls "$takes"/*" DI.wav" 2>/dev/null | head -1)"
[ -n "$di_file" ] || fail "Ctrl+R started no take in $takes"
stamp="$(basename "$di_file" " DI.wav")"
[[ "$stamp" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}-[0-9]{2}-[0-9]{2}$ ]] || fail "the take's stamp is '$stamp'"
lit=no
for _ in $(seq 50); do
    rec_lit "$window" && { lit=yes; break; }
    sleep 0.1
done
[ "$lit" = yes ] || fail "the REC button is not lit while recording"

# The output meter's bar, in the editor at 100 %: the editor fills the window but for JUCE's
# title bar above it and a one-pixel frame.
meter_shot() {
    import -window "$window" "$work/window.png" 2>/dev/null || return 1
    local height
    height="$(identify -format %h "$work/window.png")"
    convert "$work/window.png" -crop "14x84+881+$((height - 1 - 560 + 310))" +repage "$1"
}
meter_shot "$work/meter_quiet.png" || fail "no screenshot before the DI"

start "$player" gravlok_take_player "$work/reference.raw" Gravlok:in_1
player_pid="${started[-1]}"
# The level meters go on working while the take records.
meter_moved=no
for _ in $(seq 100); do
    kill -0 "$player_pid" 2>/dev/null || break
    if meter_shot "$work/meter_playing.png"; then
        changed="$({ compare -metric AE "$work/meter_quiet.png" "$work/meter_playing.png" null: 2>&1 || true; } | awk '{ print int($1) }')"
        [ "$changed" -gt 100 ] && { meter_moved=yes; break; }
    fi
    sleep 0.1
done
wait "$player_pid" || fail "the DI could not be played"
forget "$player_pid"
[ "$meter_moved" = yes ] || fail "the output meter did not move while recording"
# The last blocks through the app before the take ends.
sleep 0.5
"$probe" ctrl-key "$window" r || fail "cannot type Ctrl+R"
for _ in $(seq 100); do
    rec_lit "$window" || break
    sleep 0.1
done
rec_lit "$window" && fail "the REC button is still lit after the second Ctrl+R"

"$probe" close "$window"
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the application did not quit"

for file in "$stamp DI.wav" "$stamp Amp.wav" "$stamp.gravlokpreset"; do
    [ -s "$takes/$file" ] || fail "the take lacks '$file'"
done
[ "$(ls "$takes" | wc -l)" -eq 3 ] || fail "the take folder holds more than one take: $(ls "$takes")"

"$render" "$takes/$stamp DI.wav" --preset "$takes/$stamp.gravlokpreset" -o "$work/reamp.wav" >/dev/null \
    || fail "gravlok-render failed"
sox "$takes/$stamp DI.wav" -t f32 "$work/take_di.raw"
sox "$takes/$stamp Amp.wav" -t f32 "$work/take_amp.raw"
sox "$work/reamp.wav" -t f32 "$work/reamp.raw"
[ "$(soxi -c "$takes/$stamp DI.wav")" = 1 ] || fail "the DI of a mono input is not one channel"
[ "$(soxi -c "$takes/$stamp Amp.wav")" = 2 ] || fail "the Amp file is not stereo"

"$py" - "$work" <<'PYTHON' || fail "the take does not hold what was played and heard"
import sys
import numpy as np

work = sys.argv[1]
reference = np.fromfile(f"{work}/reference.raw", dtype=np.float32)
di = np.fromfile(f"{work}/take_di.raw", dtype=np.float32)
amp = np.fromfile(f"{work}/take_amp.raw", dtype=np.float32).reshape(-1, 2)
reamp = np.fromfile(f"{work}/reamp.raw", dtype=np.float32).reshape(-1, 2)

# The app plays the DI block by block as JACK calls it; on a busy machine JACK may skip a cycle
# of the app's (an xrun), and that block never reaches the processor. So the DI file is the
# played DI, in order, sample for sample, short of any whole blocks JACK skipped.
period = 128
pad = np.zeros(len(reference) + len(di), dtype=np.float32)
played = np.concatenate([pad, reference, pad])
loud = np.nonzero(np.abs(di) > 1e-4)[0]
if len(loud) == 0:
    sys.exit("the DI file is silent")
first = int(loud[0]) // period * period
block = di[first : first + period]
offset = int(loud[0]) - first
candidates = [q - offset for q in np.nonzero(played == di[loud[0]])[0]
              if q >= offset and np.array_equal(played[q - offset : q - offset + period], block)]
if not candidates:
    sys.exit(f"the DI file's block at {first} is nowhere in the played DI")
q = int(candidates[0])
matched, skipped = 1, 0
for p in range(first + period, len(di) - period + 1, period):
    block = di[p : p + period]
    for k in range(0, 1000):
        here = q + period * (1 + k)
        if np.array_equal(played[here : here + period], block):
            q, matched, skipped = here, matched + 1, skipped + k
            break
    else:
        sys.exit(f"the DI file's block at {p} does not follow the played DI")
end = q + period - len(pad)
if end < len(reference):
    sys.exit(f"the DI file ends {len(reference) - end} samples before the played DI does")
if skipped * period > len(reference) // 2:
    sys.exit(f"JACK skipped {skipped} of the app's blocks: too busy a machine to tell")

n = min(len(amp), len(reamp))
peak = float(np.max(np.abs(amp[:n])))
error = float(np.max(np.abs(reamp[:n] - amp[:n])))
if peak < 0.01:
    sys.exit(f"the Amp file is nearly silent (peak {peak})")
ratio_db = 20 * np.log10(max(error, 1e-12) / peak)
if ratio_db > -60:
    sys.exit(f"the re-amped DI differs from the Amp file by {ratio_db:.1f} dB re peak")
print(f"take test: the DI file is the played DI ({skipped} blocks skipped by JACK); the re-amp is within {ratio_db:.1f} dB re peak of the Amp file over {n} samples")
PYTHON

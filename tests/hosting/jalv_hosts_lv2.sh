#!/usr/bin/env bash
# Hosts the LV2 bundle in jalv (Debian's reference LV2 host) under a dummy JACK server for a few
# seconds: jalv must instantiate and run the plug-in, and exit cleanly when interrupted.
set -euo pipefail

. "$(dirname "$0")/../support/jack_test_server.sh"
jack_test_isolate "$0" "$@"

bundle="$1"
uri="$2"
run_seconds=3

work="$(mktemp -d)"
# A server of this run's own, so that the other JACK tests and a user's JACK are left alone.
JACK_DEFAULT_SERVER="$(jack_test_server_name gravlok_jalv_test)"
export JACK_DEFAULT_SERVER
export JACK_NO_AUDIO_RESERVATION=1
# jalv finds only this bundle plus the system's LV2 vocabularies.
mkdir "$work/lv2"
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/Gravlok.lv2"
export LV2_PATH="$work/lv2:/usr/lib/lv2"

jackd_pid=""
jalv_pid=""

cleanup() {
    for pid in $jalv_pid $jackd_pid; do
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "jalv test: $*" >&2
    for log in "$work"/*.log; do echo "--- $log"; cat "$log"; done
    exit 1
}

jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
timeout 10 jack_wait -w -t 10 >/dev/null || fail "the dummy JACK server did not start"

# jalv's console reads commands from stdin until it closes; keep it open with a FIFO.
mkfifo "$work/stdin"
jalv -n gravlok-test "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 3>"$work/stdin"

# The ports appear once jalv has instantiated the plug-in, however long that takes here; then it
# runs a few seconds of audio.
for _ in $(seq 300); do
    jack_lsp 2>/dev/null | grep -q "^gravlok-test:" && break
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited early"
    sleep 0.1
done
jack_lsp 2>/dev/null | grep -q "^gravlok-test:" || fail "jalv registered no JACK ports for the plug-in"
sleep "$run_seconds"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited early"

kill -INT "$jalv_pid"
status=0
for _ in $(seq 100); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$jalv_pid" 2>/dev/null && fail "jalv did not exit within 10 s of SIGINT"
wait "$jalv_pid" || status=$?
jalv_pid=""
exec 3>&-
[ "$status" -eq 0 ] || fail "jalv exited with status $status"
grep -q "Failed\|error" "$work/jalv.log" && fail "jalv reported an error"
echo "jalv ran $uri for $run_seconds s and exited cleanly"

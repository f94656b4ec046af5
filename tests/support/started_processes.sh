# Sourced by the test scripts that start processes of their own (servers, the app, players):
# each is started with `start`, and `stop_all` (from the script's exit trap) stops every one.

started=()

start() {
    "$@" &
    started+=("$!")
}

# Forgets a started process that has ended, so that its id is never signalled again.
forget() {
    local kept=() other
    for other in "${started[@]}"; do
        [ "$other" = "$1" ] || kept+=("$other")
    done
    started=("${kept[@]}")
}

# Stops one started process (SIGTERM, or the signal given) and forgets it.
stop_one() {
    kill "${2:--TERM}" "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    forget "$1"
}

stop_all() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        # Anything that ignores SIGTERM for two seconds is killed.
        for _ in $(seq 20); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    started=()
}

# Sourced by the test scripts that start a JACK server of their own.

# Runs the calling script again with a /dev/shm of its own where mount namespaces are allowed:
#   jack_test_isolate "$0" "$@"
# JACK keeps its sockets and its registry of servers there. The registry has eight places and a
# killed server never gives its place back (only a new server of the same name reclaims it), so
# on the machine's own /dev/shm names made per run would fill it after a few interrupted runs.
jack_test_isolate() {
    [ -z "${GRAVLOK_PRIVATE_SHM:-}" ] || return 0
    local isolate
    for isolate in "unshare --mount --propagation private" "unshare --user --map-root-user --mount --propagation private"; do
        if $isolate sh -c 'mount -t tmpfs gravlok-jack-shm /dev/shm' 2>/dev/null; then
            exec env GRAVLOK_PRIVATE_SHM=1 $isolate sh -c 'mount -t tmpfs gravlok-jack-shm /dev/shm && exec "$0" "$@"' "$@"
        fi
    done
}

# A server name for this run alone, from a prefix, the process id and a random suffix: two
# checkouts running their suites at once, and a user's own server, never meet it.
jack_test_server_name() {
    echo "${1}_$$_$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
}

# Sourced by the shell tests. Makes a scratch folder $tmp, removed at exit together with the
# test server that serve_folder starts.

tmp=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# Starts vorl-test-server on a folder and sets $port.
serve_folder() {
    local server=$1 folder=$2
    "$server" --dir "$folder" > "$tmp/server.out" &
    server_pid=$!
    for _ in $(seq 100); do grep -q '^port ' "$tmp/server.out" && break; sleep 0.1; done
    port=$(awk '/^port /{print $2}' "$tmp/server.out")
    [ -n "$port" ] || fail "the test server did not start"
}

# Sourced by shell tests: starts vorl-test-server on a folder and sets $port and $server_pid.
# The caller kills $server_pid when it is done (its EXIT trap).
serve_folder() {
    local server=$1 folder=$2 out
    out=$(mktemp)
    "$server" --dir "$folder" > "$out" &
    server_pid=$!
    for _ in $(seq 100); do grep -q '^port ' "$out" && break; sleep 0.1; done
    port=$(awk '/^port /{print $2}' "$out")
    rm -f "$out"
    [ -n "$port" ] || { echo "the test server did not start"; return 1; }
}

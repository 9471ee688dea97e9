# What both real-window scripts need, sourced by them: failing, bounded polling, the program's
# window, the test server's port and taking the X display down. Each script sets `window_title`,
# `work`, `app_pid`, `server_pid` and `display_pid` before calling what uses them.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Polls a command until it succeeds, for at most the given number of seconds, every
# `poll_seconds` (0.2 s unless the script sets it).
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep "${poll_seconds:-0.2}"
    done
}

find_window() {
    kill -0 "$app_pid" 2>/dev/null ||
        fail "the program exited before showing its window: $(head -n 4 "$work/app.log" 2>/dev/null)"
    window=$(xdotool search --onlyvisible --name "^${window_title}\$" 2>/dev/null | head -n 1)
    [ -n "$window" ]
}
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }

server_port() {
    kill -0 "$server_pid" 2>/dev/null || fail "the test server exited: $(cat "$work/server.err")"
    sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/server.out" | head -n 1 >"$work/port"
    [ -s "$work/port" ]
}

# Starts "$app" in "$work/site" without a session bus, waits for its window, focuses it, types
# the URL of $1 on the test server and presses Return. Sets `app_pid` and `window`.
start_download_in_window() {
    cd "$work/site" || fail "no working folder"
    mkdir -m 700 "$work/runtime"
    # No session bus, named as such: without an address libdbus tries to start a bus through the
    # X display, and that path leaks a buffer at exit, which a sanitizer build reports.
    start_app() {
        QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
            DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$app" >"$work/app.log" 2>&1 &
        app_pid=$!
    }
    start_app
    # Now and then the X server that xvfb-run has just started refuses the program's connection
    # ("could not connect to display"): that start, and only that, is tried once more.
    window_or_exit() { ! kill -0 "$app_pid" 2>/dev/null || find_window; }
    wait_for "$window_timeout" window_or_exit
    if ! kill -0 "$app_pid" 2>/dev/null && grep -q 'could not connect to display' "$work/app.log"; then
        echo "the X server refused the program's connection: $(head -n 1 "$work/app.log"); once more"
        start_app
    fi

    wait_for "$window_timeout" find_window || fail "no window titled '$window_title' appeared"
    # No window manager runs here, so the window is given the focus directly.
    xdotool windowfocus "$window" || fail "could not focus the window"
    wait_for 10 has_focus || fail "the window did not get the keyboard focus"
    url="http://127.0.0.1:$(cat "$work/port")$1"
    xdotool type --delay 15 "$url" || fail "could not type the URL"
    xdotool key Return || fail "could not press Return"
    echo "typed $url and pressed Return"
}

display_gone() { ! kill -0 "$display_pid" 2>/dev/null; }
# xvfb-run signals its X server without waiting for it.
display_group_gone() { ! kill -0 -- "-$display_pid" 2>/dev/null; }
stop_display() {
    [ -n "$display_pid" ] || return 0
    if ! display_gone; then
        # Stopping the driving script ends the program and lets xvfb-run take its X server
        # down and clean up after itself; should that hang, the whole group goes at once.
        [ -s "$work/driver.pid" ] && kill "$(cat "$work/driver.pid")" 2>/dev/null
        wait_for 10 display_gone || kill -KILL -- "-$display_pid" 2>/dev/null
        wait "$display_pid" 2>/dev/null
    fi
    wait_for 10 display_group_gone || kill -KILL -- "-$display_pid" 2>/dev/null
}

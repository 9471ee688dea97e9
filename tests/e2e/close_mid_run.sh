#!/usr/bin/env bash
# Closes the real program's window in the middle of a run, as a person would with the window's
# close button, and checks that the program exits at once, as after any close, leaving nothing
# of the run but the segments it had downloaded whole and what the next run goes on from (the
# resume record; after a close in the merge, the .part that holds what was merged): no partly
# written segment, no temp.lock, and the earlier output at temp/show.mp3 as it was.
#
# --moment download: one segment comes a byte every 50 ms; the window is closed once some of it
#   is written.
# --moment merge: many segments; the window is closed once the merge has begun its .part.
#
# Usage: close_mid_run.sh --app PATH --server PATH --closer PATH --moment download|merge
# Exit codes: 0 passed, 1 failed, 77 skipped (only when xvfb-run or xdotool is missing).
set -uo pipefail

readonly skipped=77
readonly window_title='vorl Downloader'
readonly window_timeout=30 # seconds
readonly exit_timeout=10   # seconds from the close to the program's exit
readonly earlier='the earlier output'
readonly poll_seconds=0.02 # the close must land while the run is under way

source "$(dirname "${BASH_SOURCE[0]}")/real_window_common.sh"

app='' server='' closer='' moment='' inside=0 work=''
while [ $# -gt 0 ]; do
    case "$1" in
    --app) app=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --closer) closer=$2; shift 2 ;;
    --moment) moment=$2; shift 2 ;;
    --inside) inside=1; work=$2; shift 2 ;; # the part that runs on the X display
    *) fail "unknown argument $1" ;;
    esac
done
[ "$moment" = download ] || [ "$moment" = merge ] || fail "--moment must be download or merge"
if [ "$moment" = download ]; then
    readonly segment_count=8 slow_segment=4 segment_bytes=20000
else
    # Enough that the merge, one segment a turn of the event loop, lasts some milliseconds.
    readonly segment_count=300 slow_segment=0 segment_bytes=60000
fi

# ---------------------------------------------------------------------------------------------
# On the X display: start the program, type the URL, close the window part-way, check temp/.
# ---------------------------------------------------------------------------------------------
if [ $inside -eq 1 ]; then
    app_pid=''
    window=''
    stop_app() {
        if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
            kill -KILL "$app_pid" 2>/dev/null
            wait "$app_pid" 2>/dev/null
        fi
    }
    trap stop_app EXIT
    trap 'exit 1' INT TERM HUP
    echo $$ >"$work/driver.pid"

    app_gone() { ! kill -0 "$app_pid" 2>/dev/null; }
    slow_segment_begun() { [ -s "$work/site/temp/s$slow_segment.ts" ]; }

    # The program exits here as after any close, so its leak check runs.
    start_download_in_window /show.m3u8

    if [ "$moment" = download ]; then
        wait_for 60 slow_segment_begun || fail "s$slow_segment.ts was never begun"
        "$closer" "$window" || fail "could not ask the window to close"
    else
        # The closer looks for the .part itself: a shell's polling would be too slow for the merge.
        "$closer" "$window" "$work/site/temp/show.mp3.part" || fail "the merge never began"
    fi
    echo "asked the window to close in the middle of the $moment"
    wait_for "$exit_timeout" app_gone ||
        { cat "$work/app.log" >&2; fail "the program still runs ${exit_timeout}s after the close"; }
    wait "$app_pid"
    status=$?
    app_pid=''
    [ $status -eq 0 ] || { cat "$work/app.log" >&2; fail "the program exited with $status"; }
    echo "the program exited with 0 after the close"

    result=0
    [ "$(cat "$work/site/temp/show.mp3")" = "$earlier" ] ||
        { echo "FAIL: the earlier temp/show.mp3 was not kept as it was" >&2; result=1; }
    [ ! -e "$work/site/temp.lock" ] || { echo "FAIL: temp.lock is still there" >&2; result=1; }
    whole=0
    for entry in "$work/site/temp"/* "$work/site/temp"/.[!.]*; do
        [ -e "$entry" ] || continue
        name=$(basename "$entry")
        [ "$name" = show.mp3 ] && continue
        if [ "$name" = show.mp3.resume ] && [ "$(head -n1 "$entry")" = "vorl-resume 1" ]; then
            continue
        fi
        [ "$name" = show.mp3.part ] && [ "$moment" = merge ] && continue
        if [[ "$name" =~ ^s[0-9]+\.ts$ ]] && cmp -s "$entry" "$work/site/$name"; then
            whole=$((whole + 1))
        else
            echo "FAIL: temp/$name is left, and it is no whole segment" >&2
            result=1
        fi
    done
    if [ "$moment" = download ]; then
        [ $whole -eq $((slow_segment - 1)) ] ||
            { echo "FAIL: $whole whole segments left, not $((slow_segment - 1))" >&2; result=1; }
    elif [ $whole -eq 0 ] || [ $whole -eq $segment_count ]; then
        echo "FAIL: $whole of $segment_count segments left: the close did not come mid-merge" >&2
        result=1
    fi
    echo "left in temp/: show.mp3 as it was and $whole whole segments"
    [ $result -eq 0 ] || { ls -la "$work/site" "$work/site/temp" >&2; cat "$work/app.log" >&2; }
    exit $result
fi

# ---------------------------------------------------------------------------------------------
# Outside: the fixture, the server, and the X display around the part above.
# ---------------------------------------------------------------------------------------------
for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skipped; }
done
[ -x "$app" ] || fail "no program at '$app'"
[ -x "$server" ] || fail "no test server at '$server'"
[ -x "$closer" ] || fail "no window closer at '$closer'"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorl-e2e-close.XXXXXX") || fail "no temporary folder"
server_pid=''
display_pid=''
cleanup() {
    stop_display
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$work/site/temp"
printf '%s' "$earlier" >"$work/site/temp/show.mp3"
{
    echo '#EXTM3U'
    echo '#EXT-X-TARGETDURATION:10'
    for i in $(seq 1 $segment_count); do
        echo "#EXTINF:10.0,"
        echo "s$i.ts"
    done
    echo '#EXT-X-ENDLIST'
} >"$work/site/show.m3u8"
head -c $((segment_count * segment_bytes)) /dev/urandom >"$work/random"
split -b $segment_bytes -a 5 -d "$work/random" "$work/part."
i=1
for part in "$work"/part.*; do
    mv "$part" "$work/site/s$i.ts"
    i=$((i + 1))
done
rm -f "$work/random"

slow=()
[ $slow_segment -eq 0 ] || slow=(--slow "/s$slow_segment.ts")
"$server" --dir "$work/site" "${slow[@]}" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
wait_for 20 server_port || fail "the test server did not report its port"

setsid xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    bash "$0" --inside "$work" --app "$app" --server "$server" --closer "$closer" \
    --moment "$moment" &
display_pid=$!
wait "$display_pid"
exit $?

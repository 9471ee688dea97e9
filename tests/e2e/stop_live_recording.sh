#!/usr/bin/env bash
# Records a live stream in the real program's window and stops it with Escape, as a person would
# press Stop: the recording is finished, not dropped. temp/live.mp3 holds the first segments of
# the stream whole and in order, ffprobe reads it with the length of what was recorded, and
# nothing else of the run is left in temp/. The stream is one of ffmpeg's, its playlist rewritten
# every second with one segment more and never an #EXT-X-ENDLIST.
#
# Usage: stop_live_recording.sh --app PATH --server PATH
# Exit codes: 0 passed, 1 failed, 77 skipped (xvfb-run, xdotool or ffmpeg missing).
set -uo pipefail

readonly skipped=77
readonly window_title='vorl Downloader'
readonly window_timeout=30 # seconds
readonly segment_count=30  # of one second each, the most the stream ever lists
readonly recorded_before_stop=4

source "$(dirname "${BASH_SOURCE[0]}")/real_window_common.sh"

app='' server='' inside=0 work=''
while [ $# -gt 0 ]; do
    case "$1" in
    --app) app=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --inside) inside=1; work=$2; shift 2 ;; # the part that runs on the X display
    *) fail "unknown argument $1" ;;
    esac
done

# The size of the first $1 segments together.
bytes_of_first() {
    local total=0 i
    for i in $(seq 0 $(($1 - 1))); do total=$((total + $(stat -c %s "$work/site/seg$i.ts"))); done
    echo $total
}

# ---------------------------------------------------------------------------------------------
# On the X display: start the program, type the URL, press Escape once a few segments are in.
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

    readonly enough=$(bytes_of_first $recorded_before_stop)
    recorded_enough() { [ "$(stat -c %s "$work/site/temp/live.mp3.recording.part" 2>/dev/null || echo 0)" -ge "$enough" ]; }
    finished() { [ -e "$work/site/temp/live.mp3" ] && [ ! -e "$work/site/temp.lock" ]; }

    start_download_in_window /live.m3u8

    wait_for 60 recorded_enough || { cat "$work/app.log" >&2; fail "the recording never grew to $recorded_before_stop segments"; }
    xdotool key Escape || fail "could not press Escape"
    echo "pressed Escape while recording"
    wait_for 10 finished || { ls -la "$work/site/temp" >&2; fail "the recording was not finished 10 s after the stop"; }
    kill -0 "$app_pid" 2>/dev/null || fail "the program exited at the stop"
    kill -TERM "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=''

    result=0
    recorded=0
    for n in $(seq $recorded_before_stop $segment_count); do
        if cmp -s <(for i in $(seq 0 $((n - 1))); do cat "$work/site/seg$i.ts"; done) "$work/site/temp/live.mp3"; then
            recorded=$n
            break
        fi
    done
    [ $recorded -gt 0 ] || { echo "FAIL: temp/live.mp3 is not the stream's first segments whole" >&2; result=1; }
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/site/temp/live.mp3")
    awk -v d="$duration" -v n="$recorded" 'BEGIN { exit !(d > n - 0.5 && d < n + 0.5) }' ||
        { echo "FAIL: ffprobe reads $duration s, the recording holds $recorded s" >&2; result=1; }
    left=$(cd "$work/site/temp" && ls -A | grep -vx live.mp3)
    [ -z "$left" ] || { echo "FAIL: temp/ still holds: $left" >&2; result=1; }
    echo "recorded $recorded segments; ffprobe reads $duration s"
    [ $result -eq 0 ] || cat "$work/app.log" >&2
    exit $result
fi

# ---------------------------------------------------------------------------------------------
# Outside: the stream, its publisher, the server, and the X display around the part above.
# ---------------------------------------------------------------------------------------------
for tool in xvfb-run xdotool ffmpeg ffprobe; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skipped; }
done
[ -x "$app" ] || fail "no program at '$app'"
[ -x "$server" ] || fail "no test server at '$server'"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorl-e2e-live.XXXXXX") || fail "no temporary folder"
server_pid=''
display_pid=''
publisher_pid=''
cleanup() {
    stop_display
    for pid in "$server_pid" "$publisher_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$work/site"
ffmpeg -nostdin -hide_banner -loglevel error \
    -f lavfi -i "testsrc=duration=$segment_count:size=160x120:rate=25" \
    -f lavfi -i "sine=frequency=440:duration=$segment_count:sample_rate=48000" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -b:a 64k \
    -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename "$work/site/seg%d.ts" \
    "$work/made.m3u8" || fail "ffmpeg could not make the stream"

# One segment more every second, from 3 on; the stream never says it has ended.
publish() {
    local listed=3 i
    while :; do
        {
            echo '#EXTM3U'
            echo '#EXT-X-TARGETDURATION:1'
            echo '#EXT-X-MEDIA-SEQUENCE:0'
            for i in $(seq 0 $((listed - 1))); do
                echo '#EXTINF:1.0,'
                echo "seg$i.ts"
            done
        } >"$work/site/.live.m3u8"
        mv "$work/site/.live.m3u8" "$work/site/live.m3u8"
        [ $listed -lt $segment_count ] && listed=$((listed + 1))
        sleep 1
    done
}
publish &
publisher_pid=$!
wait_for 10 test -e "$work/site/live.m3u8" || fail "the playlist was never published"

"$server" --dir "$work/site" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
wait_for 20 server_port || fail "the test server did not report its port"

setsid xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    bash "$0" --inside "$work" --app "$app" --server "$server" &
display_pid=$!
wait "$display_pid"
exit $?

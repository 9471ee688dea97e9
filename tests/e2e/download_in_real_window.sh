#!/usr/bin/env bash
# Drives the real program in a real X window, as a person would: type the playlist URL, press
# Return, and check that the joined file lands in temp/ under the program's working folder.
# The segments are served by the test server from a fresh folder of random bytes.
#
# Controls are found by their objectName: the widget probe plugin, loaded into the program,
# writes where each named widget stands, and the clicks land in the middle of the one named.
#
# With --bus, the program runs on a session bus of the test's own, where a fake desktop (a
# notification server and a dock) records what the program shows outside its window: the dock
# entry's progress must come and be cleared, and no notification may come while the window is
# the active one.
#
# With --paste, the server serves only requests that carry a browser's Referer and Cookie, and
# the test pastes a multi-line "Copy as cURL" of the playlist's request from the clipboard in
# place of typing the URL.
#
# With --stop, the fourth segment comes a byte every 50 ms: the Stop button must show beside
# Download while the run is under way, a click on it must end the run, and the button must go
# again; temp/ then holds the segments whole before the slow one and no output.
#
# With --quality 480p, the URL names a master playlist of four variants, each of segments of its
# own: the quality is chosen from the keyboard (Alt+Q, then "4"), and the output must be the 480p
# variant's segments joined, nothing of the others requested.
#
# Usage: download_in_real_window.sh --app PATH --server PATH --probe PATH --format mp3|mp4
#            --artifacts DIR [--bus FAKE_DESKTOP_PATH] [--paste] [--stop] [--quality 480p]
# Exit codes: 0 passed, 1 failed, 77 skipped (only when xvfb-run or xdotool is missing).
set -uo pipefail

readonly skipped=77
readonly window_title='vorl Downloader'
readonly segment_count=12
readonly download_timeout=60 # seconds
readonly window_timeout=30   # seconds
readonly browser_referer='https://player.example/watch'
readonly browser_cookie='session=e2e-only'   # the one value the server takes

source "$(dirname "${BASH_SOURCE[0]}")/real_window_common.sh"

app='' server='' probe='' format='' artifacts='' inside=0 work='' bus='' paste=0 stop=0 quality=''
readonly heights=(1080 720 480 360)
while [ $# -gt 0 ]; do
    case "$1" in
    --app) app=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --probe) probe=$2; shift 2 ;;
    --format) format=$2; shift 2 ;;
    --artifacts) artifacts=$2; shift 2 ;;
    --bus) bus=$2; shift 2 ;;
    --paste) paste=1; shift ;;
    --stop) stop=1; shift ;;
    --quality) quality=$2; shift 2 ;;
    --inside) inside=1; work=$2; shift 2 ;; # the part that runs on the X display
    *) fail "unknown argument $1" ;;
    esac
done
[ "$format" = mp3 ] || [ "$format" = mp4 ] || fail "--format must be mp3 or mp4"

# ---------------------------------------------------------------------------------------------
# On the X display: start the program, drive it, check its output, take the screenshot.
# ---------------------------------------------------------------------------------------------
if [ $inside -eq 1 ]; then
    app_pid=''
    window=''
    stop_app() {
        if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
            kill "$app_pid" 2>/dev/null
            wait "$app_pid" 2>/dev/null
        fi
    }
    trap stop_app EXIT
    trap 'exit 1' INT TERM HUP
    echo $$ >"$work/driver.pid"


    # Repeats the capture until two in a row are alike, so the picture shows a settled page.
    screenshot() {
        local target=$1 previous='' current
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            import -window "$window" "$target" 2>/dev/null || return 1
            current=$(cksum <"$target")
            [ "$current" = "$previous" ] && return 0
            previous=$current
            sleep 0.2
        done
    }


    click_at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

    # The middle of the visible widget with this objectName, as "x y" in the window.
    widget_middle() {
        awk -v name="$1" '$1 == name { print int($2 + $4 / 2), int($3 + $5 / 2); found = 1; exit }
            END { exit !found }' "$work/widgets" 2>/dev/null
    }
    has_widget() { widget_middle "$1" >/dev/null; }

    click_widget() {
        local at
        wait_for 10 has_widget "$1" || fail "no visible widget named $1"
        at=$(widget_middle "$1") || return 1
        # shellcheck disable=SC2086 # "x y" as two arguments
        click_at $at
    }

    output_matches() { cmp -s "$work/expected" "$work/site/temp/show.$format"; }

    readonly entry='application://vorl-downloader.desktop'
    dock_cleared() { grep -qx "launcher $entry 0 hidden" "$work/desktop.out"; }
    # What the fake desktop heard: the bar on the dock entry, cleared at the end, and no
    # notification, since the window kept the focus.
    check_desktop() {
        wait_for 10 dock_cleared || { echo "FAIL: the dock entry was not cleared" >&2; return 1; }
        grep -q "^launcher $entry [0-9.e-]* visible\$" "$work/desktop.out" ||
            { echo "FAIL: the dock entry never showed progress" >&2; return 1; }
        if grep -v "^launcher $entry [0-9.e-]* \(visible\|hidden\)\$" "$work/desktop.out" |
            grep -q '^launcher'; then
            echo "FAIL: a launcher update for another entry" >&2
            return 1
        fi
        # A notification would follow the clearing at once, over the same connection.
        sleep 1
        if grep -q '^notify' "$work/desktop.out"; then
            echo "FAIL: a notification while the window was active" >&2
            return 1
        fi
        echo "dock entry: $(grep -c "^launcher" "$work/desktop.out") updates, cleared; no notification"
        cat "$work/desktop.out"
    }

    cd "$work/site" || fail "no working folder"
    # The program is run as a person would start it, on the X display, not offscreen.
    mkdir -m 700 "$work/runtime"
    QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
        QT_PLUGIN_PATH="$(dirname "$(dirname "$probe")")" QT_QPA_GENERIC_PLUGINS=vorlwidgetprobe \
        VORL_E2E_WIDGETS="$work/widgets" "$app" >"$work/app.log" 2>&1 &
    app_pid=$!

    wait_for "$window_timeout" find_window || fail "no window titled '$window_title' appeared"
    echo "window found: $window"
    # No window manager runs here, so the window is given the focus directly.
    xdotool windowfocus "$window" || fail "could not focus the window"
    wait_for 10 has_focus || fail "the window did not get the keyboard focus"

    if [ "$format" = mp4 ]; then
        click_widget mp4Row || fail "could not click the mp4 row"
        # Back into the URL input, which the click on the row took the focus from.
        click_widget urlInput || fail "could not click the URL input"
    fi
    if [ -n "$quality" ]; then
        wait_for 10 has_widget qualityBox || fail "no quality drop-down"
        # From the keyboard: the label's mnemonic gives the drop-down the focus, and the first
        # letter of an entry picks it.
        xdotool key alt+q || fail "could not press Alt+Q"
        xdotool key "${quality:0:1}" || fail "could not pick $quality"
        click_widget urlInput || fail "could not click the URL input"
        echo "chose $quality from the keyboard"
    fi

    url="http://127.0.0.1:$(cat "$work/port")/show.m3u8"
    if [ $paste -eq 1 ]; then
        # As a browser copies it: one option a line, each line but the last ending in "\".
        printf "curl '%s' \\\\\n  -H 'referer: %s' \\\\\n  -b '%s' \\\\\n  --compressed\n" \
            "$url" "$browser_referer" "$browser_cookie" >"$work/copied"
        xclip -selection clipboard -i "$work/copied" || fail "could not fill the clipboard"
        xdotool key ctrl+v || fail "could not paste"
        xdotool key Return || fail "could not press Return"
        echo "pasted a copy of the request for $url and pressed Return"
    else
        xdotool type --delay 15 "$url" || fail "could not type the URL"
        xdotool key Return || fail "could not press Return"
        echo "typed $url and pressed Return"
    fi

    if [ $stop -eq 1 ]; then
        stop_shown() { has_widget stopButton && has_widget progressText; }
        stop_gone() { ! has_widget stopButton; }
        wait_for 20 stop_shown || fail "no Stop button while the run is under way"
        download_right=$(awk '$1 == "downloadButton" { print $2 + $4 }' "$work/widgets")
        stop_left=$(awk '$1 == "stopButton" { print $2 }' "$work/widgets")
        [ "$stop_left" -ge "$download_right" ] || fail "Stop is not right of Download"
        click_widget stopButton || fail "could not click Stop"
        echo "Stop shown while the run was under way; clicked it"
        wait_for 10 stop_gone || fail "the Stop button stayed after the stop"
        lock_gone() { [ ! -e "$work/site/temp.lock" ]; }
        wait_for 10 lock_gone || fail "temp.lock is still there after the stop"
        result=0
        [ ! -e "$work/site/temp/show.$format" ] ||
            { echo "FAIL: a stopped run left temp/show.$format" >&2; result=1; }
        for i in 1 2 3; do
            cmp -s "$work/site/s$i.ts" "$work/site/temp/s$i.ts" ||
                { echo "FAIL: temp/s$i.ts is not the whole segment" >&2; result=1; }
        done
        mkdir -p "$artifacts"
        screenshot "$artifacts/e2e-stop.png" || fail "could not take the screenshot"
        echo "the run stopped, the Stop button went, temp/ holds s1 to s3 whole"
        [ $result -eq 0 ] || cat "$work/app.log" >&2
        exit $result
    fi

    result=0
    if ! wait_for "$download_timeout" output_matches; then
        result=1
        if [ -e "$work/site/temp/show.$format" ]; then
            echo "FAIL: temp/show.$format differs from the segments joined in playlist order" >&2
            cmp "$work/expected" "$work/site/temp/show.$format" >&2
        else
            echo "FAIL: no temp/show.$format after ${download_timeout}s" >&2
        fi
        ls -l "$work/site" "$work/site/temp" >&2
    else
        # Each segment file goes once its bytes are joined; only the output stays.
        leftover=$(cd "$work/site/temp" && find . -type f ! -name "show.$format")
        if [ -n "$leftover" ]; then
            echo "FAIL: temp/ still holds: $leftover" >&2
            result=1
        fi
    fi
    if [ $result -eq 0 ] && [ -n "$quality" ]; then
        for height in "${heights[@]}"; do
            [ "${height}p" = "$quality" ] && continue
            if grep -q "^request GET /v$height/" "$work/server.out"; then
                echo "FAIL: the ${height}p variant was requested" >&2
                result=1
            fi
        done
        grep -q "^request GET /v${quality%p}/s1.ts" "$work/server.out" ||
            { echo "FAIL: the server log shows no request of the $quality variant" >&2; result=1; }
    fi
    if [ $result -eq 0 ] && [ -n "$bus" ]; then
        check_desktop || result=1
    fi
    mkdir -p "$artifacts"
    screenshot "$artifacts/e2e-$format.png" || fail "could not take the screenshot"
    echo "screenshot: $artifacts/e2e-$format.png"
    if [ $result -ne 0 ]; then
        echo "--- program output" >&2
        cat "$work/app.log" >&2
    fi
    exit $result
fi

# ---------------------------------------------------------------------------------------------
# Outside: the fixture, the server, and the X display around the part above.
# ---------------------------------------------------------------------------------------------
tools=(xvfb-run xdotool)
[ $paste -eq 0 ] || tools+=(xclip)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skipped; }
done
command -v import >/dev/null || fail "ImageMagick's import is not installed"
[ -x "$app" ] || fail "no program at '$app'"
[ -x "$server" ] || fail "no test server at '$server'"
[ -f "$probe" ] || fail "no widget probe plugin at '$probe'"
[ -z "$bus" ] || [ -x "$bus" ] || fail "no fake desktop at '$bus'"
[ -z "$bus" ] || command -v dbus-daemon >/dev/null || fail "dbus-daemon is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorl-e2e.XXXXXX") || fail "no temporary folder"
server_pid=''
display_pid=''
bus_pid=''
desktop_pid=''
cleanup() {
    stop_display
    for pid in "$server_pid" "$desktop_pid" "$bus_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Segments of random bytes and sizes, named without zero padding, listed in numeric order, in
# the folder $1 under site/.
make_media_playlist() {
    local folder="$work/site/$1"
    mkdir -p "$folder"
    {
        echo '#EXTM3U'
        echo '#EXT-X-VERSION:3'
        echo '#EXT-X-TARGETDURATION:10'
        for i in $(seq 1 $segment_count); do
            head -c $((1000 + RANDOM % 50000)) /dev/urandom >"$folder/s$i.ts"
            echo "#EXTINF:10.0,"
            echo "s$i.ts"
        done
        echo '#EXT-X-ENDLIST'
    } >"$folder/show.m3u8"
}

# The program joins the segments in playlist order. Names without zero padding make that order
# differ from a sort by name (s10.ts would come before s2.ts), so a stray sort shows.
joined() { (cd "$work/site/$1" && grep -v '^#' show.m3u8 | xargs cat); }

mkdir "$work/site"
if [ -n "$quality" ]; then
    # A master playlist of four variants, listed from the smallest, each with segments of its own.
    {
        echo '#EXTM3U'
        for height in 360 480 720 1080; do
            make_media_playlist "v$height"
            echo "#EXT-X-STREAM-INF:BANDWIDTH=$((height * 3000)),RESOLUTION=$((height * 16 / 9))x$height"
            echo "v$height/show.m3u8"
        done
    } >"$work/site/show.m3u8"
    joined "v${quality%p}" >"$work/expected"
else
    make_media_playlist .
    joined . >"$work/expected"
fi

required=()
[ $paste -eq 0 ] ||
    required=(--require-header "Referer: $browser_referer" --require-header "Cookie: $browser_cookie")
[ $stop -eq 0 ] || required+=(--slow /s4.ts)
[ -z "$quality" ] || required+=(--log-requests)
"$server" --dir "$work/site" "${required[@]}" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
wait_for 20 server_port || fail "the test server did not report its port"

# A bus of the test's own, which starts no service by itself, and the fake desktop on it.
if [ -n "$bus" ]; then
    mkdir "$work/bus"
    cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus.address" \
        2>"$work/bus.err" &
    bus_pid=$!
    bus_address() { [ -s "$work/bus.address" ]; }
    wait_for 20 bus_address || fail "dbus-daemon did not report its address"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    "$bus" >"$work/desktop.out" 2>"$work/desktop.err" &
    desktop_pid=$!
    desktop_ready() {
        kill -0 "$desktop_pid" 2>/dev/null || fail "the fake desktop exited: $(cat "$work/desktop.err")"
        grep -qx ready "$work/desktop.out"
    }
    wait_for 20 desktop_ready || fail "the fake desktop did not start"
fi

# setsid puts the display and all that runs on it in one process group to end together. Every
# wait on the display is bounded, so the group ends by itself.
setsid xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    bash "$0" --inside "$work" --app "$app" --probe "$probe" --format "$format" \
    --artifacts "$artifacts" ${bus:+--bus "$bus"} $([ $paste -eq 0 ] || echo --paste) \
    $([ $stop -eq 0 ] || echo --stop) ${quality:+--quality "$quality"} &
display_pid=$!
wait "$display_pid"
exit $?

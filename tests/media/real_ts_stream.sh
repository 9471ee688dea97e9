#!/usr/bin/env bash
# A real MPEG-TS stream, made by ffmpeg with segment names that are not zero-padded (seg2 before
# seg10 in the playlist, after it in a text sort), downloaded headless from the test server:
# the output must be the segments' bytes joined in playlist order, and a file ffprobe reads
# with the stream's full duration.
set -euo pipefail

headless=$1
server=$2
. "$(dirname "$0")/../support/shell_test.sh"
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg missing"; exit 77; }

mkdir -p "$tmp/srv/live" "$tmp/work"
seconds=12
ffmpeg -hide_banner -loglevel error \
    -f lavfi -i "testsrc=duration=$seconds:size=160x120:rate=25" \
    -f lavfi -i "sine=frequency=440:duration=$seconds" \
    -c:v mpeg2video -g 25 -c:a mp2 \
    -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename "$tmp/srv/live/seg%d.ts" \
    "$tmp/srv/live/show.m3u8"

mapfile -t segments < <(grep -v '^#' "$tmp/srv/live/show.m3u8")
[ "${#segments[@]}" -ge 11 ] || { echo "expected at least 11 segments, got ${#segments[@]}"; exit 1; }
for s in "${segments[@]}"; do cat "$tmp/srv/live/$s"; done > "$tmp/expected.ts"

serve_folder "$server" "$tmp/srv"

cd "$tmp/work"
"$headless" --mp4 "http://127.0.0.1:$port/live/show.m3u8"

cmp "$tmp/expected.ts" temp/show.mp4
leftovers=$(find temp -type f ! -name show.mp4)
[ -z "$leftovers" ] || { echo "segment files left behind: $leftovers"; exit 1; }
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 temp/show.mp4)
awk -v d="$duration" -v s="$seconds" 'BEGIN { exit !(d > s - 0.5 && d < s + 0.5) }' ||
    { echo "duration $duration, expected about $seconds s"; exit 1; }
echo "output identical to the ${#segments[@]} segments in playlist order, $duration s"

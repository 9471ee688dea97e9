#!/usr/bin/env bash
# The disk fills up (a file-size limit, ulimit -f, in the child process): during a segment
# download, and during the merge. Each must end the run with one clear line, leave no output
# under its final name, keep an earlier output intact, and create nothing outside temp/; the
# segment that failed leaves no file. A disk full before the start says so. Where a small tmpfs
# can be mounted (root), the same on a disk that is really full.
set -euo pipefail

headless=$1
server=$2
. "$(dirname "$0")/../support/shell_test.sh"

mkdir -p "$tmp/srv"
for i in 1 2 3; do head -c $((40 * 1024)) /dev/urandom > "$tmp/srv/s$i.ts"; done
head -c $((300 * 1024)) /dev/urandom > "$tmp/srv/big.ts"
printf '#EXTM3U\ns1.ts\ns2.ts\ns3.ts\n#EXT-X-ENDLIST\n' > "$tmp/srv/merge.m3u8"
printf '#EXTM3U\nbig.ts\ns1.ts\n#EXT-X-ENDLIST\n' > "$tmp/srv/download.m3u8"
# Two segments that fit the small disk below, but not with the merged file beside them.
for i in 1 2; do head -c $((100 * 1024)) /dev/urandom > "$tmp/srv/m$i.ts"; done
printf '#EXTM3U\nm1.ts\nm2.ts\n#EXT-X-ENDLIST\n' > "$tmp/srv/fullmerge.m3u8"
# For mp4, a picture and its sound in a rendition of their own, joined into one file: together
# they fit the small disk below, but not with the joined file beside them.
if command -v ffmpeg > /dev/null; then
    mkdir -p "$tmp/srv/picture" "$tmp/srv/sound"
    for track in picture sound; do
        if [ $track = picture ]; then
            source=(-f lavfi -i testsrc=duration=4:size=320x240:rate=25 -c:v libx264 -b:v 2M -g 25)
        else
            source=(-f lavfi -i sine=frequency=440:duration=4:sample_rate=48000 -c:a aac)
        fi
        ffmpeg -hide_banner -loglevel error "${source[@]}" -f hls -hls_time 2 \
            -hls_playlist_type vod -hls_segment_filename "$tmp/srv/$track/seg%d.ts" \
            "$tmp/srv/$track/index.m3u8"
    done
    printf '#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="Sound",DEFAULT=YES,URI="sound/index.m3u8"\n#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO="aud"\npicture/index.m3u8\n' \
        > "$tmp/srv/joined.m3u8"
fi
serve_folder "$server" "$tmp/srv"

# Runs one playlist under a limit of 100 KiB per file; prints the log; the run must fail.
run_limited() {
    local name=$1
    (ulimit -f 100 && "$headless" "http://127.0.0.1:$port/$name.m3u8") > "$tmp/log" 2>&1 &&
        fail "the $name run reported success under a full disk"
    cat "$tmp/log"
}

check_work_folder() {
    local before=$1
    local after
    after=$(cd "$tmp/work" && find . -path ./temp -prune -o -print | sort)
    [ "$before" = "$after" ] || fail "something changed outside temp/: $after"
}

mkdir -p "$tmp/work/temp"
cd "$tmp/work"
printf 'earlier output' > temp/download.mp3
printf 'earlier output' > temp/merge.mp3
before=$(find . -path ./temp -prune -o -print | sort)

echo "--- the disk fills during a segment download"
run_limited download
grep -q '^Segment 1/2 (big.ts) failed: Cannot write temp/big.ts: File too large$' "$tmp/log" ||
    fail "no clear line for the failed write"
[ "$(cat temp/download.mp3)" = "earlier output" ] || fail "the earlier output was changed"
[ ! -e temp/big.ts ] || fail "the cut segment file stayed in temp/"
check_work_folder "$before"

echo "--- the disk fills during the merge"
run_limited merge
grep -q '^Merge failed: Cannot write temp/merge.mp3.part: File too large' "$tmp/log" || fail "no clear line for the failed merge"
[ "$(cat temp/merge.mp3)" = "earlier output" ] || fail "the earlier output was changed"
check_work_folder "$before"
echo "--- the disk is full before the start"
# Through a pipe: the limit would keep the log from a file too.
(ulimit -f 0 && "$headless" "http://127.0.0.1:$port/merge.m3u8") 2>&1 | cat > "$tmp/log" &&
    fail "the run reported success on a full disk"
cat "$tmp/log"
grep -q '^temp/ in this folder cannot be locked against other runs: temp.lock cannot be written: File too large. Nothing was downloaded\.$' "$tmp/log" ||
    fail "no clear line for the lock"
[ ! -e temp.lock ] || fail "the lock file stayed"
check_work_folder "$before"
echo "the runs ended with one clear line and left the earlier outputs intact"

small="$tmp/small"
mkdir "$small"
if ! mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
    echo "no tmpfs can be mounted here: the really full disk is not tried"
    exit 0
fi
trap 'cd /; umount "$small" || umount -l "$small"; cleanup' EXIT
cd "$small"

echo "--- a really full disk during a segment download"
"$headless" "http://127.0.0.1:$port/download.m3u8" > "$tmp/log" 2>&1 &&
    fail "the run reported success on a full disk"
cat "$tmp/log"
grep -q '^Segment 1/2 (big.ts) failed: Cannot write temp/big.ts: No space left on device$' \
    "$tmp/log" || fail "no clear line for the full disk"
[ -z "$(find temp -type f)" ] || fail "a cut segment file stayed: $(find temp -type f)"

echo "--- a really full disk during the merge"
"$headless" "http://127.0.0.1:$port/fullmerge.m3u8" > "$tmp/log" 2>&1 &&
    fail "the run reported success on a full disk"
cat "$tmp/log"
grep -q '^Merge failed: Cannot write temp/fullmerge.mp3.part: No space left on device\. ' \
    "$tmp/log" || fail "no clear line naming the file for the full disk during the merge"
[ ! -e temp/fullmerge.mp3 ] || fail "a cut output stayed under its final name"
find temp -type f -delete

if [ -e "$tmp/srv/joined.m3u8" ]; then
    echo "--- a really full disk during the join of picture and sound"
    "$headless" --mp4 "http://127.0.0.1:$port/joined.m3u8" > "$tmp/log" 2>&1 &&
        fail "the run reported success on a full disk"
    cat "$tmp/log"
    grep -q '^Merge failed: Cannot write temp/joined.mp4.part: No space left on device\. ' \
        "$tmp/log" || fail "no clear line naming the file for the full disk during the join"
    [ ! -e temp/joined.mp4 ] || fail "a cut output stayed under its final name"
    find temp -type f -delete
else
    echo "no ffmpeg here: the full disk during the join is not tried"
fi

echo "--- a really full disk before the start"
head -c 1M /dev/zero > filler 2>/dev/null || true
"$headless" "http://127.0.0.1:$port/merge.m3u8" > "$tmp/log" 2>&1 &&
    fail "the run reported success on a full disk"
cat "$tmp/log"
grep -Eq '^temp/ in this folder cannot be locked against other runs: temp.lock cannot be (made|written): No space left on device. Nothing was downloaded\.$' "$tmp/log" ||
    fail "no clear line for the lock on a full disk"
[ ! -e temp.lock ] || fail "the lock file stayed"
echo "a really full disk ends each run with one clear line and leaves no cut file"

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

echo "--- a really full disk before the start"
head -c 1M /dev/zero > filler 2>/dev/null || true
"$headless" "http://127.0.0.1:$port/merge.m3u8" > "$tmp/log" 2>&1 &&
    fail "the run reported success on a full disk"
cat "$tmp/log"
grep -Eq '^temp/ in this folder cannot be locked against other runs: temp.lock cannot be (made|written): No space left on device. Nothing was downloaded\.$' "$tmp/log" ||
    fail "no clear line for the lock on a full disk"
[ ! -e temp.lock ] || fail "the lock file stayed"
echo "a really full disk ends each run with one clear line and leaves no cut file"

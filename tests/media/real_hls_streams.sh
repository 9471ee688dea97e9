#!/usr/bin/env bash
# Real HLS streams of every kind the downloader reads, made by ffmpeg at test time and fetched
# headless from the test server: MPEG-TS, fMP4 with an init section, AES-128 with the IV from
# the key tag and from the media sequence number, byte ranges of one file (with and without
# offsets, and on the init section), master playlists over three variants, with audio in a
# rendition of its own (MPEG-TS and fMP4; mp4 joins picture and sound into one MP4) and with
# audio-only variants. Each output but the joined MP4s must
# hold the stream's media bytes in order, plain, with nothing else left in temp/; ffprobe must
# read it with the full duration and ffmpeg decode it without an error. Entries that climb out
# of temp/ must leave the files they aim at alone, and a web page that is not a playlist must be
# refused. Every kind runs, one line each; the exit status fails if any did.
set -euo pipefail

headless=$1
server=$2
. "$(dirname "$0")/../support/shell_test.sh"
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg missing"; exit 77; }
command -v openssl >/dev/null || fail "openssl is needed for the encrypted streams"

seconds=7
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
if [[ $encoders == *" libx264 "* ]]; then
    video=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p)
else
    video=(-c:v mpeg2video -pix_fmt yuv420p)
fi
# A key frame every second, so that every two-second segment can start with one.
hls=(-g 25 -c:a aac -b:a 64k -f hls -hls_time 2 -hls_playlist_type vod)

# make_stream SIZE [OPTIONS...] PLAYLIST: a test picture with a tone, cut into HLS segments.
make_stream() {
    local size=$1
    shift
    ffmpeg -hide_banner -loglevel error \
        -f lavfi -i "testsrc=duration=$seconds:size=$size:rate=25" \
        -f lavfi -i "sine=frequency=440:duration=$seconds" \
        "${video[@]}" "${hls[@]}" "$@"
}

# The URI lines of a media playlist, in order.
uris() { grep -v '^#' "$1" | grep -v '^$'; }

hex() { od -An -tx1 "$1" | tr -d ' \n'; }

# fetch KIND PATH [FORMAT [QUALITY]]: runs the tool on the served PATH in a fresh folder with mp4
# (the default) or mp3 chosen, and the quality given, if any; sets $work, $out and $log.
fetch() {
    local kind=$1 path=$2 format=${3:-mp4} quality=${4:-} name flags=()
    work="$tmp/work-$kind"
    log="$tmp/$kind.log"
    mkdir -p "$work"
    name=${path##*/}
    out="$work/temp/${name%%.*}.$format"
    [ "$format" = mp3 ] || flags=(--mp4)
    [ -z "$quality" ] || flags+=(--quality "$quality")
    (cd "$work" && "$headless" "${flags[@]}" "http://127.0.0.1:$port/$path") >"$log" 2>&1 ||
        fail "the tool exited with $? on $path; its log ends: $(tail -n 3 "$log")"
}

# The kinds of stream in the output, one word each (audio, video), sorted.
stream_types() {
    ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$out" | grep -v '^$' |
        sort -u | tr '\n' ' ' | sed 's/ $//'
}

# has_line TEXT: the run's log holds a line with TEXT.
has_line() { grep -qF -- "$1" "$log" || fail "no log line with: $1"; }

# check_output EXPECTED: the output holds exactly these bytes, stands alone in temp/, and is
# media that plays for the stream's duration. Sets $duration.
check_output() {
    local expected=$1 leftovers errors
    [ -f "$out" ] || fail "no output file ${out#"$work/"}"
    cmp -s "$expected" "$out" ||
        fail "output of $(stat -c %s "$out") bytes differs from the expected $(stat -c %s "$expected")"
    leftovers=$(find "$work/temp" -type f ! -path "$out")
    [ -z "$leftovers" ] || fail "files left behind: $leftovers"
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out") ||
        fail "ffprobe cannot read the output"
    awk -v d="$duration" -v s="$seconds" 'BEGIN { exit !(d > s - 0.5 && d < s + 0.5) }' ||
        fail "duration $duration, expected about $seconds s"
    errors=$(ffmpeg -v error -i "$out" -f null - 2>&1) || fail "ffmpeg cannot decode the output"
    [ -z "$errors" ] || fail "decoding errors: $(head -n 3 <<<"$errors")"
}

# cat_uris PLAYLIST: the files that its URI lines name, joined in playlist order.
cat_uris() {
    local dir
    dir=$(dirname "$1")
    uris "$1" | while read -r uri; do cat "$dir/$uri"; done
}

kind_ts() {
    local dir=$tmp/srv/ts
    mkdir -p "$dir"
    make_stream 160x120 -hls_segment_type mpegts -hls_segment_filename "$dir/seg%d.ts" \
        "$dir/show.m3u8"
    cat_uris "$dir/show.m3u8" >"$tmp/ts.expected"
    fetch ts ts/show.m3u8
    check_output "$tmp/ts.expected"
    echo "ts: the $(uris "$dir/show.m3u8" | wc -l) segments in playlist order, $duration s"
}

# Entries that climb out of temp/ ("../../seg0.ts") are fetched from where they point but saved
# inside temp/: a file of that name two levels above temp/ stays as it was, and is not deleted.
kind_traversal() {
    local dir=$tmp/srv/traversal uri victims=()
    mkdir -p "$dir/a/b"
    make_stream 160x120 -hls_segment_type mpegts -hls_segment_filename "$dir/seg%d.ts" \
        "$dir/a/b/made.m3u8"
    sed 's|^seg|../../seg|' "$dir/a/b/made.m3u8" >"$dir/a/b/show.m3u8"
    cat_uris "$dir/a/b/show.m3u8" >"$tmp/traversal.expected"
    # Seen from $tmp/work-traversal/temp, "../../segN.ts" is $tmp/segN.ts.
    for uri in $(uris "$dir/a/b/show.m3u8"); do
        victims+=("$tmp/${uri#../../}")
        echo "must stay as it is" >"$tmp/${uri#../../}"
    done
    fetch traversal traversal/a/b/show.m3u8
    check_output "$tmp/traversal.expected"
    for victim in "${victims[@]}"; do
        [ "$(cat "$victim" 2>/dev/null)" = "must stay as it is" ] ||
            fail "$victim outside temp/ was changed or deleted"
    done
    echo "traversal: ${#victims[@]} segments named ../../segN.ts saved inside temp/, $duration s"
}

kind_fmp4() {
    local dir=$tmp/srv/fmp4 map
    mkdir -p "$dir"
    make_stream 160x120 -hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 \
        -hls_segment_filename "$dir/seg%d.m4s" "$dir/show.m3u8"
    map=$(sed -n 's/^#EXT-X-MAP:URI="\([^"]*\)"$/\1/p' "$dir/show.m3u8")
    [ "$map" = init.mp4 ] || fail "expected one EXT-X-MAP of init.mp4 without a byte range"
    # The init section once, then the fragments.
    cat "$dir/init.mp4" >"$tmp/fmp4.expected"
    cat_uris "$dir/show.m3u8" >>"$tmp/fmp4.expected"
    fetch fmp4 fmp4/show.m3u8
    check_output "$tmp/fmp4.expected"
    echo "fmp4: init section and $(uris "$dir/show.m3u8" | wc -l) fragments, $duration s"
}

# aes_stream KIND [IV]: an encrypted MPEG-TS stream whose sequence numbers start at 5, so that
# an IV taken from the wrong number, or left at zero, breaks the first block of every segment.
aes_stream() {
    local kind=$1 iv=${2:-} dir=$tmp/srv/$1
    mkdir -p "$dir"
    openssl rand 16 >"$dir/key.bin"
    printf 'key.bin\n%s\n%s' "$dir/key.bin" "$iv" >"$tmp/$kind.keyinfo"
    make_stream 160x120 -start_number 5 -hls_key_info_file "$tmp/$kind.keyinfo" \
        -hls_segment_filename "$dir/seg%d.ts" "$dir/show.m3u8"
    grep -q '^#EXT-X-KEY:METHOD=AES-128,URI="key.bin"' "$dir/show.m3u8" ||
        fail "no AES-128 key tag for key.bin in the playlist"
    cat_uris "$dir/show.m3u8" >"$tmp/$kind.ciphertext"
}

# decrypt FILE IV-HEX KEY-FILE: RFC 8216 §5.2, AES-128-CBC with PKCS#7 padding.
decrypt() { openssl enc -d -aes-128-cbc -K "$(hex "$3")" -iv "$2" -in "$1"; }

# The IV attribute of the playlist's key tag, in hex without 0x; empty when it has none.
tag_iv() { sed -n 's/^#EXT-X-KEY:.*,IV=0[xX]\([0-9a-fA-F]*\).*/\1/p' "$1"; }

check_decrypted() {
    local kind=$1
    check_output "$tmp/$kind.expected"
    ! cmp -s "$tmp/$kind.ciphertext" "$out" || fail "the output is the ciphertext"
}

kind_aes() {
    local dir=$tmp/srv/aes iv uri
    iv=$(openssl rand -hex 16)
    aes_stream aes "$iv"
    [ "$(tag_iv "$dir/show.m3u8")" = "$iv" ] || fail "the key tag does not carry the IV given"
    for uri in $(uris "$dir/show.m3u8"); do
        decrypt "$dir/$uri" "$iv" "$dir/key.bin"
    done >"$tmp/aes.expected"
    fetch aes aes/show.m3u8
    check_decrypted aes
    echo "aes: decrypted with the key tag's IV, $duration s"
}

# Without an IV in its key info, ffmpeg 5.1 encrypts every segment with the first one's sequence
# number and writes that as an IV attribute. A playlist without the attribute, as other packagers
# write it, is made from that one: each segment gets its own sequence number as its IV.
kind_aes_sequence() {
    local dir=$tmp/srv/aes-sequence written sequence uri
    aes_stream aes-sequence
    written=$(tag_iv "$dir/show.m3u8")
    sequence=$(sed -n 's/^#EXT-X-MEDIA-SEQUENCE:\([0-9]*\)$/\1/p' "$dir/show.m3u8")
    [ "$sequence" = 5 ] || fail "media sequence ${sequence:-missing}, expected 5"
    : >"$tmp/aes-sequence.expected"
    for uri in $(uris "$dir/show.m3u8"); do
        decrypt "$dir/$uri" "${written:-$(printf '%032x' "$sequence")}" "$dir/key.bin" \
            >"$tmp/plain.ts"
        cat "$tmp/plain.ts" >>"$tmp/aes-sequence.expected"
        if [ -n "$written" ]; then
            openssl enc -aes-128-cbc -K "$(hex "$dir/key.bin")" -iv "$(printf '%032x' "$sequence")" \
                -in "$tmp/plain.ts" -out "$dir/$uri"
        fi
        sequence=$((sequence + 1))
    done
    sed -i 's/^\(#EXT-X-KEY:.*\),IV=0[xX][0-9a-fA-F]*/\1/' "$dir/show.m3u8"
    ! grep -q '^#EXT-X-KEY:.*IV=' "$dir/show.m3u8" || fail "the key tag still has an IV"
    cat_uris "$dir/show.m3u8" >"$tmp/aes-sequence.ciphertext"
    fetch aes-sequence aes-sequence/show.m3u8
    check_decrypted aes-sequence
    echo "aes-sequence: decrypted with the sequence numbers as IVs" \
        "(ffmpeg wrote IV=0x${written:-none}), $duration s"
}

# ffmpeg's byte ranges cover its single file end to end, in order, so the output is that file.
kind_byterange() {
    local dir=$tmp/srv/byterange
    mkdir -p "$dir"
    make_stream 160x120 -hls_flags single_file "$dir/show.m3u8"
    [ "$(uris "$dir/show.m3u8" | sort -u)" = show.ts ] || fail "expected every segment in show.ts"
    grep -q '^#EXT-X-BYTERANGE:[0-9]*@[0-9]*$' "$dir/show.m3u8" || fail "no byte range tags"
    fetch byterange byterange/show.m3u8
    check_output "$dir/show.ts"
    echo "byterange: $(uris "$dir/show.m3u8" | wc -l) ranges of show.ts, $duration s"
}

# RFC 8216 §4.3.2.2: a range without an offset starts where the one before it ended.
kind_byterange_implicit() {
    local dir=$tmp/srv/byterange
    [ -f "$dir/show.m3u8" ] || fail "needs the byterange stream"
    awk -F'[:@]' '/^#EXT-X-BYTERANGE:/ {
            if (seen && $3 == end) print $1 ":" $2; else print
            end = $3 + $2; seen = 1; next
        }
        { print }' "$dir/show.m3u8" >"$dir/implicit.m3u8"
    grep -q '^#EXT-X-BYTERANGE:[0-9]*$' "$dir/implicit.m3u8" || fail "no range without offset"
    fetch byterange-implicit byterange/implicit.m3u8
    check_output "$dir/show.ts"
    echo "byterange-implicit: ranges after the first without an offset, $duration s"
}

kind_fmp4_byterange() {
    local dir=$tmp/srv/fmp4-byterange
    mkdir -p "$dir"
    make_stream 160x120 -hls_segment_type fmp4 -hls_flags single_file "$dir/show.m3u8"
    grep -q '^#EXT-X-MAP:URI="show.m4s",BYTERANGE="[0-9]*@0"$' "$dir/show.m3u8" ||
        fail "expected an EXT-X-MAP with a byte range of show.m4s"
    fetch fmp4-byterange fmp4-byterange/show.m3u8
    check_output "$dir/show.m4s"
    echo "fmp4-byterange: init section and fragments as ranges of show.m4s, $duration s"
}

# Three variants with the highest bandwidth in the middle, so that neither the first nor the
# last one listed is the right pick.
kind_master() {
    local dir=$tmp/srv/master best size
    mkdir -p "$dir"
    make_stream 320x240 \
        -filter_complex "[0:v]split=3[a][b][c];[a]scale=160:120[low];[c]scale=240:180[mid]" \
        -map "[low]" -map "[b]" -map "[mid]" -map 1:a -map 1:a -map 1:a \
        -b:v:0 100k -b:v:1 600k -b:v:2 250k -var_stream_map "v:0,a:0 v:1,a:1 v:2,a:2" \
        -master_pl_name master.m3u8 -hls_segment_filename "$dir/v%v/seg%d.ts" \
        "$dir/v%v/index.m3u8"
    best=$(awk -F'BANDWIDTH=' '/^#EXT-X-STREAM-INF:/ { split($2, b, ","); getline uri
            if (b[1] + 0 > max) { max = b[1] + 0; pick = uri } }
        END { print pick }' "$dir/master.m3u8")
    [ "$best" = v1/index.m3u8 ] || fail "expected v1 to have the highest bandwidth, not $best"
    cat_uris "$dir/v1/index.m3u8" >"$tmp/master.expected"
    fetch master master/master.m3u8
    check_output "$tmp/master.expected"
    # An MPEG-TS program lists its streams again: one distinct size is expected.
    size=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=s=x:p=0 \
        "$out" | sort -u | grep -v '^$')
    [ "$size" = 320x240 ] || fail "picture $size, expected the best variant's 320x240"
    echo "master: the highest of three variants, $size, $duration s"
}

# The kind_master stream with mp3 chosen: its audio is in every variant, so the best variant is
# taken as with mp4.
kind_master_muxed_mp3() {
    local dir=$tmp/srv/master
    [ -f "$dir/master.m3u8" ] || fail "needs the master stream"
    fetch master-muxed-mp3 master/master.m3u8 mp3
    check_output "$tmp/master.expected"
    [ "$(stream_types)" = "audio video" ] || fail "streams \"$(stream_types)\", expected audio and video"
    has_line "downloading its variant with the highest bandwidth"
    echo "master-muxed-mp3: no audio of its own, the best variant with its audio, $duration s"
}

# The kind_master stream with the smallest picture asked for: the first variant, 160x120; and a
# quality the program does not offer is refused before anything is fetched.
kind_master_smallest() {
    local dir=$tmp/srv/master size status=0
    [ -f "$dir/master.m3u8" ] || fail "needs the master stream"
    grep -q 'RESOLUTION=160x120' "$dir/master.m3u8" || fail "expected RESOLUTION in the master"
    cat_uris "$dir/v0/index.m3u8" >"$tmp/master-smallest.expected"
    fetch master-smallest master/master.m3u8 mp4 smallest
    check_output "$tmp/master-smallest.expected"
    size=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=s=x:p=0 \
        "$out" | sort -u | grep -v '^$')
    [ "$size" = 160x120 ] || fail "picture $size, expected the smallest variant's 160x120"
    has_line "quality Smallest: downloading the smallest picture"
    (cd "$work" && "$headless" --quality 999p "http://127.0.0.1:$port/master/master.m3u8") \
        >"$tmp/bad-quality.log" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "--quality 999p exited with $status, expected 2"
    grep -q 'usage: vorl-headless .*--quality Best|1080p|720p|480p|360p|Smallest' \
        "$tmp/bad-quality.log" || fail "no usage line for --quality 999p"
    echo "master-smallest: the smallest of three variants, $size; --quality 999p refused"
}

# check_joined: the output is an MP4 with the picture and the sound, stands alone in temp/, and
# plays for the stream's duration without a decoding error. Sets $duration.
check_joined() {
    local leftovers errors format
    [ -f "$out" ] || fail "no output file ${out#"$work/"}"
    format=$(ffprobe -v error -show_entries format=format_name -of csv=p=0 "$out")
    [[ $format == *mp4* ]] || fail "mp4: the output is $format, not an MP4"
    [ "$(stream_types)" = "audio video" ] || fail "mp4: streams \"$(stream_types)\", expected both"
    leftovers=$(find "$work/temp" -type f ! -path "$out")
    [ -z "$leftovers" ] || fail "files left behind: $leftovers"
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
    awk -v d="$duration" -v s="$seconds" 'BEGIN { exit !(d > s - 0.5 && d < s + 0.5) }' ||
        fail "duration $duration, expected about $seconds s"
    errors=$(ffmpeg -v error -i "$out" -f null - 2>&1) || fail "ffmpeg cannot decode the output"
    [ -z "$errors" ] || fail "decoding errors: $(head -n 3 <<<"$errors")"
}

# audio_group KIND SEGMENT-TYPE EXTENSION: a picture variant whose audio is a rendition of its
# own (ffmpeg's agroup), fetched with mp3 (the rendition alone) and with mp4 (picture and sound
# joined into one MP4).
audio_group() {
    local kind=$1 type=$2 extension=$3 dir=$tmp/srv/$1 audio video map
    mkdir -p "$dir"
    make_stream 160x120 -map 0:v -map 1:a -hls_segment_type "$type" \
        -var_stream_map "a:0,agroup:aud,default:yes,name:sound v:0,agroup:aud,name:picture" \
        -master_pl_name master.m3u8 -hls_segment_filename "$dir/%v/seg%d.$extension" \
        "$dir/%v/index.m3u8"
    grep -q '^#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="group_aud",.*DEFAULT=YES,URI="sound/index.m3u8"' \
        "$dir/master.m3u8" || fail "expected an audio rendition sound/index.m3u8 in the master"
    grep -q '^#EXT-X-STREAM-INF:.*AUDIO="group_aud"' "$dir/master.m3u8" ||
        fail "expected the variant to name the audio group"
    : >"$tmp/$kind-sound.expected"
    map=$(sed -n 's/^#EXT-X-MAP:URI="\([^"]*\)"$/\1/p' "$dir/sound/index.m3u8")
    [ -z "$map" ] || cat "$dir/sound/$map" >>"$tmp/$kind-sound.expected"
    cat_uris "$dir/sound/index.m3u8" >>"$tmp/$kind-sound.expected"

    fetch "$kind" "$kind/master.m3u8" mp3
    check_output "$tmp/$kind-sound.expected"
    [ "$(stream_types)" = audio ] || fail "mp3: streams \"$(stream_types)\", expected audio alone"
    has_line 'the audio rendition "audio_0" of the variant with the highest bandwidth'
    audio=$duration

    fetch "$kind-mp4" "$kind/master.m3u8"
    check_joined
    has_line "it is downloaded too, and the picture and the sound are joined into one file."
    video=$duration
    echo "$kind: mp3 the audio rendition ($audio s), mp4 picture and sound in one MP4 ($video s)"
}

kind_audio_group_ts() { audio_group audio-group-ts mpegts ts; }
kind_audio_group_fmp4() { audio_group audio-group-fmp4 fmp4 m4s; }

# A variant with picture and sound, and two with sound alone, the better one last: mp3 takes
# the better sound-alone variant, though the picture variant has the highest bandwidth.
kind_audio_variant() {
    local dir=$tmp/srv/audio-variant best
    mkdir -p "$dir"
    make_stream 320x240 -map 0:v -map 1:a -map 1:a -map 1:a -b:v 300k -b:a:1 48k -b:a:2 96k \
        -var_stream_map "v:0,a:0 a:1 a:2" -master_pl_name master.m3u8 \
        -hls_segment_filename "$dir/v%v/seg%d.ts" "$dir/v%v/index.m3u8"
    best=$(awk -F'BANDWIDTH=' '/^#EXT-X-STREAM-INF:.*CODECS="mp4a[^,]*"$/ { split($2, b, ",")
            getline uri; if (b[1] + 0 > max) { max = b[1] + 0; pick = uri } }
        END { print pick }' "$dir/master.m3u8")
    [ "$best" = v2/index.m3u8 ] || fail "expected v2 to be the best audio-only variant, not $best"
    cat_uris "$dir/v2/index.m3u8" >"$tmp/audio-variant.expected"
    fetch audio-variant audio-variant/master.m3u8 mp3
    check_output "$tmp/audio-variant.expected"
    [ "$(stream_types)" = audio ] || fail "streams \"$(stream_types)\", expected audio alone"
    has_line "the audio-only variant with the highest bandwidth (mp4a.40.2, "
    echo "audio-variant: the better of two audio-only variants, $duration s"
}

kind_not_a_playlist() {
    local dir=$tmp/srv/page status=0
    mkdir -p "$dir" "$tmp/work-not-a-playlist"
    printf '%s\n' '<!DOCTYPE html>' '<html>' '<head><title>Shows</title></head>' \
        '<body><a href="show.m3u8">show</a></body>' '</html>' >"$dir/index.html"
    (cd "$tmp/work-not-a-playlist" && "$headless" --mp4 "http://127.0.0.1:$port/page/index.html") \
        >"$tmp/not-a-playlist.log" 2>&1 || status=$?
    # A refusal is a run that ends with its line and exit code 1; a crash or any other way out
    # is not one.
    [ "$status" -eq 1 ] || fail "exit code $status, expected 1; the log ends: $(tail -n 3 "$tmp/not-a-playlist.log")"
    local last expected='The answer is not an HLS playlist: it does not begin with #EXTM3U but with "<!DOCTYPE html>"; nothing was downloaded.'
    last=$(tail -n 1 "$tmp/not-a-playlist.log")
    [ "$last" = "$expected" ] || fail "the last line is \"$last\", expected \"$expected\""
    [ ! -e "$tmp/work-not-a-playlist/temp" ] ||
        fail "temp/ made for a refused playlist: $(find "$tmp/work-not-a-playlist/temp")"
    echo "not-a-playlist: refused with exit code 1 and its line, no temp/"
}

mkdir -p "$tmp/srv"
serve_folder "$server" "$tmp/srv"

failed=()
for kind in ts traversal fmp4 aes aes_sequence byterange byterange_implicit fmp4_byterange master \
    master_muxed_mp3 master_smallest audio_group_ts audio_group_fmp4 audio_variant not_a_playlist; do
    set +e
    (
        set -e
        fail() {
            echo "FAIL: ${kind//_/-}: $*"
            exit 1
        }
        "kind_$kind"
    )
    status=$?
    set -e
    [ "$status" -eq 0 ] || failed+=("${kind//_/-}")
done
[ "${#failed[@]}" -eq 0 ] || fail "kinds that failed: ${failed[*]}"

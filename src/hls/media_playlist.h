#pragma once

#include "http_rules/byte_range.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A media playlist (RFC 8216 §4.3.3) as the run downloads it: its segments in order, and the byte
// ranges, keys and initialisation sections they need.

// An EXT-X-KEY with METHOD=AES-128: the key's URI as written, and the IV when the tag gives one.
struct SegmentKey {
    QString uri;
    std::optional<QByteArray> iv; // 16 bytes
};

// An EXT-X-MAP: the initialisation section that the segments after it need in front of them.
struct InitSection {
    QString uri;
    std::optional<ByteRange> range;
    std::optional<qsizetype> key; // the key in effect where the map stands, into keys
    qint64 sequence = 0;          // of the first segment after it
};

struct MediaSegment {
    QString uri; // the playlist line as written
    std::optional<ByteRange> range;
    std::optional<qsizetype> key; // into MediaPlaylist::keys; none for a segment in the clear
    std::optional<qsizetype> map; // into MediaPlaylist::maps; none without an init section
    qint64 sequence = 0;          // the media sequence number
    double duration = 0;          // seconds, as EXTINF gives it; 0 without one
    bool gap = false;             // EXT-X-GAP: no media behind it, never to be requested
};

struct MediaPlaylist {
    QList<MediaSegment> segments;
    QList<SegmentKey> keys;
    QList<InitSection> maps;
    bool complete = false; // EXT-X-ENDLIST or a VOD playlist: no segment will be added later
    int targetDuration = 0; // EXT-X-TARGETDURATION, in seconds; 0 without one
};

// The gap segments taken out of a playlist.
struct LeftOutGaps {
    qsizetype count = 0;
    double seconds = 0;
};

// Takes the segments marked EXT-X-GAP out of `media` (draft-pantos-hls-rfc8216bis §4.4.4.7: a gap
// "SHOULD NOT be loaded"); the others keep their ranges, keys, maps and sequence numbers.
LeftOutGaps takeOutGaps(MediaPlaylist &media);

#pragma once

#include "net/byte_range.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the run needs to know of an HLS playlist (RFC 8216) beyond its segment lines: whether it
// is a master playlist, and for a media playlist the byte ranges, keys and initialisation sections
// its segments need. Pure text rules: no I/O.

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
    qint64 sequence = 0;          // of the first segment after it: the IV when the key has none
};

struct MediaSegment {
    QString uri; // the playlist line as written
    std::optional<ByteRange> range;
    std::optional<qsizetype> key; // into MediaPlaylist::keys; none for a segment in the clear
    std::optional<qsizetype> map; // into MediaPlaylist::maps; none without an init section
    qint64 sequence = 0;          // the media sequence number
};

struct MediaPlaylist {
    QList<MediaSegment> segments;
    QList<SegmentKey> keys;
    QList<InitSection> maps;
    bool complete = false; // EXT-X-ENDLIST or a VOD playlist: no segment will be added later
};

struct Variant {
    QString uri; // the playlist line as written
    qint64 bandwidth = 0;
    QString resolution; // as written; empty when the tag gives none
    QString codecs;     // as written; empty when the tag gives none
    QString audioGroup; // the GROUP-ID of its audio renditions; empty when it names none
};

// An EXT-X-MEDIA with TYPE=AUDIO: one audio rendition of the variants that name its group.
struct AudioRendition {
    QString groupId;
    QString name;
    QString uri; // empty when its audio is carried in the variants themselves
    bool isDefault = false;
    bool autoselect = false;
};

struct PlaylistParse {
    enum class Kind {
        NotPlaylist, // the body does not begin with #EXTM3U
        Unusable,    // a playlist we cannot turn into a file (error says why)
        Master,      // variants only
        Media,       // segments
    };
    Kind kind = Kind::NotPlaylist;
    QString error; // for NotPlaylist and Unusable: a sentence for the log
    QList<Variant> variants;
    QList<AudioRendition> audioRenditions; // of a master playlist, in playlist order
    MediaPlaylist media;
};

// Reads a playlist body. Lines are those of playlistLines(); the segment URIs of a media playlist
// are exactly its segmentLines(), so a playlist without tags of interest reads as before.
PlaylistParse parsePlaylist(const QString &body);

// The variant with the highest bandwidth, the first of equals. `variants` must not be empty.
qsizetype bestVariant(const QList<Variant> &variants);

#pragma once

#include "hls/master_playlist.h"
#include "hls/media_playlist.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What the run needs to know of an HLS playlist (RFC 8216 and its revision,
// draft-pantos-hls-rfc8216bis) beyond its segment lines: whether it is a master playlist, and for
// a media playlist the byte ranges, keys, initialisation sections and gaps of its segments. Pure
// text rules: no I/O.

// Variables by name, as EXT-X-DEFINE makes them. Their values may be tokens: no log line shows
// one.
using PlaylistVariables = QHash<QString, QString>;

// What filling in variables may make, in characters. Each value may hold earlier variables, so a
// few short lines could otherwise grow to gigabytes: a text whose references are replaced (a
// value, an attribute, a URI line) stays within a MiB, and the whole playlist within the cap its
// body had when it was fetched (the HTTP client's 256 MiB).
inline constexpr qsizetype kMaxFilledInChars = qsizetype(1) << 20;
inline constexpr qsizetype kMaxFilledInPlaylistChars = qsizetype(256) << 20;

// Where a playlist was read from, for its EXT-X-DEFINE tags.
struct PlaylistSource {
    QString query; // of the URL the playlist came from, percent-encoded: for QUERYPARAM
    // The variables of the master playlist that led here, for IMPORT; none when the playlist was
    // not reached through a master playlist.
    std::optional<PlaylistVariables> masterVariables;
    qsizetype maxFilledInChars = kMaxFilledInChars;
    qsizetype maxFilledInPlaylistChars = kMaxFilledInPlaylistChars;
};

// Why a body cannot be downloaded from; the log words it (LogLines::whyRefused()).
struct PlaylistRefusal {
    enum class Why {
        None,
        Blank,                 // the body is empty or blank
        BlankFirstLine,        // it begins with a blank line, not with #EXTM3U
        OtherFirstLine,        // it begins with another line than #EXTM3U: `text`
        UnsupportedEncryption, // a segment is under a key of the METHOD `text`
        LineError,             // what `text` says is wrong in line `line`
        NoVariants,            // a master playlist that lists no variant stream
    };
    Why why = Why::None;
    // As written, whole, for OtherFirstLine (the log cuts it); for LineError, the reader's
    // own sentence, quoting what is written.
    QString text;
    qsizetype line = 0; // from 1
};

struct PlaylistParse {
    enum class Kind {
        NotPlaylist, // the body does not begin with #EXTM3U
        Unusable,    // a playlist we cannot turn into a file (refusal says why)
        Master,      // variants only
        Media,       // segments
    };
    Kind kind = Kind::NotPlaylist;
    PlaylistRefusal refusal; // for NotPlaylist and Unusable
    QList<Variant> variants;
    QList<Rendition> audioRenditions;    // of a master playlist, in playlist order
    QList<Rendition> subtitleRenditions; // of a master playlist, in playlist order
    MediaPlaylist media;
    PlaylistVariables variables; // what its EXT-X-DEFINE tags define
};

// Reads a playlist body. Lines are those of playlistLines(); the segment URIs of a media playlist
// are its lines that are neither blank (isBlankLine) nor tags ("#" first), as written but for
// their variable references, which are replaced.
PlaylistParse parsePlaylist(const QString &body, const PlaylistSource &source = {});

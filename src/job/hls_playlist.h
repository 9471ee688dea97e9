#pragma once

#include "job/master_playlist.h"
#include "job/media_playlist.h"

#include <QList>
#include <QString>

// What the run needs to know of an HLS playlist (RFC 8216) beyond its segment lines: whether it
// is a master playlist, and for a media playlist the byte ranges, keys and initialisation sections
// its segments need. Pure text rules: no I/O.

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

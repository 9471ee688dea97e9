#pragma once

#include "hls/media_playlist.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// What makes two runs one stream, as text to be hashed: the output's path (its name and format),
// then for each playlist every segment's URL, byte range, initialisation section and key, in
// order. URLs are taken without their query, fragment and user-info: a fresh token, a new
// sign-in or another copy of the browser's request leave the stream what it was.
class StreamIdentity {
public:
    explicit StreamIdentity(const QString &outputPath);
    // `playlistUrl`: where the playlist was finally fetched from; its entries resolve against it.
    void addPlaylist(const QUrl &playlistUrl, const MediaPlaylist &media);
    const QByteArray &text() const { return m_text; }

private:
    QByteArray m_text;
};

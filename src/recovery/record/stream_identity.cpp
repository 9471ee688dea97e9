/*
 * Builds the text whose digest decides whether two runs are of the same stream. The constructor
 * opens it with the output's path and addPlaylist appends a block of lines per call, so a
 * different order of playlists or segments gives a different stream.
 */
#include "recovery/record/stream_identity.h"

#include "hls/playlist.h"
#include "paths/output_names.h"
#include "paths/segment_paths.h"

namespace {

// The parts are taken off after the entry is resolved, so user-info that a relative entry takes
// from the playlist's URL goes too.
QByteArray address(const QUrl &playlistUrl, const QString &entry) {
    return segmentUrl(playlistUrl, entryAddress(entry))
        .adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toEncoded();
}

QByteArray range(const std::optional<ByteRange> &range) {
    if (!range)
        return "-";
    return QByteArray::number(range->offset) + '@' + QByteArray::number(range->length);
}

} // namespace

StreamIdentity::StreamIdentity(const QString &outputPath)
    : m_text("output " + outputPath.toUtf8() + '\n') {}

void StreamIdentity::addPlaylist(const QUrl &playlistUrl, const MediaPlaylist &media) {
    m_text += "playlist\n";
    const auto key = [&](const std::optional<qsizetype> &index, qint64 sequence) -> QByteArray {
        if (!index)
            return "-";
        const SegmentKey &segmentKey = media.keys[*index];
        // Without an IV of its own, a segment's IV is its sequence number.
        const QByteArray iv = segmentKey.iv ? segmentKey.iv->toHex() : QByteArray::number(sequence);
        return address(playlistUrl, segmentKey.uri) + ' ' + iv;
    };
    for (const MediaSegment &segment : media.segments) {
        // Offset 100, length 50 and no key end the line in "100@50 -"; the dash holds the place of
        // a missing field.
        QByteArray line = "segment " + address(playlistUrl, segment.uri) + ' ' +
                          range(segment.range) + ' ' + key(segment.key, segment.sequence);
        if (segment.map) {
            const InitSection &map = media.maps[*segment.map];
            line += " map " + address(playlistUrl, map.uri) + ' ' + range(map.range) + ' ' +
                    key(map.key, map.sequence);
        }
        m_text += line + '\n';
    }
}

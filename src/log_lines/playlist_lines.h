#pragma once

#include "hls/hls_playlist.h"

#include <QChar>
#include <QString>

// The lines of a playlist that cannot be downloaded from, of the playlist a master playlist led
// to, and of the segments a playlist marks as gaps.
namespace LogLines {

// A body that begins with another line than #EXTM3U: `firstLine`, as written.
QString notAPlaylist(const QString &firstLine);
QString unsupportedEncryption(const QString &method);
QString playlistLineError(qsizetype line, const QString &what);
QString noVariants();
// What a master playlist led to: one of its variants, an audio rendition, or subtitles.
enum class ChosenPlaylist { Variant, AudioRendition, Subtitles };
QString chosenPlaylist(ChosenPlaylist chosen);
ChosenPlaylist chosenPlaylistOf(bool rendition);
QString variantFetchFailed(int status, const QString &message, ChosenPlaylist chosen);
QString variantFetchFailed(int status, const QString &message, bool rendition = false);
// Subtitles that cannot be had leave the run to go on without them.
QString nothingDownloaded(ChosenPlaylist chosen, QChar comma);
QString variantIsMaster(ChosenPlaylist chosen);
QString variantIsMaster(bool rendition = false);
QString variantLeadsBack(const QString &url, ChosenPlaylist chosen);
QString variantLeadsBack(const QString &url, bool rendition = false);
// Segments marked EXT-X-GAP hold no media and are never requested.
QString gapsLeftOut(qsizetype count, double seconds);
QString onlyGaps(qsizetype count);
// What the log says of a refused playlist: one of the lines above.
QString whyRefused(const PlaylistRefusal &refusal);

} // namespace LogLines

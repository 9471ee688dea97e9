#include "hls/playlist.h"
#include "run/download_run.h"
#include "run/piece_downloads.h"
#include "run/playlist_choice.h"
#include "run/run_page.h"

#include <QFileInfo>

// Each piece's URL and save path are worked out just before its download, so a long playlist
// does not hold the page still before the first request. An initialisation section goes in
// front of the first segment that needs it, and again wherever another map takes over.
QCoro::Task<RunStep<DownloadedPieces>> DownloadRun::downloadSegments(const MediaSource &playlist,
                                                                     const QString &playlistName,
                                                                     const DownloadShare &share) {
    PieceDownloads downloads(m_log, m_clock, m_stop, *m_client, m_settings.retryPolicy, playlist,
                             playlistName, share.taken, share.audio);
    const MediaPlaylist &media = playlist.media;
    const qsizetype count = media.segments.size();
    QStringList savePaths;
    savePaths.reserve(count);
    std::optional<qsizetype> mapInPlace;
    // The run's bytes so far: a sound rendition counts on from the picture's pieces.
    qint64 bytes = 0;
    for (const QString &taken : share.taken)
        bytes += QFileInfo(taken).size();
    const auto pieceWhole = [&](const QString &savePath) {
        bytes += QFileInfo(savePath).size();
        m_page->bytesDownloaded(bytes);
    };
    for (qsizetype i = 0; i < count; ++i) {
        const MediaSegment &segment = media.segments[i];
        if (segment.map && segment.map != mapInPlace) {
            const InitSection &map = media.maps[*segment.map];
            const Piece init{map.uri, map.range, map.key, map.sequence, i + 1, true};
            const RunStep<QString> savePath = co_await downloads.download(init);
            if (!savePath.ok())
                co_return savePath.failure();
            savePaths.append(*savePath);
            pieceWhole(*savePath);
            mapInPlace = segment.map;
        }
        const Piece piece{segment.uri, segment.range, segment.key, segment.sequence, i + 1};
        const RunStep<QString> savePath = co_await downloads.download(piece);
        if (!savePath.ok())
            co_return savePath.failure();
        savePaths.append(*savePath);
        pieceWhole(*savePath);
        m_page->segmentsDownloaded(share.before + i + 1, share.total > 0 ? share.total : count);
    }
    co_return DownloadedPieces{savePaths, downloads.madeFolders()};
}

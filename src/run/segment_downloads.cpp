#include "hls/playlist.h"
#include "run/download_run.h"
#include "run/piece_downloads.h"
#include "run/playlist_choice.h"
#include "run/run_page.h"
#include "run/run_resume.h"

#include <QCoroFuture>
#include <QFileInfo>

// Each piece's URL and save path are worked out just before its download, so a long playlist
// does not hold the page still before the first request. A piece an earlier run left whole is
// taken as it is. A piece made whole here is hashed on a thread of the pool while the next one
// downloads, and named in the resume record as soon as its hash is known.
QCoro::Task<RunStep<DownloadedPieces>> DownloadRun::downloadSegments(const MediaSource &playlist,
                                                                     const QList<Piece> &pieces,
                                                                     const QString &playlistName,
                                                                     const DownloadShare &share,
                                                                     RunResume &resume) {
    PieceDownloads downloads(m_log, m_clock, m_stop, *m_client, m_settings.retryPolicy, playlist,
                             playlistName, share.taken, share.audio);
    const qsizetype count = playlist.media.segments.size();
    QStringList savePaths;
    savePaths.reserve(pieces.size());
    // The run's bytes so far: those here already, from the start, and a sound rendition counts
    // on from the picture's pieces downloaded now.
    qint64 bytes = resume.bytesHere();
    for (qsizetype i = 0; i < share.firstPiece; ++i) {
        if (!resume.has(i, share.taken.value(i)))
            bytes += QFileInfo(share.taken.value(i)).size();
    }
    // The record names one piece at a time: the hash of the last one ends before the next starts.
    std::optional<QFuture<void>> recording;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        const qsizetype index = share.firstPiece + i;
        const QString savePath = downloads.savePathFor(piece);
        if (!resume.has(index, savePath)) {
            const RunStep<QString> saved = co_await downloads.download(piece, savePath);
            if (!saved.ok()) {
                // The piece before is whole: a run that ends here still names it.
                if (recording)
                    co_await *recording;
                co_return saved.failure();
            }
            bytes += QFileInfo(savePath).size();
            if (resume.journal) {
                if (recording)
                    co_await *recording;
                recording = resume.journal->pieceWhole(index, savePath);
            }
        }
        savePaths.append(savePath);
        m_page->bytesDownloaded(bytes);
        if (!piece.initSection)
            m_page->segmentsDownloaded(share.before + piece.segmentNumber,
                                       share.total > 0 ? share.total : count);
    }
    if (recording)
        co_await *recording;
    co_return DownloadedPieces{savePaths, downloads.madeFolders()};
}

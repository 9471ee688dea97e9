#include "hls/playlist.h"
#include "run/download_run.h"
#include "run/file_digest.h"
#include "run/piece_downloads.h"
#include "run/playlist_choice.h"
#include "run/run_page.h"
#include "run/run_resume.h"

#include <QFileInfo>

// Each piece's URL and save path are worked out just before its download, so a long playlist
// does not hold the page still before the first request. A piece an earlier run left whole is
// taken as it is. A piece made whole here is hashed as its bytes are written, and named in the
// resume record at once.
QCoro::Task<RunStep<DownloadedPieces>> DownloadRun::downloadSegments(const MediaSource &playlist,
                                                                     const QList<Piece> &pieces,
                                                                     const QString &playlistName,
                                                                     const DownloadShare &share,
                                                                     RunResume &resume) {
    PieceDownloads downloads(m_log, m_clock, m_stop, *m_client, m_settings.retryPolicy, playlist,
                             playlistName, share.taken,
                             share.audio ? PieceTrack::Sound : PieceTrack::Picture);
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
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        const qsizetype index = share.firstPiece + i;
        const QString savePath = downloads.savePathFor(piece);
        if (!resume.has(index, savePath)) {
            BodyDigest digest;
            const RunStep<QString> saved = co_await downloads.download(piece, savePath, &digest);
            if (!saved.ok())
                co_return saved.failure();
            // A body the pipeline did not hand over whole to the digest is read back instead.
            if (digest.sha256.isEmpty()) {
                const FileDigest read = digestFile(savePath);
                digest = {read.sha256, read.size};
            }
            bytes += digest.size;
            if (resume.journal && !digest.sha256.isEmpty())
                resume.journal->pieceWhole(index, {digest.size, digest.sha256, savePath});
        }
        savePaths.append(savePath);
        m_page->bytesDownloaded(bytes);
        if (!piece.initSection)
            m_page->segmentsDownloaded(share.before + piece.segmentNumber,
                                       share.total > 0 ? share.total : count);
    }
    co_return DownloadedPieces{savePaths, downloads.madeFolders()};
}

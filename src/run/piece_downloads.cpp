#include "run/piece_downloads.h"

#include "hls/playlist.h"
#include "log_lines/log_lines.h"
#include "recovery/file_digest.h"
#include "recovery/run_resume.h"
#include "run/run_context.h"

#include <QFileInfo>

RunStep<DownloadList> listDownloads(RunPlaylist &playlist, const RunContext &context) {
    if (playlist.subtitles && !playlist.subtitles->media.complete) {
        context.log(LogLines::subtitlesLeftOut(
            QStringLiteral("their playlist is live, and a live stream's subtitles are not "
                           "recorded.")));
        playlist.subtitles.reset();
    }
    const qsizetype listed = playlist.media.segments.size();
    if (listed == 0)
        return RunFailure{RunOutcome::Failure::NoSegments, LogLines::noSegments()};
    const LeftOutGaps gaps = takeOutGaps(playlist.media);
    const qsizetype count = playlist.media.segments.size();
    if (count == 0)
        return RunFailure{RunOutcome::Failure::NoSegments, LogLines::onlyGaps(listed)};
    if (gaps.count > 0)
        context.log(LogLines::gapsLeftOut(gaps.count, gaps.seconds));
    // The sound's gaps are silence in its track; the picture's line speaks for both.
    if (playlist.audio)
        takeOutGaps(playlist.audio->media);
    if (playlist.subtitles)
        takeOutGaps(playlist.subtitles->media);
    const qsizetype audioCount = playlist.audio ? playlist.audio->media.segments.size() : 0;
    if (playlist.audio && audioCount == 0)
        context.log(
            LogLines::soundNotAdded(QStringLiteral("its playlist lists no segment to download")));
    context.log(LogLines::downloadFiles());
    DownloadList list;
    list.picture = piecesOf(playlist.media);
    if (audioCount > 0)
        list.sound = piecesOf(playlist.audio->media);
    list.pictureSegments = count;
    list.soundSegments = audioCount;
    return list;
}

PieceDownloads::PieceDownloads(const RunContext &context, RunResume &resume)
    : m_context(context), m_resume(resume) {}

QCoro::Task<RunStep<DownloadedTracks>> PieceDownloads::fetch(const ChosenStream &stream,
                                                             const DownloadList &list) {
    const qsizetype total = list.pictureSegments + list.soundSegments;
    // Named, not temporaries: GCC 12 can end a temporary in a co_await expression too early.
    const Share picture{0, 0, total};
    RunStep<DownloadedPieces> pictures =
        co_await fetchTrack(stream.playlist, list.picture, stream.name, picture);
    if (!pictures.ok())
        co_return pictures.failure();
    DownloadedTracks tracks{std::move(*pictures), {}};
    if (!list.sound.isEmpty()) {
        const Share sound{list.picture.size(), list.pictureSegments, total, true,
                          tracks.picture.savePaths};
        RunStep<DownloadedPieces> sounds =
            co_await fetchTrack(*stream.playlist.audio, list.sound, stream.name, sound);
        if (!sounds.ok())
            co_return sounds.failure();
        tracks.sound = std::move(*sounds);
    }
    co_return tracks;
}

// Each piece's URL and save path are worked out just before its download, so a long playlist
// does not hold the page still before the first request. A piece made whole here is hashed as its
// bytes are written.
QCoro::Task<RunStep<DownloadedPieces>> PieceDownloads::fetchTrack(const MediaSource &playlist,
                                                                  const QList<Piece> &pieces,
                                                                  const QString &playlistName,
                                                                  const Share &share) {
    PieceFetch downloads(m_context, playlist, playlistName, share.taken,
                         share.sound ? PieceTrack::Sound : PieceTrack::Picture);
    QStringList savePaths;
    savePaths.reserve(pieces.size());
    // The run's bytes so far: those here already, from the start, and a sound rendition counts
    // on from the picture's pieces downloaded now.
    qint64 bytes = m_resume.bytesHere();
    for (qsizetype i = 0; i < share.firstPiece; ++i) {
        if (!m_resume.has(i, share.taken.value(i)))
            bytes += QFileInfo(share.taken.value(i)).size();
    }
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        const qsizetype index = share.firstPiece + i;
        const QString savePath = downloads.savePathFor(piece);
        if (!m_resume.has(index, savePath)) {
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
            if (m_resume.journal && !digest.sha256.isEmpty())
                m_resume.journal->pieceWhole(index, {digest.size, digest.sha256, savePath});
        }
        savePaths.append(savePath);
        m_context.observer().bytesDownloaded(bytes);
        if (!piece.initSection)
            m_context.observer().segmentsDownloaded(share.before + piece.segmentNumber,
                                                    share.total);
    }
    co_return DownloadedPieces{savePaths, downloads.madeFolders()};
}

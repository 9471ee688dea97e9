#include "log_lines/log_lines.h"
#include "paths/segment_paths.h"
#include "resume/stream_identity.h"
#include "run/download_run.h"
#include "run/file_digest.h"
#include "run/piece_downloads.h"
#include "run/playlist_choice.h"
#include "run/run_page.h"
#include "run/run_resume.h"

#include <QCoroFuture>

// The search reads every file the record names, which can take seconds for gigabytes: it runs on
// a thread of the pool, and a stop ends it after the file in hand.
QCoro::Task<RunResume> DownloadRun::takeOver(const RunPlaylist &playlist,
                                             const QString &playlistName, bool mp3,
                                             const QList<Piece> &picture,
                                             const QList<Piece> &sound) {
    const QString output = outputPath(playlistName, mp3);
    StreamIdentity identity(output);
    identity.addPlaylist(playlist.url, playlist.media);
    if (!sound.isEmpty())
        identity.addPlaylist(playlist.audio->url, playlist.audio->media);
    const QByteArray stream = digestOf(identity.text()).toHex();

    ResumeQuery query;
    query.recordPath = resumeRecordPath(output);
    query.stream = stream;
    query.pieceCount = picture.size() + sound.size();
    for (const bool format : {true, false})
        query.partPaths.append(partPath(outputPath(playlistName, format)));
    query.mergeUsable = sound.isEmpty();
    auto searchStop = std::make_shared<std::atomic_bool>(false);
    const QMetaObject::Connection stopSearch =
        QObject::connect(&m_stop, &RunStop::pulled, [searchStop] { *searchStop = true; });
    QFuture<ResumeFound> search = findResume(query, searchStop);
    co_await search;
    QObject::disconnect(stopSearch);
    // A stopped search found nothing it can vouch for: the record stays as it is for the next run.
    if (stopped())
        co_return RunResume{};

    RunResume resume;
    resume.found = search.result();
    const ResumeFound &found = resume.found;
    if (!found.refusal.isEmpty())
        log(LogLines::recordNotUsed(query.recordPath, found.refusal));
    else if (found.otherStream)
        log(LogLines::recordOfAnotherStream(query.recordPath));
    // The line counts segments; initialisation sections are taken over without a word.
    qsizetype here = 0;
    const qint64 bytes = resume.bytesHere();
    for (qsizetype index = 0; index < query.pieceCount; ++index) {
        if (!resume.has(index, {}) && !found.present.contains(index))
            continue;
        const Piece &piece =
            index < picture.size() ? picture[index] : sound[index - picture.size()];
        here += piece.initSection ? 0 : 1;
    }
    if (bytes > 0 || here > 0) {
        m_page->bytesAlreadyHere(bytes);
        const qsizetype segments = playlist.media.segments.size() +
                                   (sound.isEmpty() ? 0 : playlist.audio->media.segments.size());
        log(LogLines::resuming(here, segments, bytes));
    }
    if (found.changed > 0)
        log(LogLines::segmentsChanged(found.changed));

    resume.journal =
        std::make_unique<ResumeJournal>(query.recordPath, newResumeRecordPath(output), m_log);
    resume.journal->begin(stream, found.carriedLines());
    co_return resume;
}

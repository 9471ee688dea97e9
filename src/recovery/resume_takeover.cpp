/*
 * Finds what an earlier run left and prepares the journal this run adds to. The stream's digest
 * and the output's path make a query, a pool thread searches while this coroutine is suspended,
 * and the result is logged and its still valid lines are handed to a new journal.
 */
#include "recovery/resume_takeover.h"

#include "http/run_stop.h"
#include "log_lines/log_lines.h"
#include "paths/output_names.h"
#include "recovery/file_digest.h"
#include "recovery/record/stream_identity.h"

#include <QCoroFuture>

namespace {

// The line counts segments; initialisation sections are taken over without a word.
qsizetype segmentsHere(const RunResume &resume, const QList<bool> &initSections) {
    qsizetype here = 0;
    for (qsizetype index = 0; index < initSections.size(); ++index) {
        // has() answers for pieces in the merge's temporary file; the second test counts present
        // pieces whatever their save path.
        if (resume.has(index, {}) || resume.found.present.contains(index))
            here += initSections[index] ? 0 : 1;
    }
    return here;
}

} // namespace

QCoro::Task<RunResume> takeOverResume(const ResumableRun &run, const RunStop &stop,
                                      const std::function<void(const QString &)> &log,
                                      const std::function<void(qint64)> &alreadyHere) {
    const QString output = outputPath(run.playlistName, run.mp3);
    StreamIdentity identity(output);
    for (const auto &[url, media] : run.playlists)
        identity.addPlaylist(url, *media);
    const QByteArray stream = digestOf(identity.text()).toHex();

    ResumeQuery query;
    query.recordPath = resumeRecordPath(output);
    query.stream = stream;
    query.pieceCount = run.initSections.size();
    for (const bool format : {true, false})
        query.partPaths.append(partPath(outputPath(run.playlistName, format)));
    query.mergeUsable = run.playlists.size() == 1;
    // The pool's task holds its own copy of this pointer, so the flag stays alive even if this
    // coroutine goes first.
    auto searchStop = std::make_shared<std::atomic_bool>(false);
    const QMetaObject::Connection stopSearch =
        QObject::connect(&stop, &RunStop::pulled, [searchStop] { *searchStop = true; });
    QFuture<ResumeFound> search = findResume(query, searchStop);
    co_await search;
    QObject::disconnect(stopSearch);
    // A stopped search found nothing it can vouch for: the record stays as it is for the next run.
    if (stop.isPulled())
        co_return RunResume{};

    RunResume resume;
    resume.found = search.result();
    const ResumeFound &found = resume.found;
    if (!found.refusal.isEmpty())
        log(LogLines::recordNotUsed(query.recordPath, found.refusal));
    else if (found.otherStream)
        log(LogLines::recordOfAnotherStream(query.recordPath));
    const qsizetype here = segmentsHere(resume, run.initSections);
    const qint64 bytes = resume.bytesHere();
    // An initialisation section of 800 bytes and no segment gives here 0 and bytes 800, which is
    // still reported.
    if (bytes > 0 || here > 0) {
        alreadyHere(bytes);
        log(LogLines::resuming(here, run.segments, bytes));
    }
    if (found.changed > 0)
        log(LogLines::segmentsChanged(found.changed));

    // The journal keeps a reference to log, so the caller's function must outlive the returned
    // RunResume.
    resume.journal =
        std::make_unique<ResumeJournal>(query.recordPath, newResumeRecordPath(output), log);
    // After a refusal or another stream's record the carried lines are empty, and the new record
    // starts from its head alone.
    resume.journal->begin(stream, found.carriedLines());
    co_return resume;
}

#include "files/no_follow_file.h"
#include "lines/run_messages.h"
#include "media/track_join.h"
#include "run/download_run.h"
#include "run/run_page.h"

#include <QCoroTimer>
#include <QFile>

namespace {

// Long enough to copy a good share of a segment, short enough for the window to stay smooth.
constexpr std::chrono::milliseconds kJoinSlice{8};

void removeAll(const QStringList &paths) {
    for (const QString &path : paths)
        removeFile(path);
}

} // namespace

// The segment files stay until the join has succeeded: when it fails, the picture's are merged
// alone as they are. A stop ends the join after its slice, and the deletions after the file in
// hand.
QCoro::Task<RunStep<bool>> DownloadRun::joinTracks(QFile &part, const QString &partPath,
                                                   const QStringList &videoPaths,
                                                   const QStringList &audioPaths,
                                                   const RunStop &stop) {
    const qsizetype count = videoPaths.size() + audioPaths.size();
    TrackJoin join(part, partPath, videoPaths, audioPaths);
    TrackJoin::State state = join.start();
    while (state == TrackJoin::State::Running) {
        m_page->filesMerged(join.filesRead(), count);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // let the page redraw
        if (stop.isPulled())
            co_return runStopped();
        state = join.step(kJoinSlice);
    }
    switch (state) {
    case TrackJoin::State::Joined:
        // One at a time with a turn of the loop between: deleting a large file takes a while.
        for (const QStringList *paths : {&videoPaths, &audioPaths}) {
            for (const QString &path : *paths) {
                removeFile(path);
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (stop.isPulled())
                    co_return runStopped();
            }
        }
        m_page->filesMerged(count, count);
        co_return true;
    case TrackJoin::State::WriteFailed:
        co_return mergeFailure(join.reason(), partPath);
    default:
        break;
    }
    log(RunMessages::soundNotAdded(join.reason()));
    removeAll(audioPaths);
    if (!part.resize(0) || !part.seek(0))
        co_return mergeFailure(part.errorString(), partPath);
    m_page->filesMerged(0, videoPaths.size());
    co_return false;
}

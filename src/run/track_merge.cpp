#include "files/no_follow_file.h"
#include "lines/run_messages.h"
#include "media/track_join.h"
#include "media/track_join_module.h"
#include "run/download_run.h"
#include "run/run_page.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace {

// The join works on a thread of the pool, a slice at a time, while the window's thread only waits
// for each slice: long enough that handing slices over costs next to nothing, short enough that a
// stop is seen at once and the progress moves smoothly.
constexpr std::chrono::milliseconds kJoinSlice{20};

void removeAll(const QStringList &paths) {
    for (const QString &path : paths)
        removeFile(path);
}

// The join, or why there is none.
struct Joining {
    std::unique_ptr<TrackJoin> join;
    QString failure; // the module's

    QString reason() const { return join ? join->reason() : failure; }
};

// The slices go to a thread of the pool one at a time, each awaited through a watcher of the run's
// own: a run ended during a slice waits for that slice, at most one, before the join and its
// output go, and is never resumed after.
class Slices {
public:
    Slices() = default;
    Slices(const Slices &) = delete;
    Slices &operator=(const Slices &) = delete;
    ~Slices() { m_watcher.waitForFinished(); }

    QFutureWatcher<TrackJoin::State> *start(std::function<TrackJoin::State()> work) {
        auto promise = std::make_shared<QPromise<TrackJoin::State>>();
        m_watcher.setFuture(promise->future());
        promise->start();
        QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
            promise->addResult(work());
            promise->finish();
        });
        return &m_watcher;
    }
    TrackJoin::State result() const { return m_watcher.result(); }

private:
    QFutureWatcher<TrackJoin::State> m_watcher;
};

} // namespace

// The segment files stay until the join has succeeded: when it fails, the picture's are merged
// alone as they are. A stop ends the join after its slice, and the deletions after the file in
// hand.
QCoro::Task<RunStep<bool>> DownloadRun::joinTracks(QFile &part, const QString &partPath,
                                                   const QStringList &videoPaths,
                                                   const QStringList &audioPaths,
                                                   const RunStop &stop) {
    const qsizetype count = videoPaths.size() + audioPaths.size();
    Joining joining;
    Slices slices;
    // The first slice loads the module, once in the process, and reads the heads of both inputs.
    QFutureWatcher<TrackJoin::State> *slice =
        slices.start([&joining, &part, partPath, videoPaths, audioPaths] {
            const TrackJoinModule &module = trackJoinModule();
            if (!module.make) {
                joining.failure = module.failure;
                return TrackJoin::State::CannotJoin;
            }
            joining.join.reset(module.make(part, partPath, videoPaths, audioPaths));
            return joining.join->start();
        });
    auto sliceDone = qCoro(slice, &QFutureWatcherBase::finished);
    co_await sliceDone;
    TrackJoin::State state = slices.result();
    while (state == TrackJoin::State::Running) {
        m_page->filesMerged(joining.join->filesRead(), count);
        if (stop.isPulled())
            co_return runStopped();
        slice = slices.start([&joining] { return joining.join->step(kJoinSlice); });
        auto stepDone = qCoro(slice, &QFutureWatcherBase::finished);
        co_await stepDone;
        state = slices.result();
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
        co_return mergeFailure(joining.reason(), partPath);
    default:
        break;
    }
    log(RunMessages::soundNotAdded(joining.reason()));
    removeAll(audioPaths);
    if (!part.resize(0) || !part.seek(0))
        co_return mergeFailure(part.errorString(), partPath);
    m_page->filesMerged(0, videoPaths.size());
    co_return false;
}

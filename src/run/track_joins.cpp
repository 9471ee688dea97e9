#include "run/track_joins.h"
#include "files/no_follow_file.h"
#include "files/pool_task.h"
#include "log_lines/log_lines.h"
#include "media/track_join.h"
#include "media/track_join_module.h"
#include "run/run_context.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace {

// How long the join works between two looks at the stop and two reports of its progress: short
// enough that a stop is seen at once, long enough that looking costs nothing.
constexpr std::chrono::milliseconds kJoinSlice{20};

// The join, or why there is none.
struct Joining {
    std::unique_ptr<TrackJoin> join;
    QString failure; // the module's

    QString reason() const { return join ? join->reason() : failure; }
};

// The join on a thread of the pool, from the module's loading to its end, a slice at a time; the
// window's thread only hears of it: the files read as the future's progress, its end as the
// future's. Cancelling the future stops the join after the slice in hand. Ending the run cancels
// it and waits for that slice, at most one, before the join and its output go; the watcher, the
// run's own, calls nothing after.
class JoinThread {
public:
    JoinThread() = default;
    JoinThread(const JoinThread &) = delete;
    JoinThread &operator=(const JoinThread &) = delete;
    ~JoinThread() {
        m_watcher.cancel();
        m_watcher.waitForFinished();
    }

    QFutureWatcher<TrackJoin::State> &watcher() { return m_watcher; }

    // On `pool`, the run's own: the program waits for the run's threads alone as it closes, and
    // for no longer than a slice (TrackJoins::abandon). `make` stands in for the module's.
    void start(QThreadPool &pool, const RunSettings::MakeJoin &make, Joining &joining, QFile &part,
               const QString &partPath, const QStringList &videoPaths,
               const QStringList &audioPaths, const TextTrack &text) {
        auto promise = std::make_shared<QPromise<TrackJoin::State>>();
        promise->setProgressRange(0, int(videoPaths.size() + audioPaths.size()) + 1);
        m_watcher.setFuture(promise->future());
        promise->start();
        pool.start([promise, make, &joining, &part, partPath, videoPaths, audioPaths, text] {
            promise->addResult(
                join(*promise, make, joining, part, partPath, videoPaths, audioPaths, text));
            promise->finish();
        });
    }

private:
    static TrackJoin::State join(QPromise<TrackJoin::State> &promise,
                                 const RunSettings::MakeJoin &make, Joining &joining, QFile &part,
                                 const QString &partPath, const QStringList &videoPaths,
                                 const QStringList &audioPaths, const TextTrack &text) {
        if (make) {
            joining.join = make(part, partPath, videoPaths, audioPaths, text);
        } else {
            // Loaded once in the process, here rather than on the window's thread: FFmpeg's
            // libraries take tens of milliseconds to map and relocate.
            const TrackJoinModule &module = trackJoinModule();
            if (!module.make) {
                joining.failure = module.failure;
                return TrackJoin::State::CannotJoin;
            }
            joining.join.reset(module.make(part, partPath, videoPaths, audioPaths, text));
        }
        TrackJoin::State state = joining.join->start();
        while (state == TrackJoin::State::Running && !promise.isCanceled()) {
            // One more than the files read: the window hears that the join began before a file
            // is read whole, and nothing when it could not begin.
            promise.setProgressValue(int(joining.join->filesRead()) + 1);
            state = joining.join->step(kJoinSlice);
        }
        return state;
    }

    QFutureWatcher<TrackJoin::State> m_watcher;
};

} // namespace

// The segment files stay as they are, whatever the join's end: the caller removes them once the
// output is written. A stop ends the join after its slice.
TrackJoins::TrackJoins(RunSettings::MakeJoin make)
    : m_make(std::move(make)), m_workers(std::make_unique<QThreadPool>()) {}

TrackJoins::~TrackJoins() {
    abandon();
}

void TrackJoins::abandon() {
    m_abandoned.pull();
    m_workers->waitForDone();
    if (!m_joiningInto.isEmpty())
        removeFile(m_joiningInto);
}

QCoro::Task<RunStep<bool>> TrackJoins::join(const RunContext &context, QFile &part,
                                            const QString &partPath, const QStringList &videoPaths,
                                            const QStringList &audioPaths, const TextTrack &text,
                                            const RunStop &stop) {
    const qsizetype count = videoPaths.size() + audioPaths.size();
    if (stop.isPulled())
        co_return runStopped();
    Joining joining;
    JoinThread thread;
    QFutureWatcher<TrackJoin::State> &watcher = thread.watcher();
    QObject::connect(
        &watcher, &QFutureWatcherBase::progressValueChanged, &watcher,
        [&context, count](int begun) { context.observer().filesMerged(begun - 1, count); });
    QObject::connect(&stop, &RunStop::pulled, &watcher, [&watcher] { watcher.cancel(); });
    QObject::connect(&m_abandoned, &RunStop::pulled, &watcher, [&watcher] { watcher.cancel(); });
    thread.start(*m_workers, m_make, joining, part, partPath, videoPaths, audioPaths, text);
    m_joiningInto = partPath;
    auto joined = qCoro(&watcher, &QFutureWatcherBase::finished);
    co_await joined;
    m_joiningInto.clear();
    // Also when the join ended meanwhile: the stop leaves every segment file as it was.
    if (stop.isPulled() || watcher.isCanceled())
        co_return runStopped();
    const TrackJoin::State state = watcher.result();
    switch (state) {
    case TrackJoin::State::Joined:
        if (const QString leftOut = joining.join->textTrackLeftOut(); !leftOut.isEmpty())
            context.log(LogLines::textTrackLeftOut(leftOut));
        if (const qsizetype cues = joining.join->cuesLeftOut(); cues > 0)
            context.log(LogLines::cuesOutsideThePicture(cues));
        context.observer().filesMerged(count, count);
        co_return true;
    case TrackJoin::State::WriteFailed:
        co_return mergeFailure(joining.reason(), partPath);
    default:
        break;
    }
    context.log(LogLines::soundNotAdded(joining.reason()));
    if (!part.resize(0) || !part.seek(0))
        co_return mergeFailure(part.errorString(), partPath);
    context.observer().filesMerged(0, videoPaths.size());
    co_return false;
}

// One at a time with a turn of the loop between: deleting a large file takes a while, and the
// window redraws meanwhile. The output is written by now: a stop does not keep the rest.
QCoro::Task<> TrackJoins::removeJoined(const QStringList &paths) {
    for (const QString &path : paths) {
        removeFile(path);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

// Read on a thread of the run's: the first call maps FFmpeg's libraries.
QCoro::Task<std::optional<qint64>> TrackJoins::firstPresentationTime(const QStringList &head) {
    QFuture<std::optional<qint64>> found =
        startOnPool(*m_workers, [head]() -> std::optional<qint64> {
            FindFirstTime *find = trackJoinModule().firstTime;
            if (!find)
                return std::nullopt;
            qint64 ticks = find(head, true);
            if (ticks < 0)
                ticks = find(head, false);
            return ticks >= 0 ? std::optional(ticks) : std::nullopt;
        });
    co_await found;
    co_return found.result();
}

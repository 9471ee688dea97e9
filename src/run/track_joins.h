#pragma once

#include "http/run_stop.h"
#include "run/run_outcome.h"
#include "run/run_settings.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFile;
class QThreadPool;
struct RunContext;
struct TextTrack;

// The joins of a run's tracks by the join's module, and the module's other reads, on threads the
// run owns: the program's exit waits for these alone, and for no longer than a slice of work.
class TrackJoins {
public:
    // `make` stands in for the module's join where set: tests script a join this way.
    explicit TrackJoins(RunSettings::MakeJoin make);
    ~TrackJoins();
    TrackJoins(const TrackJoins &) = delete;
    TrackJoins &operator=(const TrackJoins &) = delete;

    // Joins the picture's and the sound's pieces into `part` as one MP4 of two tracks. Completes
    // with true once joined, false when they cannot be joined (the line that says why logged,
    // `part` emptied for the picture alone), and a failure when `part` cannot be written or
    // `stop` (or abandon()) was pulled. The pieces stay whole in every case.
    // `text` is the text track to add, if any: one that cannot be added is told in a line.
    QCoro::Task<RunStep<bool>> join(const RunContext &context, QFile &part, const QString &partPath,
                                    const QStringList &videoPaths, const QStringList &audioPaths,
                                    const TextTrack &text, const RunStop &stop);
    // The files whose pieces were joined into the output, deleted now that it is written.
    static QCoro::Task<> removeJoined(const QStringList &paths);
    // The first presentation time of the track the files begin, in 90 kHz ticks, as the module
    // reads it; none without the module or when the files do not say.
    QCoro::Task<std::optional<qint64>> firstPresentationTime(const QStringList &head);

    // The program closes: a join ends after the slice in hand, before this returns, its output
    // dropped and the files it read left whole.
    void abandon();
    // Pulled by abandon(): the one stop a recording's join obeys.
    const RunStop &abandoned() const { return m_abandoned; }

private:
    RunSettings::MakeJoin m_make;
    RunStop m_abandoned;
    std::unique_ptr<QThreadPool> m_workers;
    // The join's output while a join runs: abandon() drops it.
    QString m_joiningInto;
};

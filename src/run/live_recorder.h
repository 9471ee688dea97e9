#pragma once

#include "run/playlist_choice.h"
#include "run/run_outcome.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

class TrackJoins;
struct RunContext;

// A live stream, recorded into the output as its segments come, until the stream ends, the run is
// stopped, or no new segment has come for long: the output is whole in each case. A picture and
// its sound that come apart are recorded side by side, each into a file of its own, and joined by
// `joins` once both have ended; what cannot be joined is kept apart, never lost.
class LiveRecorder {
public:
    LiveRecorder(const RunContext &context, TrackJoins &joins);

    // `mp3Chosen` is read as the recording begins: the format then chosen names the output.
    QCoro::Task<RunStep<RunOutcome>> record(ChosenStream stream,
                                            const std::function<bool()> &mp3Chosen);

private:
    // A recording's picture and sound, each whole in its file, joined into the output.
    QCoro::Task<RunStep<RunOutcome>> joinRecordedTracks(const QString &output,
                                                        const QString &picturePath,
                                                        const QString &soundPath,
                                                        const QStringList &madeFolders);

    const RunContext &m_context;
    TrackJoins &m_joins;
};

#pragma once

#include "run/run_outcome.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QFile;
class TrackJoins;
struct DownloadedPieces;
struct DownloadedTracks;
struct JoinedSubtitles;
struct RunContext;
struct RunResume;

// The last stage of a complete download: the pieces merged in playlist order into a temporary
// file beside the output (a picture and its sound joined into one MP4 instead, by `joins`), the
// subtitles written beside it, and the finished file in the output's place. A merge that an
// earlier run began (`resume`) goes on from its last whole piece.
class OutputAssembly {
public:
    OutputAssembly(const RunContext &context, TrackJoins &joins, RunResume &resume);

    // `mp3Chosen` is read as the merge begins: the format then chosen names the output.
    QCoro::Task<RunStep<RunOutcome>> write(const QString &playlistName,
                                           const DownloadedTracks &tracks,
                                           const std::optional<JoinedSubtitles> &subtitles,
                                           const std::function<bool()> &mp3Chosen);

private:
    // Into subtitlesPartPath(output); false, with a line, when they cannot be written.
    bool writeSubtitlesPart(const JoinedSubtitles &subtitles, const QString &output);
    // The written part takes its place beside the output, told in a line.
    void placeSubtitles(const JoinedSubtitles &subtitles, const QString &output);
    // Drops the output begun in `part`, and the folders the run made that are empty now.
    void dropPart(QFile &part, const QString &partPath, const DownloadedTracks &tracks);

    const RunContext &m_context;
    TrackJoins &m_joins;
    RunResume &m_resume;
};

#include "run/live_recorder.h"

#include "files/file_append.h"
#include "files/file_replace.h"
#include "files/no_follow_file.h"
#include "hls/playlist.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "media/track_join.h"
#include "paths/output_names.h"
#include "paths/segment_paths.h"
#include "recovery/leftovers.h"
#include "run/output_file.h"
#include "run/piece_fetch.h"
#include "run/run_clock.h"
#include "run/run_context.h"
#include "run/track_joins.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {

using std::chrono::milliseconds;

// A playlist without EXT-X-TARGETDURATION (which every playlist must have) is reloaded as often as
// its longest segment lasts, or every 10 s.
constexpr int kFallbackTargetSeconds = 10;
// A stream that has sent nothing new for this long (or for 6 target durations, if longer) has
// ended without saying so; reloads that fail keep being tried within it, so an outage shorter than
// that loses nothing the playlist still lists when it is over.
constexpr qint64 kMinIdleSeconds = 60;

int targetSeconds(const MediaPlaylist &media) {
    if (media.targetDuration > 0)
        return media.targetDuration;
    double longest = 0;
    for (const MediaSegment &segment : media.segments)
        longest = std::max(longest, segment.duration);
    return longest >= 1 ? int(std::min(longest, 86400.0)) : kFallbackTargetSeconds;
}

std::optional<qint64> firstSequence(const MediaPlaylist &media) {
    if (media.segments.isEmpty())
        return std::nullopt;
    return media.segments.first().sequence;
}

// The map a segment needs, as the server names it: indexes change from one reload to the next.
struct MapIdentity {
    QString uri;
    std::optional<ByteRange> range;
    bool operator==(const MapIdentity &) const = default;
};

// What one track's recording is done with: the run's context, obeying the tracks' own stop.
struct TrackContext {
    RunContext run;
    QSet<QString> &savePathsInUse;                       // by both tracks
    std::function<void(const RecordingProgress &)> told; // after each segment and reload
    std::function<void()> failed; // the track cannot go on: nor can the other
};

// How a track's recording ended.
struct TrackEnd {
    enum class Why { StreamEnded, Stopped, Idle, Failed };
    Why why = Why::Stopped;
    std::optional<RunFailure> failure; // for Failed
    qint64 idleSeconds = 0;            // for Idle
    RecordingProgress progress;
    QStringList madeFolders;
};

// Records one live media playlist into `part`. Each segment is appended as soon as it is whole,
// and its file deleted, so the file grows and plays while the stream goes on, a stop needs no
// more than what is written, and nothing held grows with the length of the recording. Segments
// are known by their media sequence number: each is recorded once, in order, and a jump in the
// numbers is a gap the log names. Reloads keep to RFC 8216 §6.3.4: a target duration after the
// last reload began when it brought something new, half of one when it did not.
QCoro::Task<TrackEnd> recordTrack(TrackContext context, MediaSource playlist, QFile &part,
                                  QString partPath, QString playlistName, QStringList taken,
                                  bool audio) {
    const auto labelled = [audio](const QString &line) {
        return audio ? LogLines::audioLabel(line) : line;
    };
    MediaSource current = std::move(playlist);
    const RunContext &run = context.run;
    PieceFetch downloads(run, current, playlistName, taken,
                         audio ? PieceTrack::Sound : PieceTrack::Picture);
    downloads.follow(current);
    downloads.shareSavePaths(context.savePathsInUse);
    TrackEnd end;
    RecordingProgress &progress = end.progress;
    std::optional<qint64> last; // the sequence number of the last segment recorded or passed over
    std::optional<MapIdentity> mapInPlace;
    QDateTime reloadBegan = run.clock.now();
    QDateTime lastNewSegment = reloadBegan;
    bool reloadFailing = false;

    // Appends the piece at `savePath` to the track and deletes it.
    const auto append = [&](const QString &savePath) -> std::optional<RunFailure> {
        const QString error = appendFile(part, partPath, savePath);
        removeFile(savePath);
        downloads.release(savePath);
        downloads.forgetSavePaths();
        if (!error.isEmpty())
            return mergeFailure(error, partPath);
        return std::nullopt;
    };

    for (;;) {
        const MediaPlaylist &media = current.media;
        const int target = targetSeconds(media);
        end.idleSeconds = std::max<qint64>(kMinIdleSeconds, 6 * qint64(target));
        bool changed = false;
        LeftOutGaps gaps;
        double listedAhead = 0;
        for (const MediaSegment &segment : media.segments) {
            if (!last || segment.sequence > *last)
                listedAhead += segment.duration;
        }
        for (const MediaSegment &segment : media.segments) {
            if (last && segment.sequence <= *last)
                continue;
            changed = true;
            lastNewSegment = run.clock.now();
            if (last && segment.sequence > *last + 1) {
                const qint64 missed = segment.sequence - *last - 1;
                run.log(labelled(LogLines::segmentsMissed(missed, double(missed) * target)));
            }
            last = segment.sequence;
            listedAhead -= segment.duration;
            if (segment.gap) {
                ++gaps.count;
                gaps.seconds += segment.duration;
                continue;
            }
            const qsizetype number = progress.segments + 1;
            if (segment.map) {
                const InitSection &map = media.maps[*segment.map];
                const MapIdentity identity{map.uri, map.range};
                if (identity != mapInPlace) {
                    const Piece init{map.uri, map.range, map.key, map.sequence, number, true};
                    const RunStep<QString> savePath = co_await downloads.download(init);
                    if (!savePath.ok()) {
                        end.failure = savePath.failure();
                        break;
                    }
                    if ((end.failure = append(*savePath)))
                        break;
                    mapInPlace = identity;
                }
            }
            const Piece piece{segment.uri, segment.range, segment.key, segment.sequence, number};
            const RunStep<QString> savePath = co_await downloads.download(piece);
            if (!savePath.ok()) {
                end.failure = savePath.failure();
                break;
            }
            if ((end.failure = append(*savePath)))
                break;
            ++progress.segments;
            progress.seconds += segment.duration;
            progress.bytes = part.size();
            progress.behindLive = std::max(0.0, listedAhead);
            context.told(progress);
        }
        if (gaps.count > 0)
            run.log(labelled(LogLines::gapsLeftOut(gaps.count, gaps.seconds)));
        if (end.failure || run.stop.isPulled())
            break;
        progress.behindLive = 0;
        context.told(progress);
        if (media.complete) {
            end.why = TrackEnd::Why::StreamEnded;
            break;
        }

        const qint64 interval = (changed ? 1000 : 500) * qint64(target);
        const qint64 waited = reloadBegan.msecsTo(run.clock.now());
        if (interval > waited)
            co_await run.clock.sleepFor(milliseconds(interval - waited), run.stop);
        if (run.stop.isPulled())
            break;
        if (lastNewSegment.msecsTo(run.clock.now()) >= end.idleSeconds * 1000) {
            end.why = TrackEnd::Why::Idle;
            break;
        }
        reloadBegan = run.clock.now();
        RunStep<MediaSource> reloaded =
            co_await reloadMediaPlaylist(run.client, current, end.idleSeconds, run.stop);
        if (run.stop.isPulled())
            break;
        if (!reloaded.ok()) {
            // Told once per spell of failures: the next reload may well work.
            if (!reloadFailing)
                run.log(labelled(reloaded.failure().line));
            reloadFailing = true;
            continue;
        }
        reloadFailing = false;
        // RFC 8216 §6.2.2 forbids the numbers to fall back, and servers that restart a stream
        // do it all the same: what they list then is a new run of segments, recorded after the
        // last one.
        if (const std::optional<qint64> from = firstSequence(current.media),
            to = firstSequence(reloaded->media);
            from && to && *to < *from) {
            run.log(labelled(LogLines::streamStartedOver(*from, *to)));
            last.reset();
            mapInPlace.reset();
        }
        current = std::move(*reloaded);
        downloads.follow(current);
    }
    // A stop during a segment's download is the user's, not a failure; the segment, whole or
    // not, is not recorded.
    if (end.failure && end.failure->kind == RunOutcome::Failure::Cancelled) {
        end.failure.reset();
        removeFile(downloads.lastSavePath());
        downloads.release(downloads.lastSavePath());
    }
    if (end.failure) {
        end.why = TrackEnd::Why::Failed;
        context.failed();
    }
    end.madeFolders = downloads.madeFolders();
    co_return end;
}

// A recording with nothing in it leaves no file: it was stopped, or failed, or the stream ended
// or went quiet before its first segment.
RunFailure nothingRecorded(const TrackEnd &end) {
    switch (end.why) {
    case TrackEnd::Why::Failed:
        return *end.failure;
    case TrackEnd::Why::StreamEnded:
        return {RunOutcome::Failure::NoSegments, LogLines::streamEndedEmpty()};
    case TrackEnd::Why::Idle:
        return {RunOutcome::Failure::NoSegments, LogLines::streamIdleEmpty(end.idleSeconds)};
    case TrackEnd::Why::Stopped:
        break;
    }
    return runStopped();
}

} // namespace

LiveRecorder::LiveRecorder(const RunContext &context, TrackJoins &joins)
    : m_context(context), m_joins(joins) {}

// A stream whose sound does not come apart is recorded straight into the output's temporary file.
QCoro::Task<RunStep<RunOutcome>> LiveRecorder::record(ChosenStream stream,
                                                      const std::function<bool()> &mp3Chosen) {
    if (stream.playlist.subtitles)
        m_context.log(LogLines::subtitlesLeftOut(
            QStringLiteral("a live stream's subtitles are not recorded.")));
    RunPlaylist &playlist = stream.playlist;
    const QString &playlistName = stream.name;
    m_context.log(LogLines::recordingLive());
    const QString output = outputPath(playlistName, mp3Chosen());
    const QString recordingPath = recordingPartPath(output);
    const bool twoTracks = playlist.audio.has_value();
    const QString picturePath = twoTracks ? trackPartPath(output, false) : recordingPath;
    const QString soundPath = trackPartPath(output, true);
    // A complete download of this output that was cut short goes on from the temporary file its
    // record names: that one stays where it is.
    const bool recordBeside = QFileInfo::exists(resumeRecordPath(output));
    keepLeftovers(output, recordBeside ? partPath(output) : QString(), m_context.report.log());
    QFile picture;
    QFile sound;
    if (const QString opened =
            openNewFile(picture, picturePath, QIODevice::WriteOnly | QIODevice::Unbuffered);
        !opened.isEmpty())
        co_return mergeFailure(opened, picturePath);
    if (twoTracks) {
        if (const QString opened =
                openNewFile(sound, soundPath, QIODevice::WriteOnly | QIODevice::Unbuffered);
            !opened.isEmpty()) {
            picture.close();
            removeFile(picturePath);
            co_return mergeFailure(opened, soundPath);
        }
    }

    // The tracks' own stop: the run's, or a failure of either track.
    RunStop tracksStop;
    QObject::connect(&m_context.stop, &RunStop::pulled, &tracksStop, &RunStop::pull);
    RecordingProgress pictureProgress;
    RecordingProgress soundProgress;
    const QStringList taken{picturePath, soundPath};
    QSet<QString> savePathsInUse;
    // The page sees the picture's progress, with the bytes of both.
    const auto contextFor = [&](RecordingProgress &trackProgress) {
        return TrackContext{m_context.obeying(tracksStop), savePathsInUse,
                            [&, slot = &trackProgress](const RecordingProgress &progress) {
                                *slot = progress;
                                RecordingProgress both = pictureProgress;
                                both.bytes += soundProgress.bytes;
                                m_context.observer().recordingProgress(both);
                            },
                            [&] { tracksStop.pull(); }};
    };
    const TrackContext pictureContext = contextFor(pictureProgress);
    const TrackContext soundContext = contextFor(soundProgress);
    // Both start at once. Each goes on to its own end, but for a failure, which ends both.
    QCoro::Task<TrackEnd> pictureTask =
        recordTrack(pictureContext, std::move(static_cast<MediaSource &>(playlist)), picture,
                    picturePath, playlistName, taken, false);
    std::optional<QCoro::Task<TrackEnd>> soundTask;
    if (twoTracks)
        soundTask.emplace(recordTrack(soundContext, std::move(*playlist.audio), sound, soundPath,
                                      playlistName, taken, true));
    TrackEnd end = co_await pictureTask;
    std::optional<TrackEnd> soundEnd;
    if (soundTask) {
        soundEnd = co_await *soundTask;
        if (soundEnd->why == TrackEnd::Why::Failed && end.why != TrackEnd::Why::Failed) {
            end.why = TrackEnd::Why::Failed;
            end.failure = soundEnd->failure;
        }
        end.madeFolders += soundEnd->madeFolders;
    }
    const RecordingProgress &progress = end.progress;

    if (progress.segments == 0 && (!soundEnd || soundEnd->progress.segments == 0)) {
        picture.close();
        removeFile(picturePath);
        if (twoTracks) {
            sound.close();
            removeFile(soundPath);
        }
        co_return nothingRecorded(end);
    }
    switch (end.why) {
    case TrackEnd::Why::Failed:
        m_context.log(end.failure->line);
        m_context.log(LogLines::recordingCut(progress.seconds, progress.segments));
        break;
    case TrackEnd::Why::StreamEnded:
        m_context.log(LogLines::streamEnded(progress.seconds, progress.segments));
        break;
    case TrackEnd::Why::Stopped:
        m_context.log(LogLines::recordingStopped(progress.seconds, progress.segments));
        break;
    case TrackEnd::Why::Idle:
        m_context.log(LogLines::streamIdle(end.idleSeconds, progress.seconds, progress.segments));
        break;
    }

    RunStep<RunOutcome> written = RunFailure{};
    if (twoTracks) {
        picture.close();
        sound.close();
        written = co_await joinRecordedTracks(output, picturePath, soundPath, end.madeFolders);
    } else {
        written = writeOutput(m_context, picture, picturePath, output, end.madeFolders);
    }
    if (!written.ok())
        co_return written.failure();
    RunOutcome outcome = *written;
    outcome.recording = true;
    outcome.recordedSeconds = progress.seconds;
    if (end.failure) {
        // The file is whole and kept, but the stream was not recorded to its end.
        outcome.failure = end.failure->kind;
        outcome.message = end.failure->line;
        outcome.cause = end.failure->cause;
        outcome.status = end.failure->status;
    }
    co_return outcome;
}

// The track files go only once the output is written. When they cannot be joined, the picture
// becomes the output alone and the sound is kept apart; when the join fails otherwise, both are
// kept apart: nothing recorded is lost. A stop lets the join finish; only the program's exit
// (TrackJoins::abandon()) cuts it short, and leaves the track files as they are for the next start
// to keep.
QCoro::Task<RunStep<RunOutcome>> LiveRecorder::joinRecordedTracks(const QString &output,
                                                                  const QString &picturePath,
                                                                  const QString &soundPath,
                                                                  const QStringList &madeFolders) {
    const QString joinPath = recordingPartPath(output);
    const auto keepBoth = [&] {
        keepApart(
            output,
            {{picturePath, QStringLiteral(".picture")}, {soundPath, QStringLiteral(".sound")}},
            m_context.report.log());
    };
    QFile part;
    if (const QString opened =
            openNewFile(part, joinPath, QIODevice::WriteOnly | QIODevice::Unbuffered);
        !opened.isEmpty()) {
        keepBoth();
        co_return mergeFailure(opened, joinPath);
    }
    // Named, not temporaries: GCC 12 can end a temporary in a co_await expression too early.
    const QStringList pictures{picturePath};
    const QStringList sounds{soundPath};
    const TextTrack noText;
    const RunStep<bool> joined = co_await m_joins.join(m_context, part, joinPath, pictures, sounds,
                                                       noText, m_joins.abandoned());
    const auto dropJoin = [&] {
        part.close();
        removeFile(joinPath);
    };
    if (m_joins.abandoned().isPulled()) {
        dropJoin();
        co_return runStopped();
    }
    if (!joined.ok()) {
        dropJoin();
        keepBoth();
        co_return joined.failure();
    }
    if (!*joined) {
        dropJoin();
        QFile alone(picturePath);
        RunStep<RunOutcome> written =
            writeOutput(m_context, alone, picturePath, output, madeFolders);
        if (!written.ok())
            keepBoth();
        else
            keepApart(output, {{soundPath, QStringLiteral(".sound")}}, m_context.report.log());
        co_return written;
    }
    RunStep<RunOutcome> written = writeOutput(m_context, part, joinPath, output, madeFolders);
    if (!written.ok()) {
        dropJoin();
        keepBoth();
        co_return written;
    }
    const QStringList tracks{picturePath, soundPath};
    co_await TrackJoins::removeJoined(tracks);
    co_return written;
}

#include "files/file_append.h"
#include "files/no_follow_file.h"
#include "hls/playlist.h"
#include "lines/run_messages.h"
#include "paths/segment_paths.h"
#include "run/download_run.h"
#include "run/piece_downloads.h"
#include "run/playlist_choice.h"
#include "run/run_clock.h"
#include "run/run_page.h"

#include <QDateTime>
#include <QFile>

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

// The map a segment needs, as the server names it: indexes change from one reload to the next.
struct MapIdentity {
    QString uri;
    std::optional<ByteRange> range;
    bool operator==(const MapIdentity &) const = default;
};

// How the recording ended, when it was not by a failure.
enum class Ending { StreamEnded, Stopped, Idle };

} // namespace

// Each segment is appended to the output's temporary file as soon as it is whole, and its file
// deleted, so the file grows and plays while the stream goes on, a stop needs only the rename,
// and nothing held grows with the length of the recording. Segments are known by their media
// sequence number: each is recorded once, in order, and a jump in the numbers is a gap the log
// names. Reloads keep to RFC 8216 §6.3.4: a target duration after the last reload began when it
// brought something new, half of one when it did not.
QCoro::Task<RunStep<RunOutcome>> DownloadRun::recordLive(MediaSource playlist,
                                                         const QString &playlistName) {
    log(RunMessages::recordingLive());
    const QString output = outputPath(playlistName, m_page->mp3Chosen());
    const QString partPath = ::partPath(output);
    QFile part;
    const QString opened =
        openNewFile(part, partPath, QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!opened.isEmpty())
        co_return mergeFailure(opened, partPath);

    MediaSource current = std::move(playlist);
    PieceDownloads downloads(m_log, m_clock, m_stop, *m_client, m_settings.retryPolicy, current,
                             playlistName, {}, false);
    downloads.follow(current);
    RecordingProgress progress;
    std::optional<qint64> last; // the sequence number of the last segment recorded or passed over
    std::optional<MapIdentity> mapInPlace;
    std::optional<RunFailure> failure;
    Ending ending = Ending::Stopped;
    QDateTime reloadBegan = m_clock.now();
    QDateTime lastNewSegment = reloadBegan;
    bool reloadFailing = false;

    // Appends the piece at `savePath` to the output and deletes it.
    const auto append = [&](const QString &savePath) -> std::optional<RunFailure> {
        const QString error = appendFile(part, partPath, savePath);
        removeFile(savePath);
        downloads.forgetSavePaths();
        if (!error.isEmpty())
            return mergeFailure(error, partPath);
        return std::nullopt;
    };

    for (;;) {
        const MediaPlaylist &media = current.media;
        const int target = targetSeconds(media);
        const qint64 idleSeconds = std::max<qint64>(kMinIdleSeconds, 6 * qint64(target));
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
            lastNewSegment = m_clock.now();
            if (last && segment.sequence > *last + 1) {
                const qint64 missed = segment.sequence - *last - 1;
                log(RunMessages::segmentsMissed(missed, double(missed) * target));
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
                        failure = savePath.failure();
                        break;
                    }
                    if ((failure = append(*savePath)))
                        break;
                    mapInPlace = identity;
                }
            }
            const Piece piece{segment.uri, segment.range, segment.key, segment.sequence, number};
            const RunStep<QString> savePath = co_await downloads.download(piece);
            if (!savePath.ok()) {
                failure = savePath.failure();
                break;
            }
            if ((failure = append(*savePath)))
                break;
            ++progress.segments;
            progress.seconds += segment.duration;
            progress.bytes = part.size();
            progress.behindLive = std::max(0.0, listedAhead);
            m_page->recordingProgress(progress);
        }
        if (gaps.count > 0)
            log(RunMessages::gapsLeftOut(gaps.count, gaps.seconds));
        if (failure || stopped())
            break;
        progress.behindLive = 0;
        m_page->recordingProgress(progress);
        if (media.complete) {
            ending = Ending::StreamEnded;
            break;
        }

        const qint64 interval = (changed ? 1000 : 500) * qint64(target);
        const qint64 waited = reloadBegan.msecsTo(m_clock.now());
        if (interval > waited)
            co_await m_clock.sleepFor(milliseconds(interval - waited), m_stop);
        if (stopped())
            break;
        if (lastNewSegment.msecsTo(m_clock.now()) >= idleSeconds * 1000) {
            ending = Ending::Idle;
            log(RunMessages::streamIdle(idleSeconds, progress.seconds, progress.segments));
            break;
        }
        reloadBegan = m_clock.now();
        RunStep<MediaSource> reloaded =
            co_await reloadMediaPlaylist(*m_client, current, idleSeconds, m_stop);
        if (stopped())
            break;
        if (!reloaded.ok()) {
            // Told once per spell of failures: the next reload may well work.
            if (!reloadFailing)
                log(reloaded.failure().line);
            reloadFailing = true;
            continue;
        }
        reloadFailing = false;
        current = std::move(*reloaded);
        downloads.follow(current);
    }

    // A stop during a segment's download is the user's, not a failure.
    if (failure && failure->kind == RunOutcome::Failure::Cancelled)
        failure.reset();
    if (progress.segments == 0) {
        part.close();
        removeFile(partPath);
        co_return failure ? *failure : runStopped();
    }
    if (failure) {
        log(failure->line);
        log(RunMessages::recordingCut(progress.seconds, progress.segments));
    } else if (ending == Ending::StreamEnded) {
        log(RunMessages::streamEnded(progress.seconds, progress.segments));
    } else if (ending == Ending::Stopped) {
        log(RunMessages::recordingStopped(progress.seconds, progress.segments));
    }
    RunStep<RunOutcome> written = writeOutput(part, partPath, output, downloads.madeFolders());
    if (!written.ok())
        co_return written.failure();
    RunOutcome outcome = *written;
    outcome.recording = true;
    outcome.recordedSeconds = progress.seconds;
    if (failure) {
        // The file is whole and kept, but the stream was not recorded to its end.
        outcome.failure = failure->kind;
        outcome.message = failure->line;
        outcome.cause = failure->cause;
        outcome.status = failure->status;
    }
    co_return outcome;
}

#pragma once

#include "http/run_stop.h"
#include "run/run_outcome.h"
#include "run/run_settings.h"
#include "url/url_preparation.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class RunClock;
class RunPage;
class QFile;
class QThreadPool;
struct MediaSource;
struct Piece;
struct RunPlaylist;
struct RunResume;
struct SubtitlesSource;
struct TextTrack;

// The current folder, the platform's separator, then `relativePath` as it stands.
QString absoluteForm(const QString &relativePath);
// The ISO 639-2/T code an MP4 names a track's language by, for an RFC 5646 tag; empty when the
// tag names no language known.
QString textTrackLanguage(const QString &tag);

// Subtitles joined into one WebVTT text, ready to be written beside the output.
struct JoinedSubtitles {
    QByteArray text;
    qsizetype cues = 0;
    QString language; // the tag the master playlist gives; may be empty
};

// What the downloads hand to the merge: each piece's file, in output order, and the folders
// below temp/ that the downloads made, each before the folders made inside it.
struct DownloadedPieces {
    QStringList savePaths;
    QStringList madeFolders;
};

// One of the playlists a run downloads: its place in the bar, and for an audio rendition joined
// with the picture, the save paths the picture's pieces took.
struct DownloadShare {
    qsizetype firstPiece = 0; // of the run's pieces, counted from 0: where this playlist's start
    qsizetype before = 0;     // segments of the run downloaded before this playlist's
    qsizetype total = 0;      // segments of the run in all; 0 for this playlist's alone
    bool audio = false;
    QStringList taken;
};

// One run, from the typed URL to the output file in temp/: it takes the working folder, fetches
// the playlist (and the variant a master playlist leads to), downloads every piece into temp/
// one after the other, and merges them into the output. Everything it has to say goes to its
// page; its task completes with the outcome. One object, one run.
class DownloadRun {
public:
    DownloadRun(RunPage &page, const RunSettings &settings);
    // Every request of the run goes through `client` instead of one of the run's own making.
    DownloadRun(RunPage &page, const RunSettings &settings, std::unique_ptr<HttpClient> client);
    ~DownloadRun();
    DownloadRun(const DownloadRun &) = delete;
    DownloadRun &operator=(const DownloadRun &) = delete;

    // The text is taken as typed: a URL, or a request copied from a browser. Call once.
    QCoro::Task<RunOutcome> run(QString urlText);
    // Ends the run under way at its next step: transfers end at once, a wait before a retry too,
    // and the merge after its slice. It then completes as Cancelled, with nothing left of it but
    // the segments already whole. Returns at once; the run's task completes from the event loop.
    void stop() { m_stop.pull(); }
    // The page goes before the run has ended: the run's last steps tell nobody, and the format
    // stays as it was chosen.
    void leavePage();
    // The program closes and waits no longer: the run stops, and a join on its thread ends after
    // the slice in hand, before this returns, its output dropped and the files it read left
    // whole. Also the end of a recording's join, which a stop alone lets finish. The run's task
    // may never be resumed after this.
    void abandon();

private:
    // The URL a run fetches, as typed or as the pasted request names it: its text names the
    // output, and it is prepared once, here.
    struct TypedUrl {
        QString text;
        PreparedUrl url;
    };

    QCoro::Task<RunStep<RunOutcome>> downloadAndMerge(const QString &text);
    RunStep<TypedUrl> takePastedRequest(const QString &text);
    // What an earlier run of the output (in the format `mp3` says) left that this one can use,
    // told in the log, and the record this run keeps from here on. `picture` and `sound` are the
    // run's pieces.
    QCoro::Task<RunResume> takeOver(const RunPlaylist &playlist, const QString &playlistName,
                                    bool mp3, const QList<Piece> &picture,
                                    const QList<Piece> &sound);
    // Pieces that `resume` has already are not fetched again.
    QCoro::Task<RunStep<DownloadedPieces>>
    downloadSegments(const MediaSource &playlist, const QList<Piece> &pieces,
                     const QString &playlistName, const DownloadShare &share, RunResume &resume);
    // The subtitles' segments downloaded into temp/ clear of `taken`, read, deleted and joined
    // into one WebVTT text; none, with a line that says why, when they cannot be had. They never
    // fail the run; a stop shows in stopped().
    // `pictureHead`: the files that begin the picture's track, from which the subtitles' time 0 is
    // read.
    QCoro::Task<std::optional<JoinedSubtitles>> downloadSubtitles(const SubtitlesSource &subtitles,
                                                                  const QString &playlistName,
                                                                  const QStringList &taken,
                                                                  const QStringList &pictureHead);
    // The first presentation time of the track the files begin, in 90 kHz ticks, as the join's
    // module reads it; none without the module or when the files do not say.
    QCoro::Task<std::optional<qint64>> firstPresentationTime(const QStringList &head);
    // Into subtitlesPartPath(output); false, with a line, when they cannot be written.
    bool writeSubtitlesPart(const JoinedSubtitles &subtitles, const QString &output);
    // The written part takes its place beside the output, told in a line.
    void placeSubtitles(const JoinedSubtitles &subtitles, const QString &output);
    // `audio` holds the pieces of a sound to join with the picture's, or none; `subtitles` go
    // beside the output, and into it as a text track where a join makes it. A merge that an
    // earlier run began goes on from its last whole piece.
    QCoro::Task<RunStep<RunOutcome>> mergeSegments(const DownloadedPieces &pieces,
                                                   const QString &playlistName,
                                                   const DownloadedPieces &audio, RunResume &resume,
                                                   const std::optional<JoinedSubtitles> &subtitles);
    // Joins the picture's and the sound's pieces into `part` as one MP4 of two tracks. Completes
    // with true once joined, false when they cannot be joined (the line that says why logged,
    // `part` emptied for the picture alone), and a failure when `part` cannot be written or `stop`
    // (or the run's abandon()) was pulled. The pieces stay whole in every case.
    // `text` is the text track to add, if any: one that cannot be added is told in a line.
    QCoro::Task<RunStep<bool>> joinTracks(QFile &part, const QString &partPath,
                                          const QStringList &videoPaths,
                                          const QStringList &audioPaths, const TextTrack &text,
                                          const RunStop &stop);
    // The files whose pieces were joined into the output, deleted now that it is written.
    QCoro::Task<> removeJoined(const QStringList &paths);
    // A live playlist, recorded into the output as its segments come, until the stream ends, the
    // run is stopped, or no new segment has come for long: the output is whole in each case.
    QCoro::Task<RunStep<RunOutcome>> recordLive(RunPlaylist playlist, const QString &playlistName);
    // A recording's picture and sound, each whole in its file, joined into the output.
    QCoro::Task<RunStep<RunOutcome>> joinRecordedTracks(const QString &output,
                                                        const QString &picturePath,
                                                        const QString &soundPath,
                                                        const QStringList &madeFolders);
    // The finished `part` takes the output's place, and its line is told; the folders the run
    // made go first, where they are empty.
    RunStep<RunOutcome> writeOutput(QFile &part, const QString &partPath, const QString &output,
                                    const QStringList &madeFolders);
    // Every line of the run goes to the page through here.
    void log(const QString &line);
    // The run ends for `failure`, as the step that failed returned it: its line is logged, and
    // after a 401 or 403 of a run from a bare URL, a hint that a browser's request may help.
    RunOutcome endedBy(const RunFailure &failure);
    bool stopped() const { return m_stop.isPulled(); }
    // Drops the output begun in `part`, and the folders the run made that are empty now.
    void dropPart(QFile &part, const QString &partPath, const DownloadedPieces &pieces,
                  const DownloadedPieces &audio);

    RunPage *m_page;
    std::unique_ptr<RunPage> m_noPage; // stands in for a page that went before the run ended
    RunSettings m_settings;
    RunStop m_stop;
    RunStop m_abandoned;
    // The run's own threads, for the join: the program's exit waits for these alone.
    std::unique_ptr<QThreadPool> m_workers;
    // The join's output while a join runs: abandon() drops it.
    QString m_joiningInto;
    RunClock &m_clock;
    std::unique_ptr<HttpClient> m_client;
    const std::function<void(const QString &)> m_log = [this](const QString &line) { log(line); };
    bool m_pastedRequest = false;
};

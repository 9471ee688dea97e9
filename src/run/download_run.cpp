/*
 * Takes one run from the typed request to its outcome. run holds the folder lock around runStages,
 * which has a playlist chosen and then hands over to the live recorder or to downloadComplete. A
 * stage that fails returns its failure up the chain, and run turns it into an outcome through
 * endedBy, which logs it. The stages work over the shared m_context, and a pulled m_stop is looked
 * for between them.
 */
#include "run/download_run.h"

#include "files/work_folder_lock.h"
#include "hls/language_choice.h"
#include "http/http_client.h"
#include "log_lines/log_lines.h"
#include "recovery/resume_takeover.h"
#include "run/live_recorder.h"
#include "run/output_assembly.h"
#include "run/piece_downloads.h"
#include "run/playlist_choice.h"
#include "run/run_clock.h"
#include "run/subtitles_fetch.h"
#include "run/typed_request.h"

namespace {

// The language of the desktop's messages, as POSIX looks for it.
QString environmentLocale() {
    // An empty variable counts as unset: with LC_ALL empty and LC_MESSAGES de_DE.UTF-8, the latter
    // is returned and LANG is not looked at.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

std::unique_ptr<HttpClient> clientFor(const RunSettings &settings) {
    return settings.makeClient ? settings.makeClient() : std::make_unique<HttpClient>();
}

// What the take-over of an earlier run needs to know of this one.
ResumableRun resumable(const ChosenStream &stream, const DownloadList &list) {
    // The result holds pointers into stream, which must outlive it.
    ResumableRun run{stream.name, stream.mp3, {{stream.playlist.url, &stream.playlist.media}}};
    // The second entry also makes the take-over leave an earlier merge unused, since it wants
    // exactly one playlist for that.
    if (!list.sound.isEmpty())
        run.playlists.append({stream.playlist.audio->url, &stream.playlist.audio->media});
    // The position in this list is the piece's index in the record: with four picture and two
    // sound pieces, the sound has 4 and 5.
    for (const QList<Piece> *pieces : {&list.picture, &list.sound}) {
        for (const Piece &piece : *pieces)
            run.initSections.append(piece.initSection);
    }
    run.segments = list.pictureSegments + list.soundSegments;
    return run;
}

} // namespace

DownloadRun::DownloadRun(RunObserver &observer, const RunSettings &settings)
    : DownloadRun(observer, settings, clientFor(settings)) {}

// Members are initialised in the order they are declared, so m_client already owns the client when
// m_context is given *m_client.
DownloadRun::DownloadRun(RunObserver &observer, const RunSettings &settings,
                         std::unique_ptr<HttpClient> client)
    : m_settings(settings), m_report(observer),
      m_client(std::move(client)), m_context{m_report,
                                             settings.clock ? *settings.clock : RunClock::system(),
                                             m_stop, *m_client, m_settings.retryPolicy},
      m_joins(settings.makeJoin) {
    m_client->setTimeLimit(settings.networkTimeLimit);
    if (!settings.extraTrustedPem.isEmpty())
        m_client->trustCertificates(settings.extraTrustedPem);
}

// The body runs before the members are destroyed, so a join under way ends while the client,
// report and stop still exist.
DownloadRun::~DownloadRun() {
    abandon();
}

void DownloadRun::abandon() {
    m_stop.pull();
    m_joins.abandon();
}

void DownloadRun::detachObserver() {
    // Asks for the format once more, before the observer is detached, and gives that same answer
    // from then on.
    m_choices.mp3Chosen = [mp3 = m_choices.mp3Chosen()] { return mp3; };
    m_report.detach();
}

RunOutcome DownloadRun::endedBy(const RunFailure &failure) {
    m_context.log(failure.line);
    if (!m_pastedRequest && (failure.status == 401 || failure.status == 403))
        m_context.log(LogLines::browserRequestHint());
    return failure.outcome();
}

QCoro::Task<RunOutcome> DownloadRun::run(RunChoices choices) {
    m_choices = std::move(choices);
    // Other programs, and this one in another window, may use the same temp/.
    WorkFolderLock lock;
    // A refusal ends the run before runStarted is sent.
    if (const QString refusal = lock.take(); !refusal.isEmpty())
        co_return endedBy({RunOutcome::Failure::FolderInUse, refusal});
    m_context.observer().runStarted();
    const RunStep<RunOutcome> done = co_await runStages();
    co_return done.ok() ? *done : endedBy(done.failure());
}

QCoro::Task<RunStep<RunOutcome>> DownloadRun::runStages() {
    m_context.log(LogLines::downloading());
    const RunStep<TypedUrl> typed = takeTypedText(m_choices.request, m_context, m_pastedRequest);
    if (!typed.ok()) {
        m_context.observer().playlistFailed();
        co_return typed.failure();
    }
    const QString language =
        primaryLanguage(m_settings.desktopLocale.value_or(environmentLocale()));
    // Named, not temporaries: GCC 12 can end a temporary in a co_await expression too early.
    PlaylistChoice choice(m_context, language);
    RunStep<ChosenStream> chosen = co_await choice.choose(*typed, m_choices);
    if (!chosen.ok())
        co_return chosen.failure();
    if (chosen->live()) {
        LiveRecorder recorder(m_context, m_joins);
        co_return co_await recorder.record(std::move(*chosen), m_choices.mp3Chosen);
    }
    // chosen stays in this coroutine's frame until the await ends, which the reference parameter
    // relies on.
    co_return co_await downloadComplete(*chosen);
}

QCoro::Task<RunStep<RunOutcome>> DownloadRun::downloadComplete(ChosenStream &stream) {
    const RunStep<DownloadList> list = listDownloads(stream.playlist, m_context);
    if (!list.ok())
        co_return list.failure();
    // Named, not temporaries: GCC 12 can end a temporary in a co_await expression too early.
    const ResumableRun run = resumable(stream, *list);
    const std::function<void(qint64)> alreadyHere = [this](qint64 bytes) {
        m_context.observer().bytesAlreadyHere(bytes);
    };
    RunResume resume = co_await takeOverResume(run, m_stop, m_report.log(), alreadyHere);
    // A stopped take-over returns an empty RunResume, not a failure, so the stop is asked for
    // before the downloads would take every piece as missing.
    if (m_context.stopped())
        co_return runStopped();
    PieceDownloads downloads(m_context, resume);
    const RunStep<DownloadedTracks> tracks = co_await downloads.fetch(stream, *list);
    if (!tracks.ok())
        co_return tracks.failure();
    std::optional<JoinedSubtitles> subtitles;
    if (const auto &source = stream.playlist.subtitles;
        source && !source->media.segments.isEmpty()) {
        const QStringList taken = tracks->picture.savePaths + tracks->sound.savePaths;
        // The pieces an earlier run merged are at the head of its merge's file.
        const std::optional<RecordedMerge> &merged = resume.found.merge;
        // Without a merge these are at most the first two pieces, such as an initialisation
        // section and a segment; a shorter list gives what it has.
        const QStringList pictureHead =
            merged ? QStringList{merged->partPath} : tracks->picture.savePaths.mid(0, 2);
        SubtitlesFetch fetch(m_context, m_joins);
        subtitles = co_await fetch.fetch(*source, stream.name, taken, pictureHead);
        if (m_context.stopped())
            co_return runStopped();
    }
    OutputAssembly assembly(m_context, m_joins, resume);
    // The format is passed as a function, so its answer may differ from stream.mp3, which named
    // the record; the take-over's query lists the temporary files of both formats.
    co_return co_await assembly.write(stream.name, *tracks, subtitles, m_choices.mp3Chosen);
}

#include "run/download_run.h"

#include "files/no_follow_file.h"
#include "files/work_folder_lock.h"
#include "hls/language_choice.h"
#include "hls/playlist.h"
#include "http/http_client.h"
#include "log_lines/log_lines.h"
#include "paste/pasted_request.h"
#include "run/piece_downloads.h"
#include "run/playlist_choice.h"
#include "run/run_clock.h"
#include "run/run_page.h"
#include "run/run_resume.h"
#include "text/shown_text.h"
#include "url/url_preparation.h"

#include <QThreadPool>

namespace {

// The page of a run whose page has gone: it is told nothing, and the format stays as chosen.
class NoPage final : public RunPage {
public:
    NoPage(bool mp3, Quality quality) : m_mp3(mp3), m_quality(quality) {}
    bool mp3Chosen() const override { return m_mp3; }
    Quality qualityChosen() const override { return m_quality; }
    void runStarted() override {}
    void addLog(const QString &) override {}
    void playlistFailed() override {}
    void segmentsDownloaded(qsizetype, qsizetype) override {}
    void filesMerged(qsizetype, qsizetype) override {}

private:
    const bool m_mp3;
    const Quality m_quality;
};

// The language of the desktop's messages, as POSIX looks for it.
QString environmentLocale() {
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

} // namespace

DownloadRun::DownloadRun(RunPage &page, const RunSettings &settings)
    : DownloadRun(page, settings, clientFor(settings)) {}

DownloadRun::DownloadRun(RunPage &page, const RunSettings &settings,
                         std::unique_ptr<HttpClient> client)
    : m_page(&page), m_settings(settings), m_workers(std::make_unique<QThreadPool>()),
      m_clock(settings.clock ? *settings.clock : RunClock::system()), m_client(std::move(client)) {
    m_client->setTimeLimit(settings.networkTimeLimit);
    if (!settings.extraTrustedPem.isEmpty())
        m_client->trustCertificates(settings.extraTrustedPem);
}

DownloadRun::~DownloadRun() {
    abandon();
}

void DownloadRun::abandon() {
    m_stop.pull();
    m_abandoned.pull();
    m_workers->waitForDone();
    if (!m_joiningInto.isEmpty())
        removeFile(m_joiningInto);
}

void DownloadRun::leavePage() {
    m_noPage = std::make_unique<NoPage>(m_page->mp3Chosen(), m_page->qualityChosen());
    m_page = m_noPage.get();
}

void DownloadRun::log(const QString &line) {
    m_page->addLog(line);
}

RunOutcome DownloadRun::endedBy(const RunFailure &failure) {
    log(failure.line);
    if (!m_pastedRequest && (failure.status == 401 || failure.status == 403))
        log(LogLines::browserRequestHint());
    return failure.outcome();
}

namespace {

// "accept-language" as "Accept-Language": browsers copy HTTP/2's lower-case names.
QString displayName(const QByteArray &name) {
    QString text = QString::fromLatin1(name).toLower();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 0 || text[i - 1] == u'-')
            text[i] = text[i].toUpper();
    }
    return text;
}

} // namespace

// A request pasted in place of the URL: its headers go with every request of the run, and its
// URL is the one fetched. A bare URL passes as it stands. The URL's text is prepared here, once,
// whether it can be requested or not: a refusal is the fetch's to report.
RunStep<DownloadRun::TypedUrl> DownloadRun::takePastedRequest(const QString &text) {
    const PastedRequest request = readPastedRequest(text);
    if (!request.ok()) // the option's name is pasted
        return RunFailure{RunOutcome::Failure::Request, shown(request.refusal, 400)};
    TypedUrl typed{request.url, prepareUrl(request.url)};
    m_pastedRequest = request.pasted;
    if (!request.pasted)
        return typed;
    RequestHeaders headers;
    headers.credentialOrigin = typed.url.url;
    QStringList names;
    for (const PastedRequest::Header &header : request.headers) {
        (isCredentialHeader(header.first) ? headers.credentials : headers.everywhere)
            .append(header);
        const QString name = displayName(header.first);
        if (!names.contains(name))
            names.append(name);
    }
    m_client->setRequestHeaders(std::move(headers));
    log(LogLines::pastedHeaders(names));
    return typed;
}

QCoro::Task<RunOutcome> DownloadRun::run(QString urlText) {
    // Other programs, and this one in another window, may use the same temp/.
    WorkFolderLock lock;
    if (const QString refusal = lock.take(); !refusal.isEmpty())
        co_return endedBy({RunOutcome::Failure::FolderInUse, refusal});
    m_page->runStarted();
    const RunStep<RunOutcome> done = co_await downloadAndMerge(urlText);
    co_return done.ok() ? *done : endedBy(done.failure());
}

QCoro::Task<RunStep<RunOutcome>> DownloadRun::downloadAndMerge(const QString &text) {
    log(LogLines::downloading());
    const RunStep<TypedUrl> typed = takePastedRequest(text);
    if (!typed.ok()) {
        m_page->playlistFailed();
        co_return typed.failure();
    }
    const PreparedUrl &url = typed->url;
    // Name and base come from the text that was fetched, not from the field as it is now.
    const FetchResult playlist = co_await m_client->fetchText(url, m_stop);
    if (stopped())
        co_return runStopped();
    if (!playlist.usable()) {
        m_page->playlistFailed();
        co_return playlistFetchFailure(
            playlist, RunOutcome::Failure::PlaylistFetch,
            LogLines::downloadFailed(playlist.status, playlist.message));
    }

    const QString name = playlistName(typed->text);
    log(LogLines::getFile(name));
    log(LogLines::analyseFile());
    // The format and the quality decide what a master playlist yields; they are read now, as the
    // playlist is.
    const bool mp3 = m_page->mp3Chosen();
    const PlaylistWishes wishes{
        mp3, m_page->qualityChosen(),
        primaryLanguage(m_settings.desktopLocale.value_or(environmentLocale()))};
    RunStep<RunPlaylist> media =
        co_await choosePlaylist(*m_client, playlist, url.url, wishes, m_stop, m_log);
    if (!media.ok())
        co_return media.failure();
    // A live stream is recorded as it goes; so is a complete picture beside a live sound, which
    // a download of what is listed now would cut short.
    if (!media->media.complete || (media->audio && !media->audio->media.complete)) {
        if (media->subtitles)
            log(LogLines::subtitlesLeftOut(
                QStringLiteral("a live stream's subtitles are not recorded.")));
        RunPlaylist live = std::move(*media);
        co_return co_await recordLive(std::move(live), name);
    }
    if (media->subtitles && !media->subtitles->media.complete) {
        log(LogLines::subtitlesLeftOut(
            QStringLiteral("their playlist is live, and a live stream's subtitles are not "
                           "recorded.")));
        media->subtitles.reset();
    }
    const qsizetype listed = media->media.segments.size();
    if (listed == 0)
        co_return RunFailure{RunOutcome::Failure::NoSegments, LogLines::noSegments()};
    const LeftOutGaps gaps = takeOutGaps(media->media);
    const qsizetype count = media->media.segments.size();
    if (count == 0)
        co_return RunFailure{RunOutcome::Failure::NoSegments, LogLines::onlyGaps(listed)};
    if (gaps.count > 0)
        log(LogLines::gapsLeftOut(gaps.count, gaps.seconds));
    // The sound's gaps are silence in its track; the picture's line speaks for both.
    if (media->audio)
        takeOutGaps(media->audio->media);
    if (media->subtitles)
        takeOutGaps(media->subtitles->media);
    const qsizetype audioCount = media->audio ? media->audio->media.segments.size() : 0;
    if (media->audio && audioCount == 0)
        log(LogLines::soundNotAdded(
            QStringLiteral("its playlist lists no segment to download")));
    log(LogLines::downloadFiles());

    const QList<Piece> picturePieces = piecesOf(media->media);
    const QList<Piece> soundPieces =
        audioCount > 0 ? piecesOf(media->audio->media) : QList<Piece>();
    RunResume resume = co_await takeOver(*media, name, mp3, picturePieces, soundPieces);
    if (stopped())
        co_return runStopped();

    // Named, not temporaries: GCC 12 can end a temporary in a co_await expression too early.
    const DownloadShare picture{0, 0, count + audioCount};
    const RunStep<DownloadedPieces> pieces =
        co_await downloadSegments(*media, picturePieces, name, picture, resume);
    if (!pieces.ok())
        co_return pieces.failure();
    DownloadedPieces audioPieces;
    if (audioCount > 0) {
        const DownloadShare sound{picturePieces.size(), count, count + audioCount, true,
                                  pieces->savePaths};
        RunStep<DownloadedPieces> downloaded =
            co_await downloadSegments(*media->audio, soundPieces, name, sound, resume);
        if (!downloaded.ok())
            co_return downloaded.failure();
        audioPieces = std::move(*downloaded);
    }
    std::optional<JoinedSubtitles> subtitles;
    if (media->subtitles && !media->subtitles->media.segments.isEmpty()) {
        const QStringList taken = pieces->savePaths + audioPieces.savePaths;
        // The pieces an earlier run merged are at the head of its merge's file.
        const std::optional<RecordedMerge> &merged = resume.found.merge;
        const QStringList pictureHead =
            merged ? QStringList{merged->partPath} : pieces->savePaths.mid(0, 2);
        subtitles = co_await downloadSubtitles(*media->subtitles, name, taken, pictureHead);
        if (stopped())
            co_return runStopped();
    }
    co_return co_await mergeSegments(*pieces, name, audioPieces, resume, subtitles);
}

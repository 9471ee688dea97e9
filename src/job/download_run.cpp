#include "job/download_run.h"

#include "job/pasted_request.h"
#include "job/playlist.h"
#include "job/playlist_choice.h"
#include "job/run_clock.h"
#include "job/run_messages.h"
#include "job/run_page.h"
#include "job/work_folder_lock.h"
#include "net/http_client.h"
#include "net/url_preparation.h"

DownloadRun::DownloadRun(RunPage &page, const RunSettings &settings)
    : DownloadRun(page, settings, std::make_unique<HttpClient>()) {}

DownloadRun::DownloadRun(RunPage &page, const RunSettings &settings,
                         std::unique_ptr<HttpClient> client)
    : m_page(page), m_settings(settings),
      m_clock(settings.clock ? *settings.clock : RunClock::system()), m_client(std::move(client)) {
    m_client->setTimeLimit(settings.networkTimeLimit);
    if (!settings.extraTrustedPem.isEmpty())
        m_client->trustCertificates(settings.extraTrustedPem);
}

DownloadRun::~DownloadRun() = default;

void DownloadRun::log(const QString &line) {
    m_page.addLog(line);
}

void DownloadRun::reportFailure(const RunFailure &failure) {
    m_failure = failure;
    log(failure.line);
    if (!m_pastedRequest && (failure.status == 401 || failure.status == 403))
        log(RunMessages::browserRequestHint());
}

RunOutcome DownloadRun::endedBy(RunOutcome::Failure failure) const {
    return {failure, m_failure.line, {}, 0, m_failure.cause};
}

void DownloadRun::stop() {
    m_stop.pull();
    m_client->cancel();
}

RunOutcome DownloadRun::cancelled() {
    reportFailure({RunMessages::downloadStopped(), TransferFailure::cancelled()});
    return endedBy(RunOutcome::Failure::Cancelled);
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
// whether it can be requested or not: a refusal is the fetch's to report. False after the line
// of a refusal of the pasted request.
bool DownloadRun::takePastedRequest(const QString &text, QString &urlText, PreparedUrl &url) {
    const PastedRequest request = readPastedRequest(text);
    if (!request.ok()) {
        reportFailure({RunMessages::shown(request.refusal, 400)}); // the option's name is pasted
        return false;
    }
    urlText = request.url;
    url = prepareUrl(urlText);
    m_pastedRequest = request.pasted;
    if (!request.pasted)
        return true;
    RequestHeaders headers;
    headers.credentialOrigin = url.url;
    QStringList names;
    for (const PastedRequest::Header &header : request.headers) {
        (isCredentialHeader(header.first) ? headers.credentials : headers.everywhere)
            .append(header);
        const QString name = displayName(header.first);
        if (!names.contains(name))
            names.append(name);
    }
    m_client->setRequestHeaders(std::move(headers));
    log(RunMessages::pastedHeaders(names));
    return true;
}

QCoro::Task<RunOutcome> DownloadRun::run(QString urlText) {
    // Other programs, and this one in another window, may use the same temp/.
    WorkFolderLock lock;
    if (const QString refusal = lock.take(); !refusal.isEmpty()) {
        reportFailure({refusal});
        co_return endedBy(RunOutcome::Failure::FolderInUse);
    }
    m_page.runStarted();
    co_return co_await downloadAndMerge(urlText);
}

QCoro::Task<RunOutcome> DownloadRun::downloadAndMerge(const QString &text) {
    log(RunMessages::downloading());
    QString urlText;
    PreparedUrl url;
    if (!takePastedRequest(text, urlText, url)) {
        m_page.playlistFailed();
        co_return endedBy(RunOutcome::Failure::Request);
    }
    // Name and base come from the text that was fetched, not from the field as it is now.
    const FetchResult playlist = co_await m_client->fetchText(url);
    if (stopped())
        co_return cancelled();
    if (playlist.status != 200) {
        reportFailure({RunMessages::downloadFailed(playlist.status, playlist.message),
                       playlist.transferFailure, playlist.status});
        m_page.playlistFailed();
        co_return endedBy(RunOutcome::Failure::PlaylistFetch);
    }

    const QString name = playlistName(urlText);
    log(RunMessages::getFile(name));
    log(RunMessages::analyseFile());
    // The format decides what a master playlist yields; it is read now, as the playlist is.
    std::optional<RunPlaylist> media = co_await choosePlaylist(
        *m_client, playlist, url.url, m_page.mp3Chosen(), m_log, m_reportFailure);
    if (stopped())
        co_return cancelled();
    if (!media)
        co_return endedBy(RunOutcome::Failure::Playlist);
    const qsizetype listed = media->media.segments.size();
    if (listed == 0) {
        reportFailure({RunMessages::noSegments()});
        co_return endedBy(RunOutcome::Failure::NoSegments);
    }
    const LeftOutGaps gaps = takeOutGaps(media->media);
    const qsizetype count = media->media.segments.size();
    if (count == 0) {
        reportFailure({RunMessages::onlyGaps(listed)});
        co_return endedBy(RunOutcome::Failure::NoSegments);
    }
    if (!media->media.complete)
        log(RunMessages::livePlaylist(count));
    if (gaps.count > 0)
        log(RunMessages::gapsLeftOut(gaps.count, gaps.seconds));
    // The sound's gaps are silence in its track; the picture's line speaks for both.
    if (media->audio)
        takeOutGaps(media->audio->media);
    const qsizetype audioCount = media->audio ? media->audio->media.segments.size() : 0;
    if (media->audio && audioCount == 0)
        log(RunMessages::soundNotAdded(
            QStringLiteral("its playlist lists no segment to download")));
    log(RunMessages::downloadFiles());

    // Named, not temporaries: GCC 12 can end a temporary in a co_await expression too early.
    const DownloadShare picture{0, count + audioCount};
    const std::optional<DownloadedPieces> pieces = co_await downloadSegments(*media, name, picture);
    if (stopped())
        co_return cancelled();
    if (!pieces)
        co_return endedBy(RunOutcome::Failure::Download);
    if (audioCount == 0) {
        const DownloadedPieces noSound;
        co_return co_await mergeSegments(*pieces, name, noSound);
    }
    const DownloadShare sound{count, count + audioCount, true, pieces->savePaths};
    const std::optional<DownloadedPieces> audioPieces =
        co_await downloadSegments(*media->audio, name, sound);
    if (stopped())
        co_return cancelled();
    if (!audioPieces)
        co_return endedBy(RunOutcome::Failure::Download);
    co_return co_await mergeSegments(*pieces, name, *audioPieces);
}

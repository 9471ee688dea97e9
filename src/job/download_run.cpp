#include "job/download_run.h"

#include "job/playlist.h"
#include "job/playlist_choice.h"
#include "job/run_clock.h"
#include "job/run_messages.h"
#include "job/run_page.h"
#include "job/work_folder_lock.h"
#include "net/http_client.h"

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
    m_lastLine = line;
    m_page.addLog(line);
}

RunOutcome DownloadRun::endedBy(RunOutcome::Failure failure) const {
    return {failure, m_lastLine};
}

QCoro::Task<RunOutcome> DownloadRun::run(QString urlText) {
    // Other programs, and this one in another window, may use the same temp/.
    WorkFolderLock lock;
    if (const QString refusal = lock.take(); !refusal.isEmpty()) {
        log(refusal);
        co_return endedBy(RunOutcome::Failure::FolderInUse);
    }
    m_page.runStarted();
    co_return co_await downloadAndMerge(urlText);
}

QCoro::Task<RunOutcome> DownloadRun::downloadAndMerge(const QString &urlText) {
    log(RunMessages::downloading());
    // Name and base come from the text that was fetched, not from the field as it is now.
    const FetchResult playlist = co_await m_client->fetchText(urlText);
    if (playlist.status != 200) {
        log(RunMessages::downloadFailed(playlist.status, playlist.message));
        m_page.playlistFailed();
        co_return endedBy(RunOutcome::Failure::PlaylistFetch);
    }

    const QString name = playlistName(urlText);
    log(RunMessages::getFile(name));
    log(RunMessages::analyseFile());
    // The format decides what a master playlist yields; it is read now, as the playlist is.
    std::optional<RunPlaylist> media =
        co_await choosePlaylist(*m_client, playlist, urlText, m_page.mp3Chosen(), m_log);
    if (!media)
        co_return endedBy(RunOutcome::Failure::Playlist);
    const qsizetype listed = media->media.segments.size();
    if (listed == 0) {
        log(RunMessages::noSegments());
        co_return endedBy(RunOutcome::Failure::NoSegments);
    }
    const LeftOutGaps gaps = takeOutGaps(media->media);
    const qsizetype count = media->media.segments.size();
    if (count == 0) {
        log(RunMessages::onlyGaps(listed));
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
    const std::optional<QStringList> savePaths = co_await downloadSegments(*media, name, picture);
    if (!savePaths)
        co_return endedBy(RunOutcome::Failure::Download);
    if (audioCount == 0) {
        const QStringList noSound;
        co_return co_await mergeSegments(*savePaths, name, noSound);
    }
    const DownloadShare sound{count, count + audioCount, true, *savePaths};
    const std::optional<QStringList> audioPaths =
        co_await downloadSegments(*media->audio, name, sound);
    if (!audioPaths)
        co_return endedBy(RunOutcome::Failure::Download);
    co_return co_await mergeSegments(*savePaths, name, *audioPaths);
}

#include "job/playlist.h"
#include "job/playlist_choice.h"
#include "job/run_messages.h"
#include "job/url_secrets.h"
#include "job/work_folder_lock.h"
#include "net/http_client.h"
#include "net/url_preparation.h"
#include "page/my_home_page_state.h"

#include <QScopeGuard>

QCoro::Task<> MyHomePageState::onDownload() {
    // One run at a time: both would write this page and the same temp/.
    if (m_running) {
        addLog(RunMessages::alreadyRunning());
        co_return;
    }
    m_running = true;
    const auto runEnded = qScopeGuard([this] { m_running = false; });
    WorkFolderLock lock;
    if (const QString refusal = lock.take(); !refusal.isEmpty()) {
        addLog(refusal);
        co_return;
    }

    HttpClient client;
    client.setTimeLimit(m_networkTimeLimit);
    if (!m_extraTrustedPem.isEmpty())
        client.trustCertificates(m_extraTrustedPem);
    resetForRun();
    addLog(RunMessages::downloading());

    // Name and base come from the text that was fetched, not from the field as it is now.
    const QString urlText = urlField.text;
    const FetchResult playlist = co_await client.fetchText(urlText);
    if (playlist.status != 200) {
        // A failure can quote the URL, whose query may hold a token.
        const QString message = withoutQuery(playlist.message, prepareUrl(urlText).url);
        addLog(RunMessages::downloadFailed(playlist.status, message));
        showProgress = false;
        co_return;
    }

    const QString name = playlistName(urlText);
    addLog(RunMessages::getFile(name));
    addLog(RunMessages::analyseFile());
    const std::function<void(const QString &)> log = [this](const QString &line) { addLog(line); };
    // The format decides what a master playlist yields; it is read now, as the playlist is.
    const std::optional<RunPlaylist> media =
        co_await choosePlaylist(client, playlist, urlText, mp3Selected, log);
    if (!media)
        co_return;
    const qsizetype count = media->media.segments.size();
    if (count == 0) {
        addLog(RunMessages::noSegments());
        co_return;
    }
    if (!media->media.complete)
        addLog(RunMessages::livePlaylist(count));
    addLog(RunMessages::downloadFiles());

    const std::optional<QStringList> savePaths = co_await downloadSegments(client, *media, name);
    if (savePaths)
        co_await mergeSegments(*savePaths, name);
}

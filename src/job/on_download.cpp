#include "job/playlist.h"
#include "job/run_messages.h"
#include "net/http_client.h"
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

    HttpClient client;
    client.setTimeLimit(m_networkTimeLimit);
    resetForRun();
    addLog(RunMessages::downloading());

    // Name and base come from the text that was fetched, not from the field as it is now.
    const QString urlText = urlField.text;
    const FetchResult playlist = co_await client.fetchText(urlText);
    if (playlist.status != 200) {
        addLog(RunMessages::downloadFailed(playlist.status, playlist.message));
        showProgress = false;
        co_return;
    }

    const QString name = playlistName(urlText);
    addLog(RunMessages::getFile(name));
    addLog(RunMessages::analyseFile());
    const QStringList entries = segmentLines(playlist.bodyText());
    if (entries.isEmpty()) {
        addLog(RunMessages::noSegments());
        co_return;
    }
    addLog(RunMessages::downloadFiles());

    // RFC 3986 §5.1.3: after redirects, the URL the playlist came from is the base.
    const std::optional<QStringList> savePaths =
        co_await downloadSegments(client, playlist.finalUrl, entries, name);
    if (savePaths)
        co_await mergeSegments(*savePaths, name);
}

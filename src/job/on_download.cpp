#include "job/playlist.h"
#include "job/run_messages.h"
#include "job/segment.h"
#include "job/segment_paths.h"
#include "net/http_client.h"
#include "page/my_home_page_state.h"

#include <QScopeGuard>

namespace {

// The output and its temporary file, for either format: the choice is read only at the merge.
QSet<QString> outputPaths(const QString &playlistName) {
    QSet<QString> paths;
    for (const bool mp3 : {true, false}) {
        const QString path = outputPath(playlistName, mp3);
        paths << path << path + QStringLiteral(".part");
    }
    return paths;
}

} // namespace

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
    const QList<Segment> segments = planSegments(playlist.finalUrl, entries, outputPaths(name));
    if (!co_await downloadSegments(client, segments))
        co_return;
    co_await mergeSegments(segments, name);
}

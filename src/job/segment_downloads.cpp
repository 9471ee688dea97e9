#include "job/run_messages.h"
#include "job/segment_paths.h"
#include "net/download_to_file.h"
#include "page/my_home_page_state.h"

#include <QCoroTimer>

namespace {

// A query can hold an access token: keep it out of the log.
QString withoutQuery(QString reason, const QUrl &url) {
    if (url.hasQuery()) {
        reason.replace(url.query(QUrl::FullyEncoded), QStringLiteral("…"));
        reason.replace(url.query(QUrl::FullyDecoded), QStringLiteral("…"));
    }
    return reason;
}

} // namespace

// Each entry's URL and save path are worked out just before its download, so a long playlist
// does not hold the page still before the first request.
QCoro::Task<std::optional<QStringList>>
MyHomePageState::downloadSegments(HttpClient &client, const QUrl &playlistUrl,
                                  const QStringList &entries, const QString &playlistName) {
    SavePathAllocator allocator(outputPaths(playlistName));
    QStringList savePaths;
    savePaths.reserve(entries.size());
    const qsizetype count = entries.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QUrl url = segmentUrl(playlistUrl, entries[i]);
        const QString savePath = allocator.next(entries[i]);
        const QString name = localName(entries[i]);
        DownloadResult result;
        // A passing fault costs a few seconds, not the whole download; a segment is never skipped.
        for (int retry = 1;; ++retry) {
            if (!url.isValid()) {
                result = DownloadResult{QStringLiteral("Invalid URL: %1").arg(url.errorString())};
                break;
            }
            result = co_await downloadToFile(client, url.toString(QUrl::FullyEncoded), savePath);
            if (result.ok() || !result.transient || retry > m_retryPolicy.retries)
                break;
            const int wait = m_retryPolicy.waitSeconds(retry, result.header("retry-after"));
            addLog(RunMessages::segmentRetry(i + 1, count, name, withoutQuery(result.error, url),
                                             wait, retry, m_retryPolicy.retries));
            co_await QCoro::sleepFor(m_retryPolicy.duration(wait));
        }
        if (!result.ok()) {
            addLog(RunMessages::segmentFailed(i + 1, count, name, withoutQuery(result.error, url)));
            co_return std::nullopt;
        }
        savePaths.append(savePath);
        update([&] {
            ++doneCount;
            progress = double(doneCount) / double(count);
        });
    }
    co_return savePaths;
}

#include "job/run_messages.h"
#include "job/segment.h"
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

QCoro::Task<bool> MyHomePageState::downloadSegments(HttpClient &client,
                                                    const QList<Segment> &segments) {
    const qsizetype count = segments.size();
    for (qsizetype i = 0; i < count; ++i) {
        const Segment &segment = segments[i];
        const QString name = localName(segment.entry);
        DownloadResult result;
        // A passing fault costs a few seconds, not the whole download; a segment is never skipped.
        for (int retry = 1;; ++retry) {
            result = co_await downloadToFile(client, segment.url.toString(QUrl::FullyEncoded),
                                             segment.savePath);
            if (result.ok() || !result.transient || retry > m_retryPolicy.retries)
                break;
            const int wait = m_retryPolicy.waitSeconds(retry, result.header("retry-after"));
            addLog(RunMessages::segmentRetry(i + 1, count, name,
                                             withoutQuery(result.error, segment.url), wait, retry,
                                             m_retryPolicy.retries));
            co_await QCoro::sleepFor(m_retryPolicy.duration(wait));
        }
        if (!result.ok()) {
            addLog(RunMessages::segmentFailed(i + 1, count, name,
                                              withoutQuery(result.error, segment.url)));
            co_return false;
        }
        update([&] {
            ++doneCount;
            progress = double(doneCount) / double(count);
        });
    }
    co_return true;
}

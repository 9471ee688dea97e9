#include "job/run_messages.h"
#include "job/segment.h"
#include "job/segment_paths.h"
#include "net/download_to_file.h"
#include "page/my_home_page_state.h"

namespace {

// A query can hold an access token: keep it out of the log.
QString withoutQuery(QString reason, const QUrl &url)
{
    if (url.hasQuery()) {
        reason.replace(url.query(QUrl::FullyEncoded), QStringLiteral("…"));
        reason.replace(url.query(QUrl::FullyDecoded), QStringLiteral("…"));
    }
    return reason;
}

} // namespace

QCoro::Task<bool> MyHomePageState::downloadSegments(HttpClient &client,
                                                    const QList<Segment> &segments)
{
    const qsizetype count = segments.size();
    for (qsizetype i = 0; i < count; ++i) {
        const Segment &segment = segments[i];
        const DownloadResult result = co_await downloadToFile(
            client, segment.url.toString(QUrl::FullyEncoded), segment.savePath);
        if (!result.ok()) {
            addLog(RunMessages::segmentFailed(i + 1, count, localName(segment.entry),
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

#include "net/download_to_file.h"

#include "net/body_sink.h"
#include "net/http_client.h"
#include "net/redirecting_get.h"
#include "net/url_preparation.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>

#include <variant>

namespace {

int statusOf(const QNetworkReply &reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString statusFailure(const QNetworkReply &reply) {
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("HTTP %1 %2").arg(statusOf(reply)).arg(reason).trimmed();
}

// Failures of the connection or the transfer, which may well pass; not a TLS or URL failure.
bool isTransientNetworkError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // our time limit
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// Statuses that say "not now" rather than "no".
bool isTransientStatus(int status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

DownloadResult responseOf(const QNetworkReply &reply, const QList<QUrl> &redirects) {
    DownloadResult result;
    result.status = statusOf(reply);
    result.statusMessage = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto &[name, value] : reply.rawHeaderPairs())
        result.headers.append({name.trimmed().toLower(), value});
    result.redirects = redirects;
    return result;
}

// RFC 9110 §14.4: "bytes <first>-<last>/<length or *>"; the first and last byte sent.
std::optional<std::pair<qint64, qint64>> contentRange(const QByteArray &value) {
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    if (dash < 0 || slash < dash)
        return std::nullopt;
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = text.mid(6, dash - 6).trimmed().toLongLong(&firstOk);
    const qint64 last = text.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&lastOk);
    if (!firstOk || !lastOk || first < 0 || last < first)
        return std::nullopt;
    return std::pair{first, last};
}

QString rangeText(const ByteRange &range) {
    return QStringLiteral("%1-%2").arg(range.offset).arg(range.last());
}

// Asks for the range, in the bytes as stored: a content coding would change what the offsets
// count.
RequestHeaders rangeHeaders(const std::optional<ByteRange> &range) {
    if (!range)
        return {};
    return {{"Range", "bytes=" + rangeText(*range).toLatin1()}, {"Accept-Encoding", "identity"}};
}

// What of the body is ours: all of it, the whole answer to a Range request, or the range cut
// out of a whole resource. An error text when the answer cannot serve the range.
std::variant<std::optional<RangeWindow>, QString> windowFor(const QNetworkReply &reply,
                                                            const std::optional<ByteRange> &range) {
    if (!range)
        return std::optional<RangeWindow>();
    if (statusOf(reply) != 206) // the Range header was ignored: the whole resource comes
        return std::optional<RangeWindow>(RangeWindow(range->offset, range->length));
    const auto served = contentRange(reply.rawHeader("Content-Range"));
    if (!served || served->first != range->offset)
        return QStringLiteral("Asked for bytes %1, the server sent \"%2\"")
            .arg(rangeText(*range), QString::fromLatin1(reply.rawHeader("Content-Range")));
    return std::optional<RangeWindow>(RangeWindow(0, range->length));
}

// A whole body, or a partial answer, that ended before the range did.
QString shortRange(const BodySink &sink, const ByteRange &range, bool partialAnswer) {
    if (partialAnswer)
        return QStringLiteral("Asked for bytes %1, the server sent %2 of them")
            .arg(rangeText(range))
            .arg(sink.window()->taken());
    return QStringLiteral("Asked for bytes %1 of a resource that holds %2 bytes")
        .arg(rangeText(range))
        .arg(sink.received());
}

QCoro::Task<DownloadResult> transfer(HttpClient &client, const QString &url,
                                     const TransferOptions &options, BodyTarget &target) {
    const PreparedUrl prepared = prepareUrl(url);
    if (!prepared.ok())
        co_return DownloadResult{prepared.error};

    const SegmentManager manager = client.makeSegmentManager();
    // Named rather than a temporary in the co_await expression, which GCC 12 can end too early.
    const RequestHeaders headers = rangeHeaders(options.range);
    OpenedReply opened =
        co_await getFollowingRedirects(*manager, client, prepared.url, kBodyChunkBytes, headers);
    QNetworkReply &reply = *opened.reply;
    // Until a successful head has come, nothing at the target is touched.
    if (!opened.failure.isEmpty())
        co_return DownloadResult{opened.failure};
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return DownloadResult{opened.failureWithoutResponse(),
                                 isTransientNetworkError(reply.error())};
    if (statusOf(reply) < 200 || statusOf(reply) > 299) {
        DownloadResult failed = responseOf(reply, opened.redirects);
        failed.error = statusFailure(reply);
        failed.transient = isTransientStatus(failed.status);
        reply.abort(); // an error status's body is of no use
        co_return failed;
    }
    auto window = windowFor(reply, options.range);
    if (const QString *refusal = std::get_if<QString>(&window)) {
        reply.abort();
        co_return DownloadResult{*refusal};
    }

    BodySink sink(&reply, target, std::get<std::optional<RangeWindow>>(window),
                  options.makeTransform ? options.makeTransform() : nullptr);
    if (!sink.start())
        co_return DownloadResult{sink.error()};
    if (!reply.isFinished())
        co_await qCoro(&reply).waitForFinished();
    if (!sink.error().isEmpty())
        co_return DownloadResult{sink.error()}; // a failed write leaves what was written
    if (!sink.stoppedEarly()) {
        QString failure = opened.failureWithoutResponse();
        if (failure.isEmpty())
            failure = truncation(reply, sink.received());
        if (!failure.isEmpty()) {
            sink.discard();
            co_return DownloadResult{failure, true}; // a body that broke off: try it again whole
        }
    }
    if (sink.window() && !sink.window()->full()) {
        sink.discard();
        co_return DownloadResult{shortRange(sink, *options.range, statusOf(reply) == 206)};
    }
    if (!sink.finish())
        co_return DownloadResult{sink.error()};
    co_return responseOf(reply, opened.redirects);
}

} // namespace

QByteArray DownloadResult::header(const QByteArray &lowerCaseName) const {
    for (const auto &[name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

QCoro::Task<DownloadResult> downloadToFile(HttpClient &client, const QString &url,
                                           const QString &savePath,
                                           const TransferOptions &options) {
    FileTarget file(savePath);
    co_return co_await transfer(client, url, options, file);
}

QCoro::Task<DownloadResult> downloadToMemory(HttpClient &client, const QString &url,
                                             qint64 maxBytes) {
    MemoryTarget memory(maxBytes);
    const TransferOptions whole;
    DownloadResult result = co_await transfer(client, url, whole, memory);
    result.body = memory.bytes();
    co_return result;
}

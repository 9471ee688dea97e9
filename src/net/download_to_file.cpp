#include "net/download_to_file.h"

#include "net/http_client.h"
#include "net/redirecting_get.h"
#include "net/url_preparation.h"
#include "net/write_all.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

namespace {

// How much of a body Qt may hold before we have written it: one chunk at a time.
constexpr qint64 kChunkBytes = 1 << 20;

int statusOf(const QNetworkReply &reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString statusFailure(const QNetworkReply &reply) {
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("HTTP %1 %2").arg(statusOf(reply)).arg(reason).trimmed();
}

// Writes a successful reply's body to the save path chunk by chunk as it arrives.
class BodySink : public QObject {
public:
    BodySink(QNetworkReply *reply, QString savePath)
        : m_reply(reply), m_file(std::move(savePath)) {}

    const QString &error() const { return m_error; }
    qint64 written() const { return m_written; }

    // Makes missing folders and the file, then writes whatever has arrived and keeps writing.
    bool start() {
        const QString folder = QFileInfo(m_file.fileName()).path();
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("Cannot create the folder %1").arg(folder));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("Cannot open %1 for writing: %2")
                            .arg(m_file.fileName(), m_file.errorString()));
        connect(m_reply, &QNetworkReply::readyRead, this, &BodySink::drain);
        drain();
        return m_error.isEmpty();
    }

    // The body has ended normally: write what is left and close.
    bool finish() {
        drain();
        if (!m_error.isEmpty())
            return false;
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            return fail(writeFailure());
        return true;
    }

    // A body that broke off leaves no partial file behind, whatever stood there before.
    void discard() {
        m_file.close();
        m_file.remove();
    }

private:
    void drain() {
        while (m_error.isEmpty() && m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(kChunkBytes);
            if (!writeAll(m_file, chunk.constData(), chunk.size()))
                fail(writeFailure());
            m_written += chunk.size();
        }
    }

    QString writeFailure() const {
        return QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
    }

    bool fail(const QString &error) {
        m_error = error;
        m_reply->abort(); // stop receiving: the body is of no use now
        return false;
    }

    QNetworkReply *m_reply;
    QFile m_file;
    QString m_error;
    qint64 m_written = 0;
};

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

} // namespace

QByteArray DownloadResult::header(const QByteArray &lowerCaseName) const {
    for (const auto &[name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

QCoro::Task<DownloadResult> downloadToFile(HttpClient &client, const QString &url,
                                           const QString &savePath) {
    const PreparedUrl prepared = prepareUrl(url);
    if (!prepared.ok())
        co_return DownloadResult{prepared.error};

    const SegmentManager manager = client.makeSegmentManager();
    OpenedReply opened =
        co_await getFollowingRedirects(*manager, client, prepared.url, kChunkBytes);
    QNetworkReply &reply = *opened.reply;
    // Until a successful head has come, nothing at the save path is touched.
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

    BodySink sink(&reply, savePath);
    if (!sink.start())
        co_return DownloadResult{sink.error()};
    if (!reply.isFinished())
        co_await qCoro(&reply).waitForFinished();
    if (!sink.error().isEmpty())
        co_return DownloadResult{sink.error()}; // a failed write leaves what was written
    QString failure = opened.failureWithoutResponse();
    if (failure.isEmpty())
        failure = truncation(reply, sink.written());
    if (!failure.isEmpty()) {
        sink.discard();
        co_return DownloadResult{failure, true}; // a body that broke off: try it again whole
    }
    if (!sink.finish())
        co_return DownloadResult{sink.error()};
    co_return responseOf(reply, opened.redirects);
}

#include "net/reply_watch.h"

#include <QNetworkReply>

ReplyWatch::ReplyWatch(QNetworkReply *reply, std::chrono::milliseconds timeLimit)
    : m_reply(reply), m_limit(timeLimit) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(m_limit);
    connect(&m_timer, &QTimer::timeout, this, &ReplyWatch::onTimeLimit);
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        m_requestSent = true;
        m_timer.start();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_timer.start();
        if (!m_headSeen && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            m_headSeen = true;
            emit headOrEnd();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyWatch::onBytesReceived);
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_timer.stop();
        if (!m_headSeen) {
            m_headSeen = true;
            emit headOrEnd();
        }
    });
    m_timer.start();
}

void ReplyWatch::onBytesReceived(qint64 received) {
    m_lastReceived = received;
    // A trickle of a few bytes now and then is no progress: the time limit starts again only
    // once a useful amount has come.
    if (received - m_receivedAtWindowStart < kMinBytesPerWindow)
        return;
    m_receivedAtWindowStart = received;
    m_timer.start();
}

void ReplyWatch::onTimeLimit() {
    const QString seconds = QString::number(m_limit.count() / 1000.0);
    if (!m_requestSent) {
        // Still connecting: worded like a connect failure that timed out, with our limit in it.
        m_abortReason = QStringLiteral("Connecting timed out [%1ms]").arg(m_limit.count());
    } else if (m_lastReceived == m_receivedAtWindowStart) {
        m_abortReason =
            QStringLiteral("No data received for %1 s; the transfer was given up").arg(seconds);
    } else {
        m_abortReason = QStringLiteral("Only %1 bytes received in %2 s; the transfer was given up")
                            .arg(m_lastReceived - m_receivedAtWindowStart)
                            .arg(seconds);
    }
    m_reply->abort();
}

QString ReplyWatch::describeFailure() const {
    if (!m_abortReason.isEmpty())
        return m_abortReason;
    const QString description = m_reply->errorString();
    if (!m_requestSent && description.contains(QLatin1String("timed out")))
        return QStringLiteral("Connecting timed out [%1ms]").arg(m_limit.count());
    return description;
}

bool serverAnswered(const QNetworkReply &reply) {
    const int error = reply.error();
    // Qt files a server's error status under 201-299 (content) and 401-499 (server); every
    // other code is a failure of the connection or the transfer.
    const bool statusError = (error > 200 && error < 300) || (error > 400 && error < 500);
    return (error == QNetworkReply::NoError || statusError) &&
           reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

QString truncation(const QNetworkReply &reply, qint64 received) {
    const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    bool known = false;
    const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&known);
    if (!known || !(coding.isEmpty() || coding == "identity") || received >= length)
        return {};
    return QStringLiteral("The connection broke off after %1 of %2 bytes")
        .arg(received)
        .arg(length);
}

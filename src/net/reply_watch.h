#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QNetworkReply;

// Watches one reply for a time limit on connecting and on a transfer that receives nothing, or
// next to nothing (less than kMinBytesPerWindow in the whole time limit), which Qt leaves to us.
// When the limit passes it aborts the reply and keeps the reason, which replaces Qt's "Operation
// canceled".
class ReplyWatch : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMinBytesPerWindow = 1024;

    ReplyWatch(QNetworkReply *reply, std::chrono::milliseconds timeLimit);

    // The failure description of a reply that ended without a usable server answer.
    QString describeFailure() const;

signals:
    // The response head has arrived, or the reply has ended without one.
    void headOrEnd();

private:
    void onBytesReceived(qint64 received);
    void onTimeLimit();

    QNetworkReply *m_reply;
    QTimer m_timer;
    std::chrono::milliseconds m_limit;
    bool m_requestSent = false;
    bool m_headSeen = false;
    qint64 m_lastReceived = 0;
    qint64 m_receivedAtWindowStart = 0;
    QString m_abortReason;
};

// Qt 6.4 now and then finishes a reply whose connection was reset mid-body as though the body
// were complete. Where the length is known (no content coding), a shorter body is a failure;
// returns its description, or an empty text.
QString truncation(const QNetworkReply &reply, qint64 received);

// True when the reply ended with a server's answer: success, or an error status that the
// server sent in full. False for network failures, including a body that broke off.
bool serverAnswered(const QNetworkReply &reply);

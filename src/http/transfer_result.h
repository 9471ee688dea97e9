#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// Why a transfer did not deliver its body.
struct TransferFailure {
    enum class Kind {
        Refused,   // the URL or a redirect is not one we fetch; too many redirects
        Network,   // resolving, connecting, the connection broke
        Tls,       // the handshake or the certificate
        Status,    // the server's answer carries no resource (a failure status, a 204, ...)
        Head,      // the response head cannot be read: malformed, or beyond the size read
        Body,      // the body broke off or cannot be read as sent
        Range,     // the answer cannot serve the byte range asked for
        TimeLimit, // connecting took too long, or the transfer stalled
        TooLarge,  // more than the target takes
        Transform, // the bytes cannot be turned (a wrong key, a cut cipher text)
        File,      // the target file cannot be made or written
        Cancelled, // the run was stopped while the transfer was under way or before it began
    };
    Kind kind = Kind::Network;
    QString detail; // readable, for a log line

    // Worth another try: the network, a body that broke off, a busy server.
    bool transient(int status) const;

    // The run was stopped: its detail never reaches a log line, the run says so itself.
    static TransferFailure cancelled() { return {Kind::Cancelled, QStringLiteral("Cancelled")}; }
};

// What a transfer completes with, whatever happened.
struct TransferResult {
    int status = 0;                                   // of the final response; 0 when none came
    QString reason;                                   // its reason phrase as sent (HTTP/2 has none)
    QList<std::pair<QByteArray, QByteArray>> headers; // names trimmed and in lower case
    QList<QUrl> redirects;                            // the targets followed, in order
    QUrl finalUrl;                                    // where the body came from
    std::optional<TransferFailure> failure;

    bool ok() const { return !failure; }
    bool transient() const { return failure && failure->transient(status); }
    QString error() const { return failure ? failure->detail : QString(); }
    // The first value of a header, or nothing when the answer has none.
    std::optional<QByteArray> findHeader(const QByteArray &lowerCaseName) const;
    QByteArray header(const QByteArray &lowerCaseName) const { // the first value, or empty
        return findHeader(lowerCaseName).value_or(QByteArray());
    }
};

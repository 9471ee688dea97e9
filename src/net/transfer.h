#pragma once

#include "net/body_transform.h"
#include "net/byte_range.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The two kinds of request a run sends; each carries its own connection rules.
enum class RequestKind {
    // The playlist: one connection client per run that keeps a connection open for a few
    // seconds, the client's default User-Agent, any content coding, and the body of a failure
    // status read as well (it is judged before the status is).
    Playlist,
    // A segment, an initialisation section or a key: a fresh connection of its own that is
    // closed after it, no User-Agent, no content coding asked for, and no body read for a
    // failure status.
    Media,
};

struct TransferRequest {
    QString url; // as typed or as listed; prepared before anything is sent
    RequestKind kind = RequestKind::Media;
    // Only these bytes of the resource: asked for with a Range request, and cut out of the whole
    // resource when the server ignores it.
    std::optional<ByteRange> range;
    // Turns the bytes before they are stored; made anew for every transfer.
    std::function<std::unique_ptr<BodyTransform>()> makeTransform;
};

// Why a transfer did not deliver its body.
struct TransferFailure {
    enum class Kind {
        Refused,   // the URL or a redirect is not one we fetch; too many redirects
        Network,   // resolving, connecting, the connection broke
        Tls,       // the handshake or the certificate
        Status,    // the server answered with a failure status
        Body,      // the body broke off or cannot be read as sent
        Range,     // the answer cannot serve the byte range asked for
        TimeLimit, // connecting took too long, or the transfer stalled
        TooLarge,  // more than the target takes
        Transform, // the bytes cannot be turned (a wrong key, a cut cipher text)
        File,      // the target file cannot be made or written
    };
    Kind kind = Kind::Network;
    QString detail; // readable, for a log line

    // Worth another try: the network, a body that broke off, a busy server.
    bool transient(int status) const;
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

#pragma once

#include "net/body_transform.h"
#include "net/byte_range.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class HttpClient;

struct DownloadResult {
    QString error;          // why the download failed; empty on success
    bool transient = false; // a failure worth another try: the network, or a busy server
    int status = 0;
    QString statusMessage;
    QList<std::pair<QByteArray, QByteArray>> headers; // names trimmed and in lower case
    QList<QUrl> redirects;
    QByteArray body; // downloadToMemory's

    bool ok() const { return error.isEmpty(); }
    QByteArray header(const QByteArray &lowerCaseName) const;
};

struct TransferOptions {
    // Only these bytes of the resource: asked for with a Range request, and cut out of the whole
    // resource when the server ignores it.
    std::optional<ByteRange> range;
    // Turns the bytes before they are stored; made anew for every transfer.
    std::function<std::unique_ptr<BodyTransform>()> makeTransform;
};

// Streams one URL's body into the file at savePath as it arrives, over a connection made for
// this request alone. A request that fails touches nothing at savePath; a body that breaks off
// removes the partial file; a failed write leaves what was written.
QCoro::Task<DownloadResult> downloadToFile(HttpClient &client, const QString &url,
                                           const QString &savePath,
                                           const TransferOptions &options = {});

// The body of a small resource (a key) in memory, never on disk; a body of more than maxBytes
// is a failure.
QCoro::Task<DownloadResult> downloadToMemory(HttpClient &client, const QString &url,
                                             qint64 maxBytes);

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

class HttpClient;

struct DownloadResult {
    QString error;          // why the download failed; empty on success
    bool transient = false; // a failure worth another try: the network, or a busy server
    int status = 0;
    QString statusMessage;
    QList<std::pair<QByteArray, QByteArray>> headers; // names trimmed and in lower case
    QList<QUrl> redirects;

    bool ok() const { return error.isEmpty(); }
    QByteArray header(const QByteArray &lowerCaseName) const;
};

// Streams one URL's body into the file at savePath as it arrives, over a connection made for
// this request alone. A request that fails touches nothing at savePath; a body that breaks off
// removes the partial file; a failed write leaves what was written.
QCoro::Task<DownloadResult> downloadToFile(HttpClient &client, const QString &url,
                                           const QString &savePath);

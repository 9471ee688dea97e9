#pragma once

#include "net/reply_watch.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QUrl>

#include <memory>
#include <utility>

class HttpClient;
class QNetworkAccessManager;

inline constexpr int kMaxRedirects = 5;

using RequestHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct OpenedReply {
    std::unique_ptr<QNetworkReply> reply; // the last one; its head has come, or it has ended
    std::unique_ptr<ReplyWatch> watch;
    QList<QUrl> redirects;
    QString failure; // a redirect we would not follow; empty otherwise

    // Why the request failed without a usable answer; empty when the server answered.
    QString failureWithoutResponse() const;
};

// A GET that follows redirects itself: at most kMaxRedirects in a row, only to http and https,
// and never from https down to http, so a redirect cannot make us read a local resource.
// Completes once the final response's head has arrived, or the request has failed.
QCoro::Task<OpenedReply> getFollowingRedirects(QNetworkAccessManager &manager,
                                               const HttpClient &client, QUrl url,
                                               qint64 readBufferSize = 0,
                                               RequestHeaders headers = {});

/*
 * Sends a GET and repeats it for each redirect it accepts, until a reply is no redirect or a rule
 * refuses the next hop. Each hop gets a new request, reply and watch, and the decision is made
 * from the head alone. The caller receives the last reply, perhaps still loading, together with
 * its watch and the list of hops taken.
 */
#include "net/redirecting_get.h"

#include "net/http_client.h"
#include "net/url_preparation.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>

#include <optional>

namespace {

// A 304, or a 302 without a location, counts as the final answer. Relative targets resolve against
// the reply's URL: "../b" from "/x/y/list" gives "/x/b".
std::optional<QUrl> redirectTarget(const QNetworkReply &reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!redirect || location.isEmpty())
        return std::nullopt;
    return reply.url().resolved(location);
}

// User info and query can carry credentials, so messages leave them out.
QString shown(const QUrl &url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

QString refusalOf(const QUrl &from, const QUrl &to) {
    if (!isFetchableScheme(to.scheme()))
        return QStringLiteral("Redirect to \"%1\" refused: only http and https URLs can be fetched")
            .arg(shown(to));
    if (from.scheme() == u"https" && to.scheme() == u"http")
        return QStringLiteral("Redirect from https to http refused: \"%1\"").arg(shown(to));
    if (to.host().isEmpty())
        return QStringLiteral("Redirect to \"%1\" refused: it names no host").arg(shown(to));
    return {};
}

} // namespace

// The refusal is tested first because a refused reply has been aborted, although its server did
// answer.
QString OpenedReply::failureWithoutResponse() const {
    if (!failure.isEmpty())
        return failure;
    return serverAnswered(*reply) ? QString() : watch->describeFailure();
}

// The URL and headers are taken by value, so they survive each suspension; manager and client are
// references and must outlive the task.
QCoro::Task<OpenedReply> getFollowingRedirects(QNetworkAccessManager &manager,
                                               const HttpClient &client, QUrl url,
                                               qint64 readBufferSize, RequestHeaders headers) {
    OpenedReply opened;
    for (;;) {
        opened.watch.reset(); // it watches the reply about to go
        QNetworkRequest request = client.makeRequest(url);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        opened.reply.reset(manager.get(request));
        if (readBufferSize > 0)
            opened.reply->setReadBufferSize(readBufferSize);
        opened.watch = std::make_unique<ReplyWatch>(opened.reply.get(), client.timeLimit());
        co_await qCoro(opened.watch.get(), &ReplyWatch::headOrEnd);

        const std::optional<QUrl> target = redirectTarget(*opened.reply);
        if (!target)
            co_return opened;
        // With a limit of 5, five hops are followed and the sixth redirect is refused.
        if (opened.redirects.size() == kMaxRedirects) {
            opened.failure =
                QStringLiteral("Too many redirects: more than %1 in a row").arg(kMaxRedirects);
        } else {
            opened.failure = refusalOf(url, *target);
        }
        opened.reply->abort(); // a redirect's body is of no use
        if (!opened.failure.isEmpty())
            co_return opened;
        // Reached only for an accepted hop, so the list never holds a refused target.
        opened.redirects.append(*target);
        url = *target;
    }
}

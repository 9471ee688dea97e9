/*
 * Fetches a playlist's text and turns whatever happens into a status, a message and perhaps a
 * body. fetchText prepares the URL, follows redirects to a final reply, waits for its end and lets
 * judge read it. Failures before a usable answer become results too, so callers need no second
 * error path. The same client also builds the requests and the managers that segment downloads
 * use.
 */
#include "net/http_client.h"

#include "net/media_type.h"
#include "net/redirecting_get.h"
#include "net/url_preparation.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

constexpr int kIdleConnectionSeconds = 3;

// Names match in any letter case and the first match wins. No value at all differs from an empty
// one: without a content type the body stays plain text.
std::optional<QByteArray> firstHeaderValue(const QNetworkReply &reply, const QByteArray &name) {
    for (const auto &[key, value] : reply.rawHeaderPairs()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

struct JsonParse {
    QJsonValue value;
    QString error;
};

// QJsonDocument takes only an object or an array at the top; wrapping the text in an array
// lets every JSON value through, and a text holding more than one value still fails.
JsonParse parseJson(const QString &text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text.toUtf8() + ']', &error);
    // The added '[' shifts offsets by one, so an error at byte 5 of the wrapped text is reported
    // as 4. The lower bound keeps an error at the bracket itself from becoming -1.
    if (error.error != QJsonParseError::NoError)
        return {{},
                QStringLiteral("Invalid JSON at offset %1: %2")
                    .arg(qMax(0, error.offset - 1))
                    .arg(error.errorString())};
    const QJsonArray wrapper = doc.array();
    // The text "1,2" parses as a two-element array and blank text as an empty one; neither is a
    // single JSON value.
    if (wrapper.size() != 1)
        return {{}, QStringLiteral("Invalid JSON: expected one value")};
    return {wrapper.first(), {}};
}

// The response as the run sees it: decoded, parsed when it is JSON, and only then judged.
FetchResult judge(QNetworkReply &reply) {
    // Needs a finished reply. Reading drains it, so the truncation check gets the size from here.
    const QByteArray body = reply.readAll();
    if (const QString broken = truncation(reply, body.size()); !broken.isEmpty())
        return FetchResult::failure(broken);
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    FetchResult result{status, reason};
    result.text = QString::fromUtf8(body); // malformed sequences become U+FFFD
    if (!result.text->isEmpty()) {
        if (const auto contentType = firstHeaderValue(reply, "content-type")) {
            const MediaTypeParse mediaType = parseMediaType(*contentType);
            if (!mediaType.mediaType)
                return FetchResult::failure(mediaType.error);
            if (mediaType.mediaType->isJson()) {
                JsonParse json = parseJson(*result.text);
                if (!json.error.isEmpty())
                    return FetchResult::failure(json.error);
                result.json = json.value;
            }
        }
    }
    // Comes after the content checks, so a failure status is passed on only if the body got
    // through them; its text is then dropped.
    if (status < 200 || status > 299)
        return {status, reason};
    result.finalUrl = reply.url();
    return result;
}

} // namespace

QString FetchResult::bodyText() const {
    if (!json)
        return text.value_or(QString());
    const QByteArray wrapped = QJsonDocument(QJsonArray{*json}).toJson(QJsonDocument::Compact);
    // Strips the brackets of the wrapping array: [{"a":1}] has 9 bytes, and the 7 from index 1 are
    // the value.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

QNetworkAccessManager &HttpClient::plainManager() {
    if (!m_plain)
        m_plain = std::make_unique<QNetworkAccessManager>();
    return *m_plain;
}

void DeleteLater::operator()(QObject *object) const {
    object->deleteLater();
}

SegmentManager HttpClient::makeSegmentManager() const {
    return SegmentManager(new QNetworkAccessManager);
}

QNetworkRequest HttpClient::makeRequest(const QUrl &url) const {
    QNetworkRequest request(url);
    // We follow redirects ourselves (getFollowingRedirects): Qt 6.4 resends requests when it
    // follows a chain of them on a kept-alive connection.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                         kIdleConnectionSeconds);
    return request;
}

QCoro::Task<FetchResult> HttpClient::fetchText(const QString &url) {
    const PreparedUrl prepared = prepareUrl(url);
    if (!prepared.ok())
        co_return FetchResult::failure(prepared.error);

    OpenedReply opened = co_await getFollowingRedirects(plainManager(), *this, prepared.url);
    // The redirect loop returns as soon as the head is in, so the body may still be arriving. A
    // reply that has already ended is not waited for.
    if (!opened.reply->isFinished())
        co_await qCoro(opened.reply.get()).waitForFinished();
    // Must precede judge, which takes the status from the reply and would read 0 where no server
    // answered.
    if (const QString failure = opened.failureWithoutResponse(); !failure.isEmpty())
        co_return FetchResult::failure(failure);
    co_return judge(*opened.reply);
}

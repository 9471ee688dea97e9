#include "http/http_client.h"

#include "http/curl_multi_loop.h"
#include "http/curl_transfer.h"
#include "http/memory_target.h"
#include "http/run_stop.h"
#include "http/tls_sessions.h"
#include "http/tls_trust.h"
#include "http_rules/media_type.h"
#include "text/json_value.h"

namespace {

// The server's answer carries a failure status: the pair is its status and reason phrase.
FetchResult failureStatus(const TransferResult &response) {
    FetchResult result{response.status, response.reason};
    result.answerStatus = response.status;
    result.transferFailure = TransferFailure{TransferFailure::Kind::Status, response.reason};
    return result;
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// A body that cannot be read as its content type says: the pair shows 500 and the reader's words,
// and the cause keeps the answer's failure status where there was one.
FetchResult unreadableBody(const TransferResult &response, const QString &error) {
    FetchResult result = FetchResult::failure(error);
    result.answerStatus = response.status;
    const auto kind =
        isSuccess(response.status) ? TransferFailure::Kind::Body : TransferFailure::Kind::Status;
    result.transferFailure = TransferFailure{kind, error};
    return result;
}

// The response as the run sees it: decoded, parsed when it is JSON, and only then judged.
FetchResult fetchResultOf(const TransferResult &response, QByteArray body) {
    FetchResult result{response.status, response.reason};
    result.answerStatus = response.status;
    result.text = QString::fromUtf8(body); // malformed sequences become U+FFFD
    body = QByteArray();                   // only the text is kept from here on
    if (!result.text->isEmpty()) {
        if (const auto contentType = response.findHeader("content-type")) {
            const MediaTypeParse mediaType = parseMediaType(*contentType);
            if (!mediaType.mediaType)
                return unreadableBody(response, mediaType.error);
            if (mediaType.mediaType->isJson()) {
                const JsonValueParse json = parseJsonValue(result.text->toUtf8());
                if (!json.ok())
                    return unreadableBody(response, json.error);
                result.json = json.value;
            }
        }
    }
    if (!isSuccess(response.status))
        return failureStatus(response);
    result.finalUrl = response.finalUrl;
    return result;
}

} // namespace

QString FetchResult::bodyText() const {
    return json ? jsonText(*json) : text.value_or(QString());
}

// What the run's requests share: TLS sessions (a fresh connection may resume one instead of a
// whole handshake), the trusted certificates, and the event loop's driver of libcurl, which also
// keeps the playlist's connection. Ended in that order's reverse.
struct HttpClient::Connections {
    TlsSessions sessions;
    TlsTrust trust;
    CurlMultiLoop loop;
};

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

HttpClient::Connections &HttpClient::connections() {
    if (!m_connections)
        m_connections = std::make_unique<Connections>();
    return *m_connections;
}

bool HttpClient::trustCertificates(const QByteArray &pem) {
    return connections().trust.add(pem);
}

QCoro::Task<TransferResult> HttpClient::transfer(const TransferRequest &request, BodyTarget &target,
                                                 const RunStop &stop) {
    if (stop.isPulled()) {
        TransferResult cancelled;
        cancelled.failure = TransferFailure::cancelled();
        co_return cancelled;
    }
    Connections &shared = connections();
    CurlTransfer running(shared.loop, shared.trust, shared.sessions, m_timeLimit, m_requestHeaders,
                         request, target, stop);
    co_return co_await running.ended();
}

QCoro::Task<FetchResult> HttpClient::fetchText(const PreparedUrl &url, const RunStop &stop) {
    // A stopped run says Cancelled first, whatever the URL.
    if (!url.ok() && !stop.isPulled())
        co_return FetchResult::failedTransfer({TransferFailure::Kind::Refused, url.error});
    MemoryTarget body(m_maxPlaylistBytes);
    const TransferRequest request{url.url, RequestKind::Playlist};
    const TransferResult response = co_await transfer(request, body, stop);
    if (response.failure && response.failure->kind == TransferFailure::Kind::Status)
        co_return failureStatus(response);
    if (!response.ok())
        co_return FetchResult::failedTransfer(*response.failure);
    co_return fetchResultOf(response, body.take());
}

#pragma once

#include "http/http_client.h"
#include "http/transfer_request.h"
#include "http/transfer_result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace vorltest {

// One scripted answer to one request.
struct FakeReply {
    int status = 200;
    QString reason = QStringLiteral("OK");
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case, as a transfer has them
    QByteArray body;
    // Network, Tls, TimeLimit or Refused: the request got no answer at all. Body: the answer
    // broke off after `body`.
    std::optional<TransferFailure> failure;
    QUrl finalUrl; // where the body came from after redirects; the requested URL when empty

    static FakeReply ok(const QByteArray &body, const QByteArray &contentType = {});
    static FakeReply error(int status, const QString &reason,
                           const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    static FakeReply fault(TransferFailure::Kind kind, const QString &detail);
    static FakeReply brokenBody(const QByteArray &delivered, const QString &detail);
    // The same answer, as it arrives after redirects to `url`.
    FakeReply redirectedTo(const QString &url) const;
};

// One request as the client received it.
struct FakeRequest {
    QString url;
    RequestKind kind = RequestKind::Media;
    std::optional<ByteRange> range;
    bool transformed = false; // the request came with a transform of its bytes

    // "playlist <url>", "media <url>", then ", bytes <first>-<last>" and ", transformed" when so:
    // lists of these compare at a glance.
    QString line() const;
};

// The network as a run's requests meet it: answers scripted per URL, and every request kept.
// It outlives the clients that reach it, so a test reads it after the run has dropped its client.
class FakeNetwork {
public:
    // Queued behind the URL's earlier answers. The last one left answers every later request
    // too, so a failure that lasts is one reply. A URL without a script answers 404, as a file
    // server does.
    void script(const QString &url, const FakeReply &reply);
    void script(const QString &url, const QList<FakeReply> &replies);

    const QList<FakeRequest> &requests() const { return m_requests; }
    QStringList requestLines() const;

    // The answer to the next request for `url`, which is recorded.
    FakeReply answer(const TransferRequest &request);

private:
    QHash<QString, QList<FakeReply>> m_replies;
    QList<FakeRequest> m_requests;
};

// A client whose transfers are answered by a FakeNetwork: the scripted status, headers and bytes
// go through the body pipeline of a real transfer (http/body_pipeline.h), which decides what
// reaches the target and what is discarded.
class FakeHttpClient final : public HttpClient {
public:
    explicit FakeHttpClient(FakeNetwork &network) : m_network(network) {}
    QCoro::Task<TransferResult> transfer(const TransferRequest &request, BodyTarget &target,
                                         const RunStop &stop) override;

private:
    FakeNetwork &m_network;
};

} // namespace vorltest

Q_DECLARE_METATYPE(vorltest::FakeReply)

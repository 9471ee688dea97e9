/*
 * Answers transfers from scripted replies, with no network involved. A transfer checks its stop,
 * has the FakeNetwork record the request and choose a reply, and passes that reply to deliver,
 * which runs the bytes through a BodyPipeline into the target. Replies are queued per URL before
 * the run; the queues and the recorded requests belong to the network, which the client holds only
 * by reference, so the network must outlive its clients.
 */
#include "fake_http_client.h"

#include "http/body_pipeline.h"
#include "http/run_stop.h"

namespace vorltest {

namespace {

using Kind = TransferFailure::Kind;

// Keeps what the result already holds, so a request that got no answer still reports its final
// URL.
TransferResult failed(TransferResult result, Kind kind, const QString &detail) {
    result.failure = TransferFailure{kind, detail};
    return result;
}

// The body's bytes go through the transfer's own pipeline, in two pieces so that a transform
// sees them streamed rather than whole; only the transport's part is scripted here.
std::optional<TransferFailure> stream(const FakeReply &reply, BodyPipeline &body) {
    // Rounds down: 5 bytes go as 2 and 3, a single byte as an empty piece and then the byte.
    const qsizetype half = reply.body.size() / 2;
    for (const QByteArrayView piece :
         {QByteArrayView(reply.body).first(half), QByteArrayView(reply.body).sliced(half)}) {
        // Checked before each piece but not after the last. A window filled by the first piece
        // ends the stream without the scripted failure; one filled by the second still gets it.
        if (body.windowFilled())
            return std::nullopt; // the rest is not read
        if (auto failure = body.take(piece))
            return failure;
    }
    if (reply.failure) // the answer broke off after its body
        return reply.failure;
    return std::nullopt;
}

// What a real transfer does with `reply`, in its order.
TransferResult deliver(const TransferRequest &request, const FakeReply &reply, BodyTarget &target) {
    TransferResult result;
    result.finalUrl = reply.finalUrl.isEmpty() ? request.url : reply.finalUrl;
    // Without an answer the status, reason and headers keep their defaults, and no pipeline is
    // built, so the target is not touched.
    if (reply.failure && reply.failure->kind != Kind::Body)
        return failed(result, reply.failure->kind, reply.failure->detail);
    result.status = reply.status;
    result.reason = reply.reason;
    result.headers = reply.headers;
    BodyPipeline body(request, target);
    // Status and headers are filled in before this call. Each later step runs only while there is
    // no failure, so the first failure is the one reported.
    result.failure = body.accept(result);
    if (!result.failure)
        result.failure = stream(reply, body);
    if (!result.failure)
        result.failure = body.finish();
    // Reached after success and failure alike, once the pipeline exists.
    body.end(result.failure.has_value());
    return result;
}

} // namespace

FakeReply FakeReply::ok(const QByteArray &body, const QByteArray &contentType) {
    FakeReply reply;
    reply.body = body;
    if (!contentType.isEmpty())
        reply.headers.append({"content-type", contentType});
    return reply;
}

FakeReply FakeReply::error(int status, const QString &reason,
                           const QList<std::pair<QByteArray, QByteArray>> &headers) {
    FakeReply reply;
    reply.status = status;
    reply.reason = reason;
    reply.headers = headers;
    return reply;
}

FakeReply FakeReply::fault(TransferFailure::Kind kind, const QString &detail) {
    FakeReply reply;
    reply.status = 0;
    reply.reason.clear();
    reply.failure = TransferFailure{kind, detail};
    return reply;
}

FakeReply FakeReply::brokenBody(const QByteArray &delivered, const QString &detail) {
    FakeReply reply = ok(delivered);
    reply.failure = TransferFailure{Kind::Body, detail};
    return reply;
}

FakeReply FakeReply::redirectedTo(const QString &url) const {
    FakeReply reply = *this;
    reply.finalUrl = QUrl(url);
    return reply;
}

QString FakeRequest::line() const {
    QString text =
        (kind == RequestKind::Playlist ? QStringLiteral("playlist ") : QStringLiteral("media ")) +
        url;
    if (range)
        text += QStringLiteral(", bytes %1-%2").arg(range->offset).arg(range->last());
    if (transformed)
        text += QStringLiteral(", transformed");
    return text;
}

void FakeNetwork::script(const QString &url, const FakeReply &reply) {
    m_replies[url].append(reply);
}

void FakeNetwork::script(const QString &url, const QList<FakeReply> &replies) {
    m_replies[url].append(replies);
}

QStringList FakeNetwork::requestLines() const {
    QStringList lines;
    for (const FakeRequest &request : m_requests)
        lines.append(request.line());
    return lines;
}

FakeReply FakeNetwork::answer(const TransferRequest &request) {
    // Scripts are looked up by the fully encoded form: one queued under a URL with a raw space is
    // not found by a request that encodes it as %20.
    const QString url = request.url.toString(QUrl::FullyEncoded);
    // Recorded before the lookup, so requests answered with 404 are listed too.
    m_requests.append({url, request.kind, request.range, bool(request.makeTransform)});
    QList<FakeReply> &queue = m_replies[url];
    if (queue.isEmpty())
        return FakeReply::error(404, QStringLiteral("Not Found"));
    // With A and B queued, the first request takes A, and B then stays to answer the second and
    // all later ones.
    return queue.size() == 1 ? queue.first() : queue.takeFirst();
}

QCoro::Task<TransferResult> FakeHttpClient::transfer(const TransferRequest &request,
                                                     BodyTarget &target, const RunStop &stop) {
    // A stop pulled beforehand leaves no recorded request and uses up no scripted reply.
    if (stop.isPulled()) {
        TransferResult stopped;
        stopped.failure = TransferFailure::cancelled();
        co_return stopped;
    }
    co_return deliver(request, m_network.answer(request), target);
}

} // namespace vorltest

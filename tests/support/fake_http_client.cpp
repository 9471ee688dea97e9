#include "fake_http_client.h"

#include "net/answer_rules.h"
#include "net/body_target.h"
#include "net/body_transform.h"

#include <memory>

namespace vorltest {

namespace {

using Kind = TransferFailure::Kind;

TransferResult failed(TransferResult result, Kind kind, const QString &detail) {
    result.failure = TransferFailure{kind, detail};
    return result;
}

// Passes `bytes` through the transform, if any, into the target.
std::optional<TransferFailure> put(QByteArrayView bytes, BodyTransform *transform,
                                   BodyTarget &target) {
    QByteArray turned;
    if (transform) {
        if (!transform->process(bytes, turned))
            return TransferFailure{Kind::Transform, transform->error()};
        bytes = turned;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    if (const QString error = target.write(bytes); !error.isEmpty())
        return TransferFailure{Kind::File, error};
    return std::nullopt;
}

// The body goes in two pieces, so a transform sees it streamed rather than whole.
std::optional<TransferFailure> stream(const QByteArray &body, BodyTransform *transform,
                                      BodyTarget &target) {
    const qsizetype half = body.size() / 2;
    if (auto failure = put(QByteArrayView(body).first(half), transform, target))
        return failure;
    return put(QByteArrayView(body).sliced(half), transform, target);
}

std::optional<TransferFailure> finish(BodyTransform *transform, BodyTarget &target) {
    if (transform) {
        QByteArray rest;
        if (!transform->finish(rest))
            return TransferFailure{Kind::Transform, transform->error()};
        if (!rest.isEmpty()) {
            if (const QString error = target.write(rest); !error.isEmpty())
                return TransferFailure{Kind::File, error};
        }
    }
    if (const QString error = target.close(); !error.isEmpty())
        return TransferFailure{Kind::File, error};
    return std::nullopt;
}

// What a real transfer does with `reply`, in its order.
TransferResult deliver(const TransferRequest &request, const FakeReply &reply, BodyTarget &target) {
    TransferResult result;
    result.finalUrl = reply.finalUrl.isEmpty() ? QUrl(request.url) : reply.finalUrl;
    const bool breaksOff = reply.failure && reply.failure->kind == Kind::Body;
    if (reply.failure && !breaksOff)
        return failed(result, reply.failure->kind, reply.failure->detail);
    result.status = reply.status;
    result.reason = reply.reason;
    result.headers = reply.headers;
    if (request.kind == RequestKind::Media) {
        const QString refusal =
            refusedMediaStatus(reply.status, reply.reason, request.range.has_value());
        if (!refusal.isEmpty())
            return failed(result, Kind::Status, refusal);
    }
    // A server that ignores the Range header sends the whole resource: the window is cut out.
    const QByteArray body = request.range && reply.status == 200
                                ? reply.body.mid(request.range->offset, request.range->length)
                                : reply.body;
    if (const QString error = target.open(); !error.isEmpty())
        return failed(result, Kind::File, error);
    const std::unique_ptr<BodyTransform> transform =
        request.makeTransform ? request.makeTransform() : nullptr;
    std::optional<TransferFailure> failure = stream(body, transform.get(), target);
    if (!failure && breaksOff)
        failure = reply.failure;
    if (!failure)
        failure = finish(transform.get(), target);
    // A body that failed, in a write or otherwise, leaves nothing.
    if (failure)
        target.discard();
    result.failure = failure;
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
    m_requests.append({request.url, request.kind, request.range, bool(request.makeTransform)});
    QList<FakeReply> &queue = m_replies[request.url];
    if (queue.isEmpty())
        return FakeReply::error(404, QStringLiteral("Not Found"));
    return queue.size() == 1 ? queue.first() : queue.takeFirst();
}

QCoro::Task<TransferResult> FakeHttpClient::transfer(const TransferRequest &request,
                                                     BodyTarget &target) {
    co_return deliver(request, m_network.answer(request), target);
}

} // namespace vorltest

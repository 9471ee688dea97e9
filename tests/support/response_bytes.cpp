/*
 * Turns a scripted Reply into the bytes of an HTTP response. wireBody encodes the body for the
 * transfer kind, and responseHead needs its result because a gzip length is known only after
 * compression. The two are meant to disagree for cut bodies: the head announces the full length
 * while fewer bytes follow.
 */
#include "response_bytes.h"

#include "gzip.h"

namespace vorltest {

namespace {

using Transfer = Reply::Transfer;
using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

constexpr int chunksPerBody = 3;

// The size is hexadecimal: 26 bytes are announced as "1a". Empty data would come out as the "0"
// chunk that ends a body.
QByteArray chunk(const QByteArray &data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

HeaderList framingHeaders(const Reply &reply, const QByteArray &wireBody) {
    switch (reply.transfer) {
    case Transfer::Chunked:
    case Transfer::BrokenChunked:
        return {{"Transfer-Encoding", "chunked"}};
    case Transfer::Gzip:
        return {{"Content-Encoding", "gzip"},
                {"Content-Length", QByteArray::number(wireBody.size())}};
    case Transfer::NeverAnswer:
    case Transfer::Raw:
        return {};
    // The cut transfers land here, so a 10-byte body cut after 4 still announces 10.
    default:
        return {{"Content-Length", QByteArray::number(reply.body.size())}};
    }
}

bool named(const HeaderList &headers, const QByteArray &name) {
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QByteArray responseHead(const Reply &reply, const QByteArray &wireBody, bool announceClose) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    HeaderList own = framingHeaders(reply, wireBody);
    if (announceClose)
        own.emplaceBack("Connection", "close");
    // A test that names a framing header itself wants exactly its own value on the wire.
    for (const auto &[name, value] : own) {
        if (!named(reply.headers, name))
            head += name + ": " + value + "\r\n";
    }
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

QByteArray wireBody(const Reply &reply) {
    switch (reply.transfer) {
    case Transfer::Chunked:
        return chunkedBody(reply.body);
    case Transfer::BrokenChunked:
        return brokenChunkedBody(reply.body);
    case Transfer::Gzip:
        return gzipCompress(reply.body);
    case Transfer::CloseMidBody:
    case Transfer::ResetMidBody:
        // The cut is clamped to the body: -1 sends nothing, and 20 on a 10-byte body sends all 10.
        return reply.body.left(qBound(qint64(0), reply.cutAfter, qint64(reply.body.size())));
    case Transfer::ContentLength:
    case Transfer::Raw:
        return reply.body;
    default:
        return {};
    }
}

QByteArray chunkedBody(const QByteArray &body) {
    // Rounds up, so there are at most three chunks: 10 bytes go as 4, 4 and 2, and 4 bytes as 2
    // and 2. For an empty body the size is 0, but the loop does not run and only the last chunk is
    // sent.
    const qsizetype size = (body.size() + chunksPerBody - 1) / chunksPerBody;
    QByteArray out;
    for (qsizetype pos = 0; pos < body.size(); pos += size)
        out += chunk(body.mid(pos, size));
    return out + "0\r\n\r\n";
}

QByteArray brokenChunkedBody(const QByteArray &body) {
    const qsizetype half = body.size() / 2;
    // A body of one byte or none has no first half, and an empty chunk here would end the body
    // properly instead of breaking it.
    QByteArray out = half > 0 ? chunk(body.left(half)) : QByteArray();
    // Not hexadecimal. Lenient parsers that read an unparseable size as 0 (Qt 6.4 does) would take
    // letters for the last chunk and end the body quietly; none of them takes "-1" for a size.
    return out + "-1\r\n" + body.mid(half) + "\r\n";
}

} // namespace vorltest

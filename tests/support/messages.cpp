/*
 * Builds the replies a test scripts and looks up headers in recorded requests. The factories start
 * from a default Reply and set only what they are given, so other fields keep their defaults.
 */
#include "test_server.h"

namespace vorltest {

namespace {

// Any status not listed, 302 included, gets "Found".
QByteArray redirectReason(int status) {
    switch (status) {
    case 301:
        return "Moved Permanently";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    default:
        return "Found";
    }
}

} // namespace

Reply Reply::ok(const QByteArray &body, const QByteArray &contentType) {
    Reply reply;
    reply.body = body;
    // An empty type leaves the header out instead of sending it empty.
    if (!contentType.isEmpty())
        reply.headers.emplaceBack("Content-Type", contentType);
    return reply;
}

Reply Reply::withStatus(int status, const QByteArray &reason, const QByteArray &body) {
    Reply reply;
    reply.status = status;
    reply.reason = reason;
    reply.body = body;
    return reply;
}

Reply Reply::redirect(const QByteArray &location, int status) {
    Reply reply = withStatus(status, redirectReason(status));
    reply.headers.emplaceBack("Location", location);
    return reply;
}

bool RecordedRequest::hasHeader(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The first match wins when a header is repeated. An empty result can mean an absent header or an
// empty value; hasHeader tells them apart.
QByteArray RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace vorltest

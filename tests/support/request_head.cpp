/*
 * Parses an HTTP/1.x request head from the bytes received so far. parseRequestHead walks the
 * lines, and at the blank one readFraming works out the body length and whether the connection is
 * to close. Nothing is kept between calls: after Incomplete, the caller passes the data again from
 * the start of the head, with more added.
 */
#include "request_head.h"

namespace vorltest {

namespace {

// Far above any request the tests make; a client that sends more is broken or hostile.
constexpr qsizetype maxHeadSize = 64 * 1024;

// Bytes above 127 are refused whether char is signed or not: they are either negative, so below
// 33, or at least 127.
bool isToken(const QByteArray &text) {
    static const QByteArray separators = "()<>@,;:\\\"/[]?={} \t";
    for (char c : text) {
        if (c <= 32 || c >= 127 || separators.contains(c))
            return false;
    }
    return !text.isEmpty();
}

// Compares whole items, so "keep-alive, Close" holds "close" but "closed" does not.
bool hasToken(const QByteArray &list, const QByteArray &token) {
    for (const QByteArray &item : list.split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool parseRequestLine(const QByteArray &line, RequestHead *head, QByteArray *version) {
    const QList<QByteArray> parts = line.split(' ');
    // Two spaces in a row make an empty fourth part, so such a line is refused.
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty())
        return false;
    if (!parts[2].startsWith("HTTP/1."))
        return false;
    head->request.method = parts[0];
    head->request.target = parts[1];
    *version = parts[2];
    return true;
}

bool parseHeaderLine(const QByteArray &line, RequestHead *head) {
    auto &headers = head->request.headers;
    // RFC 7230 §3.2.4: an obsolete line folding continues the previous value.
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // A continuation needs a header before it to extend.
        if (headers.isEmpty())
            return false;
        // The outer trim matters when the earlier value was empty: it drops the joining space.
        headers.last().second = (headers.last().second + ' ' + line.trimmed()).trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    // Refuses an empty name, and also a blank between the name and the colon, since a blank is no
    // token character.
    if (colon <= 0 || !isToken(line.left(colon)))
        return false;
    headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    return true;
}

bool readFraming(RequestHead *head, const QByteArray &version) {
    const RecordedRequest &request = head->request;
    const QByteArray connection = request.header("Connection");
    // HTTP/1.0 closes unless asked to keep the connection; later 1.x versions keep it unless asked
    // to close.
    head->wantsClose =
        version == "HTTP/1.0" ? !hasToken(connection, "keep-alive") : hasToken(connection, "close");
    head->bodyLengthUnknown = request.hasHeader("Transfer-Encoding");
    qint64 length = 0;
    bool seen = false;
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qint64 parsed = value.toLongLong(&ok);
        // Repeated lengths must agree: 5 and 5 give 5, while 5 and 6 make the head malformed.
        if (!ok || parsed < 0 || (seen && parsed != length))
            return false;
        length = parsed;
        seen = true;
    }
    head->bodyLength = length;
    return true;
}

} // namespace

HeadStatus parseRequestHead(const QByteArray &data, RequestHead *head, qsizetype *headSize) {
    *head = {};
    QByteArray version;
    bool sawRequestLine = false;
    qsizetype pos = 0;
    while (true) {
        const qsizetype end = data.indexOf('\n', pos);
        // More data could still complete the line, but only until the buffer passes the limit.
        if (end < 0)
            return data.size() > maxHeadSize ? HeadStatus::Malformed : HeadStatus::Incomplete;
        if (end > maxHeadSize)
            return HeadStatus::Malformed;
        QByteArray line = data.mid(pos, end - pos);
        // Lines ending in a bare newline are accepted as well.
        if (line.endsWith('\r'))
            line.chop(1);
        pos = end + 1;
        if (!sawRequestLine) {
            // RFC 7230 §3.5: empty lines before the request line are to be ignored.
            if (line.isEmpty())
                continue;
            if (!parseRequestLine(line, head, &version))
                return HeadStatus::Malformed;
            sawRequestLine = true;
        } else if (line.isEmpty()) {
            *headSize = pos;
            // The position is already past the blank line, so the head's size includes it and the
            // body starts right there.
            return readFraming(head, version) ? HeadStatus::Complete : HeadStatus::Malformed;
        } else if (!parseHeaderLine(line, head)) {
            return HeadStatus::Malformed;
        }
    }
}

QByteArray pathOf(const QByteArray &target) {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

} // namespace vorltest

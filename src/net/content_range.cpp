/*
 * Checks whether the bytes a server sends are the bytes a range request asked for, and words the
 * error when they are not. rangeAnswer runs once the final head is in and turns status and
 * Content-Range into a window over the body or an error. shortRange serves the end of the body,
 * when that window did not fill.
 */
#include "net/content_range.h"

#include <utility>

namespace {

// RFC 9110 §14.4: "bytes <first>-<last>/<length or *>"; the first and last byte sent.
std::optional<std::pair<qint64, qint64>> parseContentRange(const QByteArray &value) {
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    if (dash < 0 || slash < dash)
        return std::nullopt;
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = text.mid(6, dash - 6).trimmed().toLongLong(&firstOk);
    const qint64 last = text.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&lastOk);
    if (!firstOk || !lastOk || first < 0 || last < first)
        return std::nullopt;
    return std::pair{first, last};
}

QString rangeText(const ByteRange &range) {
    return QStringLiteral("%1-%2").arg(range.offset).arg(range.last());
}

} // namespace

RangeAnswer rangeAnswer(const ByteRange &range, int status, const QByteArray &contentRange) {
    if (status != 206) // the Range header was ignored: the whole resource comes
        return {RangeWindow(range.offset, range.length), {}};
    const auto served = parseContentRange(contentRange);
    // Only the first byte must match; an answer that ends too soon shows later as a window left
    // unfilled.
    if (!served || served->first != range.offset)
        return {std::nullopt, QStringLiteral("Asked for bytes %1, the server sent \"%2\"")
                                  .arg(rangeText(range), QString::fromLatin1(contentRange))};
    return {RangeWindow(0, range.length), {}};
}

QString shortRange(const ByteRange &range, bool partialAnswer, qint64 taken, qint64 received) {
    if (partialAnswer)
        return QStringLiteral("Asked for bytes %1, the server sent %2 of them")
            .arg(rangeText(range))
            .arg(taken);
    return QStringLiteral("Asked for bytes %1 of a resource that holds %2 bytes")
        .arg(rangeText(range))
        .arg(received);
}

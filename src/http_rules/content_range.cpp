#include "http_rules/content_range.h"

#include "text/decimal_digits.h"

#include <utility>

namespace {

// RFC 9110 §14.4: "bytes <first>-<last>/<length or *>"; the first and last byte sent. Each
// position is 1*DIGIT, and one SP stands after the unit: a sign or a blank inside is no range.
std::optional<std::pair<qint64, qint64>> parseContentRange(const QByteArray &value) {
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    if (dash < 0 || slash < dash)
        return std::nullopt;
    const std::optional<qint64> first = decimalDigits(text.sliced(6, dash - 6));
    const std::optional<qint64> last = decimalDigits(text.sliced(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    return std::pair{*first, *last};
}

QString rangeText(const ByteRange &range) {
    return QStringLiteral("%1-%2").arg(range.offset).arg(range.last());
}

} // namespace

RangeAnswer rangeAnswer(const ByteRange &range, int status, const QByteArray &contentRange) {
    if (status != 206) // the Range header was ignored: the whole resource comes
        return {RangeWindow(range.offset, range.length), {}};
    const auto served = parseContentRange(contentRange);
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

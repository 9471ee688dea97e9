/*
 * Judges a response head before its body is used: one rule for the status, one for the length.
 * Both return an empty string when the head is acceptable and otherwise the readable reason.
 */
#include "http_rules/answer_rules.h"

#include "text/decimal_digits.h"

#include <optional>

namespace {

// With an empty reason the pattern ends in a blank; trimming leaves "HTTP 404".
QString statusText(int status, const QString &reason) {
    return QStringLiteral("HTTP %1 %2").arg(status).arg(reason).trimmed();
}

} // namespace

QString refusedMediaStatus(int status, const QString &reason, bool rangeAsked) {
    if (status == 200 || (status == 206 && rangeAsked))
        return {};
    if (status == 206)
        return statusText(status, reason) + QStringLiteral(" to a request for the whole resource");
    if (status >= 200 && status <= 299)
        return statusText(status, reason) + QStringLiteral(": the answer carries no resource");
    return statusText(status, reason);
}

QString contentLengthFault(const QList<QByteArray> &values) {
    // `field` holds the length agreed within one value, `framing` the one agreed across values:
    // "5, 5" then "5" passes, "5, 6" stops in the inner loop, "5" then "6" at the comparison below
    // it.
    std::optional<qint64> framing;
    for (const QByteArray &value : values) {
        std::optional<qint64> field;
        for (const QByteArray &part : value.split(',')) {
            const std::optional<qint64> number = decimalDigits(part.trimmed());
            if (!number || (field && *field != *number))
                return QStringLiteral("Invalid Content-Length \"%1\"")
                    .arg(QString::fromLatin1(value));
            field = number;
        }
        if (framing && *framing != *field)
            return QStringLiteral("Content-Length values that differ: %1 and %2")
                .arg(*framing)
                .arg(*field);
        framing = field;
    }
    return {};
}

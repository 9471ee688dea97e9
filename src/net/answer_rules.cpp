/*
 * Checks an answer's status and its Content-Length fields before the body is used. Both checks
 * return an empty string when they find nothing against the answer, and otherwise a text that says
 * what is wrong.
 */
#include "net/answer_rules.h"

#include <algorithm>
#include <optional>

namespace {

QString statusText(int status, const QString &reason) {
    return QStringLiteral("HTTP %1 %2").arg(status).arg(reason).trimmed();
}

bool allDigits(const QByteArray &text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

QString refusedMediaStatus(int status, const QString &reason, bool rangeAsked) {
    if (status == 200 || (status == 206 && rangeAsked))
        return {};
    if (status == 206)
        return statusText(status, reason) + QStringLiteral(" to a request for the whole resource");
    // A 204, for one, is a success in HTTP but is refused here: of the 2xx codes, 200 passes, and
    // 206 when a range was asked for.
    if (status >= 200 && status <= 299)
        return statusText(status, reason) + QStringLiteral(": the answer carries no resource");
    return statusText(status, reason);
}

QString contentLengthFault(const QList<QByteArray> &values) {
    std::optional<qint64> framing;
    for (const QByteArray &value : values) {
        std::optional<qint64> field;
        // One field may hold a list: "5, 5" counts as 5, while "5, 6" is a fault. split() gives at
        // least one part, so an empty value fails as no number, and `field` is set whenever this
        // loop runs to its end.
        for (const QByteArray &part : value.split(',')) {
            const QByteArray digits = part.trimmed();
            // 18 digits stay below 2^63 whatever they are.
            const bool number = !digits.isEmpty() && digits.size() <= 18 && allDigits(digits);
            if (!number || (field && *field != digits.toLongLong()))
                return QStringLiteral("Invalid Content-Length \"%1\"")
                    .arg(QString::fromLatin1(value));
            field = digits.toLongLong();
        }
        if (framing && *framing != *field)
            return QStringLiteral("Content-Length values that differ: %1 and %2")
                .arg(*framing)
                .arg(*field);
        framing = field;
    }
    return {};
}

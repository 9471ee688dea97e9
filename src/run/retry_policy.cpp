/*
 * Works out the wait before a retry: the server's wish, capped, or a doubling delay when parsing
 * yields -1.
 */
#include "run/retry_policy.h"

#include <QLocale>

#include <algorithm>

int retryAfterSeconds(const QByteArray &value, const QDateTime &now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? -1 : int(std::min<qint64>(seconds, INT_MAX));
    // The HTTP date, IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT", always in English.
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(text),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return -1;
    // The quoted 'GMT' is matched as mere text, leaving local time; without this the wait shifts
    // by the zone's offset.
    when.setTimeSpec(Qt::UTC);
    return int(std::clamp<qint64>(now.secsTo(when), 0, INT_MAX));
}

int RetryPolicy::waitSeconds(int retry, const QByteArray &retryAfter, const QDateTime &now) const {
    const int asked = retryAfterSeconds(retryAfter, now);
    if (asked >= 0)
        return std::min(asked, maxWaitSeconds);
    // Retry 3 gives 1 << 2, 4 seconds; the clamp keeps the shift count valid.
    return 1 << std::clamp(retry - 1, 0, 16);
}

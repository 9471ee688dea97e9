/*
 * Measures progress in windows: received bytes are counted against a mark, and 1024 of them move
 * both the mark and the window's start. The check compares the window's age with the limit and
 * yields either a reason to give up or the time left.
 */
#include "http_rules/stall_rule.h"

#include <algorithm>

void StallRule::startHop() {
    m_windowStart = std::chrono::milliseconds(0);
    // The total runs on across hops; moving the mark keeps an earlier hop's bytes out of this one.
    m_receivedAtWindowStart = m_received;
}

void StallRule::noteReceived(qint64 bytes, std::chrono::milliseconds now) {
    m_received += bytes;
    if (m_received - m_receivedAtWindowStart >= kMinBytesPerWindow) {
        m_receivedAtWindowStart = m_received;
        m_windowStart = now;
    }
}

StallRule::Check StallRule::check(std::chrono::milliseconds now,
                                  std::optional<std::chrono::milliseconds> sent) {
    // `now` is not looked at here, so before the request is sent the caller must ask only once the
    // limit is up.
    if (!sent) // worded like a connect failure that timed out, with our limit in it
        return {QStringLiteral("Connecting timed out [%1ms]").arg(m_limit.count()), {}};
    // The time to connect is not the server's to fill with data.
    m_windowStart = std::max(m_windowStart, *sent);
    // With a limit of 30000 ms and a window begun at 5000, a check at 20000 leaves 15000.
    const std::chrono::milliseconds left = m_windowStart + m_limit - now;
    if (left.count() > 0)
        return {std::nullopt, left};
    const QString seconds = QString::number(m_limit.count() / 1000.0);
    const qint64 trickled = m_received - m_receivedAtWindowStart;
    return {
        trickled == 0
            ? QStringLiteral("No data received for %1 s; the transfer was given up").arg(seconds)
            : QStringLiteral("Only %1 bytes received in %2 s; the transfer was given up")
                  .arg(trickled)
                  .arg(seconds),
        {}};
}

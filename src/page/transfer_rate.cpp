/*
 * Measures speed between the oldest and newest samples kept, dropping old ones as new ones come.
 */
#include "page/transfer_rate.h"

void TransferRate::restart(const QDateTime &at, qint64 bytes) {
    m_samples = {{at, bytes}};
}

void TransferRate::add(const QDateTime &at, qint64 bytes) {
    m_samples.append({at, bytes});
    const QDateTime windowStart = at.addMSecs(-m_window.count());
    // With a 5 s window and samples at 0, 4, 6 and 10 s, only 0 goes: 4 still covers the start at
    // 5.
    while (m_samples.size() > 2 && m_samples.at(1).at <= windowStart)
        m_samples.removeFirst();
}

std::optional<double> TransferRate::bytesPerSecond() const {
    if (m_samples.size() < 2)
        return std::nullopt;
    const Sample &first = m_samples.first();
    const Sample &last = m_samples.last();
    const qint64 span = first.at.msecsTo(last.at);
    if (span <= 0)
        return std::nullopt;
    return double(last.bytes - first.bytes) * 1000.0 / double(span);
}

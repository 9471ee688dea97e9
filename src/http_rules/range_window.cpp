/*
 * Cuts one window out of a body that arrives in chunks, using running counts of bytes seen and
 * taken.
 */
#include "http_rules/range_window.h"

#include <QtGlobal>

QByteArrayView RangeWindow::pass(QByteArrayView chunk) {
    // With skip 5 and chunks of 4 bytes, the first gives nothing and the second starts at 1.
    const qint64 start = qBound<qint64>(0, m_skip - m_seen, chunk.size());
    m_seen += chunk.size();
    const qint64 length = qMin<qint64>(chunk.size() - start, m_take - m_taken);
    m_taken += length;
    return chunk.sliced(start, length);
}

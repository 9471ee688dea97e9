/*
 * Each chunk is taken whole or refused whole, so the limit is never passed.
 */
#include "http/memory_target.h"

QString MemoryTarget::write(QByteArrayView bytes) {
    if (m_bytes.size() + bytes.size() > m_maxBytes)
        return QStringLiteral("The answer is larger than %1 bytes").arg(m_maxBytes);
    m_bytes.append(bytes);
    return {};
}

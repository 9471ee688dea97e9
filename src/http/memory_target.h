/*
 * Gathers the chunks in one byte array; take() hands it over once the body is complete.
 */
#pragma once

#include "http/body_target.h"

#include <QByteArray>

// A body kept in memory, refused beyond `maxBytes`.
class MemoryTarget final : public BodyTarget {
public:
    explicit MemoryTarget(qint64 maxBytes) : m_maxBytes(maxBytes) {}
    QString open() override { return {}; }
    QString write(QByteArrayView bytes) override;
    QString close() override { return {}; }
    void discard() override { m_bytes.clear(); }

    const QByteArray &bytes() const { return m_bytes; }
    // Leaves the target empty, so a second call returns no bytes.
    QByteArray take() { return std::exchange(m_bytes, {}); }

private:
    qint64 m_maxBytes;
    QByteArray m_bytes;
};

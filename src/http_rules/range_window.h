#pragma once

#include <QByteArrayView>

// Of a body that holds more than we want, the bytes of one window: a server that ignores a Range
// request sends the whole resource.
class RangeWindow {
public:
    RangeWindow(qint64 skip, qint64 take) : m_skip(skip), m_take(take) {}
    // The part of the next chunk that lies in the window.
    QByteArrayView pass(QByteArrayView chunk);
    bool full() const { return m_taken == m_take; }
    qint64 taken() const { return m_taken; }
    qint64 seen() const { return m_seen; }

private:
    qint64 m_skip;
    qint64 m_take;
    qint64 m_seen = 0;
    qint64 m_taken = 0;
};

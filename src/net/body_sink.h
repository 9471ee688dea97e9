#pragma once

#include "net/body_transform.h"
#include "net/byte_range.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QNetworkReply;

// How much of a body Qt may hold before we have passed it on, and how much we take at a time.
inline constexpr qint64 kBodyChunkBytes = 1 << 20;

// Where a body's bytes go. Each call returns an error text, empty on success.
class BodyTarget {
public:
    virtual ~BodyTarget() = default;
    virtual QString open() = 0;
    virtual QString write(QByteArrayView bytes) = 0;
    virtual QString close() = 0;
    virtual void discard() = 0; // a body that broke off leaves nothing behind
};

// A new file at a save path, made with its missing folders when the body starts; links inside
// temp/ are never followed (no_follow_file.h).
class FileTarget final : public BodyTarget {
public:
    explicit FileTarget(const QString &savePath) : m_savePath(savePath) {}
    QString open() override;
    QString write(QByteArrayView bytes) override;
    QString close() override;
    void discard() override;

private:
    QString writeFailure() const;
    QString m_savePath;
    QFile m_file; // opened on a descriptor, so it knows no name
};

// A small body kept in memory, refused beyond `maxBytes`.
class MemoryTarget final : public BodyTarget {
public:
    explicit MemoryTarget(qint64 maxBytes) : m_maxBytes(maxBytes) {}
    QString open() override { return {}; }
    QString write(QByteArrayView bytes) override;
    QString close() override { return {}; }
    void discard() override { m_bytes.clear(); }
    const QByteArray &bytes() const { return m_bytes; }

private:
    qint64 m_maxBytes;
    QByteArray m_bytes;
};

// Of a body that holds more than we want, the bytes of one window: a server that ignores a Range
// request sends the whole resource.
class RangeWindow {
public:
    RangeWindow(qint64 skip, qint64 take) : m_skip(skip), m_take(take) {}
    // The part of the next chunk that lies in the window.
    QByteArrayView pass(QByteArrayView chunk);
    bool full() const { return m_taken == m_take; }
    qint64 taken() const { return m_taken; }

private:
    qint64 m_skip;
    qint64 m_take;
    qint64 m_seen = 0;
    qint64 m_taken = 0;
};

// Moves a successful reply's body to its target chunk by chunk as it arrives, through the
// window and the transform when there are any.
class BodySink : public QObject {
public:
    BodySink(QNetworkReply *reply, BodyTarget &target, std::optional<RangeWindow> window,
             std::unique_ptr<BodyTransform> transform);

    const QString &error() const { return m_error; }
    qint64 received() const { return m_received; }
    // The window is full: the rest of the body is not wanted, and its reception was stopped.
    bool stoppedEarly() const { return m_stoppedEarly; }
    const std::optional<RangeWindow> &window() const { return m_window; }

    // Opens the target, then passes on whatever has arrived and keeps passing.
    bool start();
    // The body has ended normally: pass what is left, end the transform and close the target.
    bool finish();
    void discard() { m_target.discard(); }

private:
    void drain();
    bool put(QByteArrayView bytes);
    bool fail(const QString &error);
    bool failTurning();

    QNetworkReply *m_reply;
    BodyTarget &m_target;
    std::optional<RangeWindow> m_window;
    std::unique_ptr<BodyTransform> m_transform;
    QByteArray m_turned; // the transform's output, reused between chunks
    QString m_error;
    qint64 m_received = 0;
    bool m_stoppedEarly = false;
};

/*
 * Carries a reply's body through an optional window and an optional transform into a file or
 * memory. start() opens the target and drains what has arrived, readyRead drains again, and
 * finish() takes the remainder, ends the transform and closes the target. An error is kept in
 * m_error, which stops the draining, and aborts the reply.
 */
#include "net/body_sink.h"

#include "net/no_follow_file.h"
#include "net/write_all.h"

#include <QNetworkReply>

QString FileTarget::open() {
    return openNewFile(m_file, m_savePath);
}

QString FileTarget::write(QByteArrayView bytes) {
    return writeAll(m_file, bytes.data(), bytes.size()) ? QString() : writeFailure();
}

QString FileTarget::close() {
    m_file.close();
    // QFile flushes its buffer on closing, so a failed write may show only now.
    return m_file.error() == QFileDevice::NoError ? QString() : writeFailure();
}

void FileTarget::discard() {
    if (!m_file.isOpen())
        return; // nothing of ours stands at the save path
    m_file.close();
    removeFile(m_savePath);
}

QString FileTarget::writeFailure() const {
    return QStringLiteral("Cannot write %1: %2").arg(m_savePath, m_file.errorString());
}

QString MemoryTarget::write(QByteArrayView bytes) {
    if (m_bytes.size() + bytes.size() > m_maxBytes)
        return QStringLiteral("The answer is larger than %1 bytes").arg(m_maxBytes);
    m_bytes.append(bytes);
    return {};
}

QByteArrayView RangeWindow::pass(QByteArrayView chunk) {
    // With skip 10, take 5 and chunks of 8 bytes, the first chunk gives start 8 and length 0; the
    // second gives start 2 and length 5, which fills the window.
    const qint64 start = qBound<qint64>(0, m_skip - m_seen, chunk.size());
    m_seen += chunk.size();
    const qint64 length = qMin<qint64>(chunk.size() - start, m_take - m_taken);
    m_taken += length;
    return chunk.sliced(start, length);
}

BodySink::BodySink(QNetworkReply *reply, BodyTarget &target, std::optional<RangeWindow> window,
                   std::unique_ptr<BodyTransform> transform)
    : m_reply(reply), m_target(target), m_window(window), m_transform(std::move(transform)) {}

bool BodySink::start() {
    if (const QString error = m_target.open(); !error.isEmpty())
        return fail(error);
    connect(m_reply, &QNetworkReply::readyRead, this, &BodySink::drain);
    // Bytes that came before the connection was made may bring no further signal, so they are
    // taken now. This can already fail, hence the check of m_error below.
    drain();
    return m_error.isEmpty();
}

bool BodySink::finish() {
    drain();
    if (!m_error.isEmpty())
        return false;
    if (m_transform) {
        // The transform may have held bytes back until it knew the end; they must be written
        // before the target closes.
        m_turned.clear();
        if (!m_transform->finish(m_turned))
            return failTurning();
        if (const QString error = m_target.write(m_turned); !error.isEmpty())
            return fail(error);
    }
    if (const QString error = m_target.close(); !error.isEmpty())
        return fail(error);
    return true;
}

void BodySink::drain() {
    while (m_error.isEmpty() && !m_stoppedEarly && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(kBodyChunkBytes);
        m_received += chunk.size();
        if (!put(m_window ? m_window->pass(chunk) : QByteArrayView(chunk)))
            return;
        // A reply that has finished by itself is not marked as stopped early, even when its last
        // bytes fill the window.
        if (m_window && m_window->full() && !m_reply->isFinished()) {
            // Set before abort(), which can emit the reply's signals at once: their handlers then
            // see why it ended.
            m_stoppedEarly = true;
            m_reply->abort(); // the rest of the resource is not ours to keep
        }
    }
}

bool BodySink::put(QByteArrayView bytes) {
    // A chunk wholly outside the window ends here and never reaches the transform.
    if (bytes.isEmpty())
        return true;
    if (!m_transform) {
        const QString error = m_target.write(bytes);
        return error.isEmpty() || fail(error);
    }
    m_turned.clear();
    if (!m_transform->process(bytes, m_turned))
        return failTurning();
    const QString error = m_target.write(m_turned);
    return error.isEmpty() || fail(error);
}

// What was written cannot be trusted as media: nothing stays.
bool BodySink::failTurning() {
    m_target.discard();
    return fail(m_transform->error());
}

bool BodySink::fail(const QString &error) {
    m_error = error;
    m_reply->abort(); // stop receiving: the body is of no use now
    return false;
}

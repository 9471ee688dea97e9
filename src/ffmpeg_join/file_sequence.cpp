#include "file_sequence.h"

#include "files/no_follow_file.h"
#include "media_heads/mp4_media_segment.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// How much of a file's head is looked through for the box a media segment starts with, past the
// `free` and `skip` boxes a packager may put in front of it.
constexpr qint64 kBoxHeadBytes = 4096;

// How much of an MPEG-TS file is read to see whether it goes on with the run: its program map
// table comes first, its first packet of the track's kind within a frame or so.
constexpr qint64 kTransportStreamHeadBytes = 1024 * 1024;

} // namespace

int FileSequence::read(uint8_t *buffer, int size) {
    for (;;) {
        if (m_callBytes >= kCallBytes || m_totalLeft <= 0) {
            m_overLimit = true;
            return AVERROR(EFBIG);
        }
        if (!m_current.isOpen()) {
            if (m_done == m_files.size())
                return AVERROR_EOF;
            m_error = openFileToRead(m_current, m_files[m_done]);
            if (!m_error.isEmpty())
                return AVERROR(EIO);
            m_runEnded = m_done != m_runStart && !goesOn();
            if (!m_error.isEmpty())
                return AVERROR(EIO);
            continue;
        }
        if (m_runEnded)
            return AVERROR_EOF;
        const qint64 got =
            m_current.read(reinterpret_cast<char *>(buffer),
                           std::min({qint64(size), kCallBytes - m_callBytes, m_totalLeft}));
        if (got > 0) {
            m_callBytes += got;
            count(got);
            return int(got);
        }
        if (got < 0) {
            m_error =
                QStringLiteral("Cannot read %1: %2").arg(m_files[m_done], m_current.errorString());
            return AVERROR(EIO);
        }
        m_current.close();
        ++m_done;
    }
}

bool FileSequence::nextRunIsTransportStream() {
    QByteArray head;
    const qint64 wanted = std::min<qint64>(kContainerProbeBytes, m_totalLeft);
    for (qsizetype i = m_done; i < m_files.size() && head.size() < wanted; ++i) {
        QFile file;
        if (!openFileToRead(file, m_files[i]).isEmpty())
            break;
        head += file.read(wanted - head.size());
    }
    count(head.size());
    return looksLikeTransportStream(head) == true;
}

void FileSequence::beginRun(bool transportStream) {
    m_runStart = m_done;
    m_runEnded = false;
    m_transportStream = transportStream;
    m_transportStreamRun = TransportStreamRun(m_type);
    if (!transportStream || atEnd())
        return;
    // What the files after it go on from, before the demuxer has given anything.
    QFile file;
    if (openFileToRead(file, m_files[m_done]).isEmpty())
        m_transportStreamRun.take(readHead(file));
}

QString FileSequence::runName() const {
    return QFileInfo(m_files.value(m_runStart)).fileName();
}

QByteArray FileSequence::runHead() const {
    QFile file;
    if (!openFileToRead(file, m_files.value(m_runStart)).isEmpty())
        return {};
    return file.read(4096);
}

bool FileSequence::goesOn() {
    if (!m_transportStream)
        return isMp4MediaSegment(m_current.peek(kBoxHeadBytes), m_current.size());
    const TransportStreamHead head = readHead(m_current);
    if (!m_current.seek(0)) {
        m_error =
            QStringLiteral("Cannot read %1: %2").arg(m_files[m_done], m_current.errorString());
        return false;
    }
    if (!m_transportStreamRun.goesOnWith(head))
        return false;
    m_transportStreamRun.take(head);
    return true;
}

TransportStreamHead FileSequence::readHead(QFile &file) {
    const TransportStreamHead head = readTransportStreamHead(
        file, m_type, m_transportStreamRun.ids(), std::min(kTransportStreamHeadBytes, m_totalLeft));
    count(head.bytesRead);
    return head;
}

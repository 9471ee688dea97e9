#pragma once

#include "transport_stream_head.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>

// What one call into a demuxer may read. A frame larger than this is no frame of any HLS stream;
// without a bound, a picture whose parser never finds the end of a frame would be read whole
// into memory in one call that never returns, and no stop would be seen.
inline constexpr int kCallMegabytes = 16;
inline constexpr qint64 kCallBytes = qint64(kCallMegabytes) * 1024 * 1024;

// The files of one track, read one after the other as one stream, a run at a time: each run is
// read by a demuxer of its own, which a run needs where the stream starts over. MPEG-TS segments
// are pieces of one stream, cut anywhere (in the middle of a frame, even of a packet): they go on
// in one run for as long as they continue each other, and a file whose program lists other
// streams or other codecs, whose time jumps, or which is no MPEG-TS, begins a new one. Of the
// other containers, every file begins a run, as packed audio starts from its own timestamp in
// each, but for the media segments of a fragmented MP4, which need their initialisation section in
// front of them: another section begins a new run.
class FileSequence {
public:
    FileSequence(const QStringList &files, AVMediaType type)
        : m_files(files), m_type(type), m_transportStreamRun(type) {}

    int read(uint8_t *buffer, int size);
    static int read(void *opaque, uint8_t *buffer, int size) {
        return static_cast<FileSequence *>(opaque)->read(buffer, size);
    }

    // Whether the next run reads as MPEG-TS, as FFmpeg's probe sees the head of its files.
    bool nextRunIsTransportStream();
    // The next run starts at the file after the last one read.
    void beginRun(bool transportStream);
    // A packet of the track that the run's demuxer gave: its stream's id and codec, and its time
    // in kMpegTime.
    void passed(int id, AVCodecID codec, int64_t time) {
        if (m_transportStream)
            m_transportStreamRun.passed(id, codec, time);
    }

    bool atEnd() const { return m_done == m_files.size(); }
    // Whether the demuxer ended the run in the middle of a file, whose rest it would leave unread.
    bool cutShort() const { return m_current.isOpen() && !m_runEnded; }
    QString runName() const;
    // The first bytes of the run's first file, where a tag of its own would stand.
    QByteArray runHead() const;
    // Every call into a demuxer is counted apart.
    void beginCall() { m_callBytes = 0; }
    // No more than `bytes` are read of the files in all, from here on, heads looked at included.
    void limitTotal(qint64 bytes) { m_totalLeft = bytes; }
    bool overLimit() const { return m_overLimit; }

    qsizetype done() const { return m_done; }
    const QString &error() const { return m_error; }

private:
    // Whether the file just opened goes on with the run in hand.
    bool goesOn();
    TransportStreamHead readHead(QFile &file);
    void count(qint64 bytes) { m_totalLeft -= std::min(bytes, m_totalLeft); }

    QStringList m_files;
    AVMediaType m_type;
    qsizetype m_done = 0;
    qsizetype m_runStart = 0;
    bool m_runEnded = false;
    bool m_transportStream = false;
    TransportStreamRun m_transportStreamRun;
    qint64 m_callBytes = 0;
    qint64 m_totalLeft = std::numeric_limits<qint64>::max();
    bool m_overLimit = false;
    QFile m_current;
    QString m_error;
};

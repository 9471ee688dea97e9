#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// One WebVTT segment of an HLS subtitle rendition (RFC 8216 §3.5), read the way a WebVTT parser
// reads a file: its header's X-TIMESTAMP-MAP, then its cues one at a time, so that a body of any
// size costs no more memory than the body itself. The body is the server's: nothing in it is
// trusted. Pure.

// The MPEG-2 time (90 kHz ticks, 33 bits) at which the segment's LOCAL cue time falls.
struct TimestampMap {
    qint64 mpegTs = 0; // below 2^33
    qint64 local = 0;  // milliseconds
};

constexpr qint64 kMpegTsWrap = qint64(1) << 33;

struct WebVttCue {
    qint64 start = 0; // milliseconds, on the segment's own clock
    qint64 end = 0;
    QByteArrayView settings; // blanks trimmed; empty when there are none or they held "-->"
    QByteArrayView payload;  // its lines as written, line ends among them LF, CRLF or CR
};

class WebVttSegmentReader {
public:
    explicit WebVttSegmentReader(QByteArrayView body);

    // Why the body cannot be used, one sentence for the log; empty when it can. The sentence
    // holds nothing of the body.
    const QString &refusal() const { return m_refusal; }
    const std::optional<TimestampMap> &map() const { return m_map; }

    // The next cue in the body's order, past blocks that are no cue or a malformed one.
    std::optional<WebVttCue> nextCue();

private:
    QByteArrayView nextLine();
    QByteArrayView peekLine() const;
    void readHeader();

    QByteArrayView m_body;
    qsizetype m_at = 0;
    QString m_refusal;
    std::optional<TimestampMap> m_map;
};

// Gives `take` the pieces of `text` in order, with each CRLF and CR written as LF: a payload is
// measured, hashed and written without a copy of it.
template <typename Take> void withLfLineEnds(QByteArrayView text, Take take) {
    while (!text.isEmpty()) {
        const qsizetype cr = text.indexOf('\r');
        if (cr < 0) {
            take(text);
            return;
        }
        take(text.first(cr));
        take(QByteArrayView("\n"));
        text = text.sliced(cr + 1);
        if (text.startsWith('\n'))
            text = text.sliced(1);
    }
}

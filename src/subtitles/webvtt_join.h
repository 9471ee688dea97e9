#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <compare>
#include <optional>
#include <vector>

// The WebVTT segments of an HLS subtitle rendition joined into one WebVTT file whose times run
// from the stream's start. Each segment's cue times are on its own clock, tied to the stream's
// MPEG-2 clock by its X-TIMESTAMP-MAP (RFC 8216 §3.5). Time 0 is the picture's first frame where
// the join is told where that stands on the clock and the first segment maps its times to it;
// otherwise the first segment taken fixes time 0.
// Times are kept in whole milliseconds, and each segment's shift is rounded once, so no error
// adds up over a long stream. Pure.
class WebVttJoin {
public:
    // The joined text never grows past this; a segment that would take it further is refused.
    static constexpr qsizetype kMaxJoinedBytes = qsizetype(64) << 20;

    WebVttJoin() = default;
    // `pictureStart`: the picture's first presentation time on the MPEG-2 clock, in 90 kHz ticks
    // (33 bits, as the stream gives it).
    explicit WebVttJoin(std::optional<qint64> pictureStart) : m_pictureStart(pictureStart) {}

    // Adds the next segment's body, in playlist order. Returns a sentence for the log saying why
    // the body cannot be used (not WebVTT, an X-TIMESTAMP-MAP it cannot read, too large); the
    // join is then as it was before the call. std::nullopt when taken.
    std::optional<QString> addSegment(QByteArrayView body);
    qsizetype cueCount() const; // cues in the joined text
    QByteArray text() const;    // the joined WebVTT file, UTF-8

private:
    QByteArray m_text = QByteArrayLiteral("WEBVTT\n\n");
    qsizetype m_cueCount = 0;
    std::optional<qint64> m_pictureStart;
    bool m_started = false;
    qint64 m_originTicks = 0;           // the first segment's MPEG-2 time of its cue time 0
    std::optional<qint64> m_lastMpegTs; // the last map's, unwrapped past each rollover
    // A cue by its times as written out and its payload, in 128 bits of their SHA-256: small
    // enough to remember every cue of a segment, too many to be matched by design.
    struct CueKey {
        quint64 high = 0;
        quint64 low = 0;
        auto operator<=>(const CueKey &) const = default;
    };
    static CueKey cueKey(qint64 start, qint64 end, QByteArrayView payload, qsizetype *payloadSize);
    // The last segment's cues, sorted: segmenters repeat a cue that spans a boundary in both
    // segments.
    std::vector<CueKey> m_lastCues;
};

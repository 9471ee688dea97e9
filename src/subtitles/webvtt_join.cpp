#include "subtitles/webvtt_join.h"

#include "subtitles/webvtt_segment.h"
#include "subtitles/webvtt_time.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kTicksPerMillisecond = 90;

// Rounded to the nearest millisecond, halves up, negative ticks alike: a shift that rounded
// toward zero would move the cues before and after the origin by different amounts.
qint64 ticksToMilliseconds(qint64 ticks) {
    const qint64 shifted = ticks + kTicksPerMillisecond / 2;
    qint64 quotient = shifted / kTicksPerMillisecond;
    if (shifted % kTicksPerMillisecond < 0)
        --quotient;
    return quotient;
}

// The 33-bit time `ticks` taken nearest to `previous`: MPEG-2's clock wraps about every 26.5
// hours, and the cues after the wrap come after those before it.
qint64 unwrapped(qint64 ticks, qint64 previous) {
    qint64 step = (ticks - previous) % kMpegTsWrap;
    if (step < 0)
        step += kMpegTsWrap;
    if (step > kMpegTsWrap / 2)
        step -= kMpegTsWrap;
    return previous + step;
}

} // namespace

// Keyed on the payload as it will be written, with LF line ends; its length goes to
// `payloadSize`, so the payload is read once for both.
WebVttJoin::CueKey WebVttJoin::cueKey(qint64 start, qint64 end, QByteArrayView payload,
                                      qsizetype *payloadSize) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(start) + ' ' + QByteArray::number(end) + '\n');
    *payloadSize = 0;
    withLfLineEnds(payload, [&](QByteArrayView piece) {
        hash.addData(piece);
        *payloadSize += piece.size();
    });
    const QByteArray digest = hash.result();
    CueKey key;
    std::memcpy(&key.high, digest.constData(), sizeof key.high);
    std::memcpy(&key.low, digest.constData() + sizeof key.high, sizeof key.low);
    return key;
}

std::optional<QString> WebVttJoin::addSegment(QByteArrayView body) {
    WebVttSegmentReader reader(body);
    if (!reader.refusal().isEmpty())
        return reader.refusal();

    // Where the segment's cue time 0 falls on the MPEG-2 clock, in ticks; without a map it is
    // the clock's 0.
    qint64 zeroTicks = 0;
    std::optional<qint64> mpegTs = m_lastMpegTs;
    if (const std::optional<TimestampMap> &map = reader.map()) {
        mpegTs = m_lastMpegTs ? unwrapped(map->mpegTs, *m_lastMpegTs) : map->mpegTs;
        zeroTicks = *mpegTs - map->local * kTicksPerMillisecond;
    }
    // The picture's start is read as the time nearest the first map's: the two clocks are one.
    qint64 originTicks = zeroTicks;
    if (m_started)
        originTicks = m_originTicks;
    else if (reader.map() && m_pictureStart)
        originTicks = unwrapped(*m_pictureStart, *mpegTs);
    const qint64 shift = ticksToMilliseconds(zeroTicks - originTicks);

    // Each cue is measured before it is written, so that whatever the body, the text never
    // holds more than the limit; a refusal cuts it back to where the segment began.
    const qsizetype sizeBefore = m_text.size();
    qsizetype cues = 0;
    std::vector<CueKey> segmentCues;
    while (const std::optional<WebVttCue> cue = reader.nextCue()) {
        if (cue->end < cue->start)
            continue;
        const qint64 start = std::max<qint64>(cue->start + shift, 0);
        const qint64 end = cue->end + shift;
        // Past the latest time a timestamp can write, the joined file could not be read back.
        if (end <= 0 || end > kLatestWebVttTime)
            continue;
        qsizetype payloadSize = 0;
        const CueKey key = cueKey(start, end, cue->payload, &payloadSize);
        segmentCues.push_back(key);
        if (std::binary_search(m_lastCues.cbegin(), m_lastCues.cend(), key))
            continue;
        QByteArray timing = webVttTimeText(start) + " --> " + webVttTimeText(end);
        if (!cue->settings.isEmpty())
            timing.append(' ').append(cue->settings);
        timing += '\n';
        const QByteArrayView cueEnd = payloadSize > 0 ? "\n\n" : "\n";
        if (m_text.size() + timing.size() + payloadSize + cueEnd.size() > kMaxJoinedBytes) {
            m_text.truncate(sizeBefore);
            return QStringLiteral("The segment would take the joined subtitles past %1 MiB.")
                .arg(kMaxJoinedBytes >> 20);
        }
        m_text += timing;
        withLfLineEnds(cue->payload, [this](QByteArrayView piece) { m_text.append(piece); });
        m_text.append(cueEnd);
        ++cues;
    }

    m_cueCount += cues;
    m_originTicks = originTicks;
    m_started = true;
    m_lastMpegTs = mpegTs;
    std::sort(segmentCues.begin(), segmentCues.end());
    m_lastCues = std::move(segmentCues);
    return std::nullopt;
}

qsizetype WebVttJoin::cueCount() const {
    return m_cueCount;
}

QByteArray WebVttJoin::text() const {
    return m_text;
}

#include "subtitles/webvtt_segment.h"

#include "subtitles/webvtt_time.h"

namespace {

const QByteArrayView kArrow("-->");
const QByteArrayView kMapPrefix("X-TIMESTAMP-MAP=");

// WebVTT's white space within a line.
bool isWebVttSpace(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && isWebVttSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isWebVttSpace(text.back()))
        text.chop(1);
    return text;
}

struct Line {
    QByteArrayView text;
    qsizetype next = 0; // where the line after it starts
};

Line lineAt(QByteArrayView body, qsizetype at) {
    qsizetype end = at;
    while (end < body.size() && body[end] != '\n' && body[end] != '\r')
        ++end;
    qsizetype next = end;
    if (next < body.size())
        next += body[next] == '\r' && next + 1 < body.size() && body[next + 1] == '\n' ? 2 : 1;
    return {body.sliced(at, end - at), next};
}

// "MPEGTS:<ticks>,LOCAL:<time>", the two in either order, each once.
std::optional<TimestampMap> readMap(QByteArrayView text) {
    std::optional<qint64> mpegTs;
    std::optional<qint64> local;
    for (qsizetype from = 0; from <= text.size();) {
        qsizetype comma = text.indexOf(',', from);
        if (comma < 0)
            comma = text.size();
        const QByteArrayView field = trimmed(text.sliced(from, comma - from));
        from = comma + 1;
        if (field.startsWith("MPEGTS:") && !mpegTs) {
            qint64 ticks = 0;
            const QByteArrayView digits = field.sliced(7);
            // At most 11 digits: 2^33 has 10, and more could not be a 33-bit time.
            if (digits.isEmpty() || digits.size() > 11)
                return std::nullopt;
            for (const char c : digits) {
                if (c < '0' || c > '9')
                    return std::nullopt;
                ticks = ticks * 10 + (c - '0');
            }
            if (ticks >= kMpegTsWrap)
                return std::nullopt;
            mpegTs = ticks;
        } else if (field.startsWith("LOCAL:") && !local) {
            local = readWebVttTime(field.sliced(6));
            if (!local)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!mpegTs || !local)
        return std::nullopt;
    return TimestampMap{*mpegTs, *local};
}

struct Timing {
    qint64 start = 0;
    qint64 end = 0;
    QByteArrayView settings;
};

// "<start> --> <end>[ <settings>]"; the blanks around the arrow may be left out.
std::optional<Timing> readTiming(QByteArrayView line) {
    line = trimmed(line);
    const WebVttTimeRead start = readWebVttTimeAt(line);
    if (start.length == 0)
        return std::nullopt;
    QByteArrayView rest = trimmed(line.sliced(start.length));
    if (!rest.startsWith(kArrow))
        return std::nullopt;
    rest = trimmed(rest.sliced(kArrow.size()));
    const WebVttTimeRead end = readWebVttTimeAt(rest);
    if (end.length == 0)
        return std::nullopt;
    rest = rest.sliced(end.length);
    // "00:01.000x" is no time followed by settings but a time written wrong.
    if (!rest.isEmpty() && !isWebVttSpace(rest.front()))
        return std::nullopt;
    QByteArrayView settings = trimmed(rest);
    if (settings.contains(kArrow))
        settings = {};
    return Timing{start.milliseconds, end.milliseconds, settings};
}

} // namespace

WebVttSegmentReader::WebVttSegmentReader(QByteArrayView body) : m_body(body) {
    if (m_body.startsWith("\xEF\xBB\xBF"))
        m_body = m_body.sliced(3);
    const Line signature = lineAt(m_body, 0);
    if (!signature.text.startsWith("WEBVTT") ||
        (signature.text.size() > 6 && signature.text[6] != ' ' && signature.text[6] != '\t')) {
        m_refusal = QStringLiteral("The segment is not WebVTT: it does not begin with \"WEBVTT\".");
        return;
    }
    if (!m_body.isValidUtf8()) {
        m_refusal = QStringLiteral("The segment is not UTF-8 text.");
        return;
    }
    m_at = signature.next;
    readHeader();
}

QByteArrayView WebVttSegmentReader::nextLine() {
    const Line line = lineAt(m_body, m_at);
    m_at = line.next;
    return line.text;
}

QByteArrayView WebVttSegmentReader::peekLine() const {
    return lineAt(m_body, m_at).text;
}

// The header runs from the signature line to the first blank line, or to a line with an arrow,
// which is already the first cue's.
void WebVttSegmentReader::readHeader() {
    while (m_at < m_body.size()) {
        const QByteArrayView line = peekLine();
        if (line.contains(kArrow))
            return;
        nextLine();
        if (line.isEmpty())
            return;
        if (!line.startsWith(kMapPrefix))
            continue;
        // Two maps would put the cues at two times: neither can be trusted.
        if (m_map) {
            m_refusal = QStringLiteral("The segment's header holds more than one X-TIMESTAMP-MAP.");
            return;
        }
        m_map = readMap(line.sliced(kMapPrefix.size()));
        if (!m_map) {
            m_refusal = QStringLiteral("The segment's X-TIMESTAMP-MAP cannot be read.");
            return;
        }
    }
}

// Blocks are collected as WebVTT does: a line with an arrow is a cue's timing when it is the
// block's first line, or its second after an identifier; anywhere else it begins the next block,
// so a cue whose blank line was left out still ends where the next one begins.
std::optional<WebVttCue> WebVttSegmentReader::nextCue() {
    if (!m_refusal.isEmpty())
        return std::nullopt;
    while (m_at < m_body.size()) {
        qsizetype lines = 0;
        std::optional<QByteArrayView> timingLine;
        qsizetype payloadStart = -1;
        qsizetype payloadEnd = -1;
        while (m_at < m_body.size()) {
            const qsizetype lineStart = m_at;
            const QByteArrayView line = peekLine();
            if (line.isEmpty()) {
                nextLine();
                if (lines == 0)
                    continue;
                break;
            }
            if (line.contains(kArrow)) {
                if (lines > 1 || timingLine)
                    break;
                timingLine = line;
            } else if (timingLine) {
                if (payloadStart < 0)
                    payloadStart = lineStart;
                payloadEnd = lineStart + line.size();
            }
            nextLine();
            ++lines;
        }
        if (!timingLine)
            continue; // NOTE, STYLE, REGION, or text that belongs to nothing
        const std::optional<Timing> timing = readTiming(*timingLine);
        if (!timing)
            continue;
        WebVttCue cue{timing->start, timing->end, timing->settings, {}};
        if (payloadStart >= 0)
            cue.payload = m_body.sliced(payloadStart, payloadEnd - payloadStart);
        return cue;
    }
    return std::nullopt;
}

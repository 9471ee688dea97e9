// The WebVTT segments of a subtitle rendition as a server may send them: the input, cut at each
// 0x1E byte into up to 8 segments, is added segment by segment. Whatever is taken, the joined
// text is a WebVTT file within the limit whose every cue reads back, and a refusal leaves it as
// it was.

#include "fuzz_check.h"
#include "subtitles/webvtt_join.h"
#include "subtitles/webvtt_time.h"

#include <QByteArrayList>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

constexpr qsizetype kMaxSegments = 8;

const QStringList kRefusals = {
    QStringLiteral("The segment is not WebVTT: it does not begin with \"WEBVTT\"."),
    QStringLiteral("The segment is not UTF-8 text."),
    QStringLiteral("The segment's X-TIMESTAMP-MAP cannot be read."),
    QStringLiteral("The segment's header holds more than one X-TIMESTAMP-MAP."),
    QStringLiteral("The segment would take the joined subtitles past 64 MiB."),
};

QByteArrayList segmentsOf(const QByteArray &input) {
    QByteArrayList segments;
    qsizetype from = 0;
    while (segments.size() < kMaxSegments - 1) {
        const qsizetype cut = input.indexOf('\x1e', from);
        if (cut < 0)
            break;
        segments << input.mid(from, cut - from);
        from = cut + 1;
    }
    segments << input.mid(from);
    return segments;
}

QString detailOf(const QByteArray &input, const QByteArray &text) {
    return QStringLiteral("input: ") + shown(QString::fromLatin1(input)) +
           QStringLiteral("\njoined: ") + shown(QString::fromUtf8(text));
}

// "HH:MM:SS.mmm --> HH:MM:SS.mmm[ settings]", as the join writes it.
void checkTiming(QByteArrayView line, const QString &detail) {
    const qsizetype arrow = line.indexOf(" --> ");
    FUZZ_CHECK(arrow >= 12, detail);
    const std::optional<qint64> start = readWebVttTime(line.first(arrow));
    QByteArrayView rest = line.sliced(arrow + 5);
    const qsizetype blank = rest.indexOf(' ');
    const std::optional<qint64> end = readWebVttTime(blank < 0 ? rest : rest.first(blank));
    FUZZ_CHECK(start && end && *start >= 0 && *start <= *end && *end > 0, detail);
    // Hours of at least two digits, and nothing else written differently from what was read.
    FUZZ_CHECK(webVttTimeText(*start) == line.first(arrow), detail);
    FUZZ_CHECK(webVttTimeText(*end) == (blank < 0 ? rest : rest.first(blank)), detail);
    if (blank >= 0) {
        const QByteArrayView settings = rest.sliced(blank + 1);
        FUZZ_CHECK(!settings.isEmpty() && !settings.contains("-->") && settings.front() != ' ' &&
                       settings.back() != ' ' && settings.back() != '\t',
                   detail);
    }
}

// The text's cues: each a timing line, payload lines that are neither empty nor hold an arrow,
// and a blank line.
qsizetype checkCues(const QByteArray &text, const QString &detail) {
    FUZZ_CHECK(text.startsWith("WEBVTT\n\n") && !text.contains('\r'), detail);
    const QList<QByteArray> lines = text.sliced(8).split('\n');
    // A text ending in "\n\n" splits into a last empty piece after the last blank line.
    FUZZ_CHECK(lines.size() == 1 || lines.constLast().isEmpty(), detail);
    qsizetype cues = 0;
    bool inCue = false;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (!inCue) {
            checkTiming(line, detail);
            ++cues;
            inCue = true;
        } else if (line.isEmpty()) {
            inCue = false;
        } else {
            FUZZ_CHECK(!line.contains("-->"), detail);
        }
    }
    FUZZ_CHECK(!inCue, detail);
    return cues;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installFuzzMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    WebVttJoin join;
    for (const QByteArray &segment : segmentsOf(input)) {
        const QByteArray before = join.text();
        const qsizetype cuesBefore = join.cueCount();
        if (const std::optional<QString> refusal = join.addSegment(segment)) {
            FUZZ_CHECK(kRefusals.contains(*refusal), shown(*refusal));
            FUZZ_CHECK(join.text() == before && join.cueCount() == cuesBefore,
                       detailOf(input, join.text()));
        }
        const QByteArray text = join.text();
        const QString detail = detailOf(input, text);
        FUZZ_CHECK(text.size() <= WebVttJoin::kMaxJoinedBytes && text.isValidUtf8(), detail);
        FUZZ_CHECK(checkCues(text, detail) == join.cueCount(), detail);
    }

    // The joined file, read back as one segment, is written again the same: every cue in it is
    // one the join takes as it stands.
    const QByteArray text = join.text();
    WebVttJoin again;
    FUZZ_CHECK(!again.addSegment(text), detailOf(input, text));
    FUZZ_CHECK(again.text() == text && again.cueCount() == join.cueCount(),
               detailOf(input, text) + QStringLiteral("\nagain: ") +
                   shown(QString::fromUtf8(again.text())));
    return 0;
}

/*
 * Feeds WebVTT segments to a WebVttJoin and compares the joined text, the cue count and the
 * refusals with what is expected. Small helpers build segments and expected cues from byte
 * strings; the _data slots combine them into rows, and the slot of the same name runs once for
 * each row. Segments are added in playing order, because a join carries its origin, its place on
 * the MPEG-2 clock and the last segment's cues from one call to the next. Each test therefore
 * makes its own join.
 */
#include "subtitles/webvtt_join.h"

#include <QTest>

namespace {

// MPEGTS counts 90,000 ticks a second, so 900000 is 10 s and a step of 540000 is 6 s. The map says
// that the cue time in LOCAL falls on that tick; with LOCAL at 0, cue times count from the tick
// itself.
QByteArray mapAt(qint64 mpegTs, const QByteArray &local = "00:00:00.000") {
    return "MPEGTS:" + QByteArray::number(mpegTs) + ",LOCAL:" + local;
}

// The map has to stand in the header, that is, before the first blank line, to count as one.
QByteArray mapped(const QByteArray &map, const QByteArray &cues) {
    return "WEBVTT\nX-TIMESTAMP-MAP=" + map + "\n\n" + cues;
}

QByteArray unmapped(const QByteArray &cues) {
    return "WEBVTT\n\n" + cues;
}

// Builds input cues and expected ones alike. Expected cues must be given with hours and two line
// feeds at the end, since the joined text is compared byte for byte.
QByteArray cue(const QByteArray &timing, const QByteArray &payload) {
    return timing + '\n' + payload + "\n\n";
}

// For tests that need a join in a known state. A refusal is just printed and the remaining
// segments are still added, so it shows up as a difference in the caller's comparison.
WebVttJoin joinOf(const QByteArrayList &segments) {
    WebVttJoin join;
    for (const QByteArray &segment : segments) {
        const std::optional<QString> refusal = join.addSegment(segment);
        if (refusal)
            qWarning("refused: %s", qPrintable(*refusal));
    }
    return join;
}

// The segment every refusal follows, and the one after: what they come to shows whether the
// refusal left the origin, the MPEG-2 clock and the last segment's cues as they were.
const QByteArray kFirst = mapped(mapAt(900000), cue("00:05.000 --> 00:08.000", "span"));
// The map moves on by 540000 ticks and LOCAL by 6 s, so cue times mean the same as in kFirst:
// "span" is a repeat at 5 s and "next" starts at 6 s. A shifted origin would change the times, and
// forgotten cues would write "span" twice.
const QByteArray kNext =
    mapped(mapAt(1440000, "00:00:06.000"),
           cue("00:05.000 --> 00:08.000", "span") + cue("00:06.000 --> 00:07.000", "next"));

// Refusals are compared as whole strings, so a change of wording has to be made here too.
const QString kNotWebVtt = "The segment is not WebVTT: it does not begin with \"WEBVTT\".";
const QString kNotUtf8 = "The segment is not UTF-8 text.";
const QString kBadMap = "The segment's X-TIMESTAMP-MAP cannot be read.";

} // namespace

// Segments as HLS subtitle renditions serve them, joined into one file on the stream's timeline.
class TestWebVttJoin : public QObject {
    Q_OBJECT

private slots:
    // The cue count is checked apart from the text, so that dropped and repeated cues are seen not
    // to be counted.
    void joins_data() {
        QTest::addColumn<QByteArrayList>("segments");
        QTest::addColumn<QByteArray>("expected"); // after "WEBVTT\n\n"
        QTest::addColumn<int>("cues");

        // A join without segments still gives the header, and so an empty but valid file.
        QTest::newRow("nothing added") << QByteArrayList() << QByteArray() << 0;
        // The first map sets the origin at 900000. The second lies 540000 ticks, or 6 s, after it,
        // so its cue at 1 s comes out at 7 s; the third lies 12 s after it, which takes 0.5 s to
        // 12.5 s.
        QTest::newRow("each segment from 0, MPEGTS on")
            << QByteArrayList{mapped(mapAt(900000), cue("00:00.000 --> 00:04.000", "one")),
                              mapped(mapAt(1440000), cue("00:01.000 --> 00:03.000", "two")),
                              mapped(mapAt(1980000), cue("00:00.500 --> 00:05.999", "three"))}
            << cue("00:00:00.000 --> 00:00:04.000", "one") +
                   cue("00:00:07.000 --> 00:00:09.000", "two") +
                   cue("00:00:12.500 --> 00:00:17.999", "three")
            << 3;
        // The map repeats unchanged while cue times grow, so nothing may be added for the position
        // of a segment in the list.
        QTest::newRow("one map, local times running on")
            << QByteArrayList{mapped(mapAt(900000), cue("00:00:01.000 --> 00:00:03.000", "a")),
                              mapped(mapAt(900000), cue("00:00:06.500 --> 00:00:08.000", "b")),
                              mapped(mapAt(900000), cue("00:00:12.000 --> 00:00:13.000", "c"))}
            << cue("00:00:01.000 --> 00:00:03.000", "a") +
                   cue("00:00:06.500 --> 00:00:08.000", "b") +
                   cue("00:00:12.000 --> 00:00:13.000", "c")
            << 3;
        // One millisecond is 90 ticks. 44 ticks are 0.49 ms and round to 0; 45 are exactly half a
        // millisecond and round up to 1.
        QTest::newRow("ticks rounded to the nearest millisecond")
            << QByteArrayList{mapped(mapAt(900000), cue("00:00.000 --> 00:01.000", "a")),
                              mapped(mapAt(900044), cue("00:00.000 --> 00:01.000", "b")),
                              mapped(mapAt(900045), cue("00:00.000 --> 00:01.000", "c"))}
            << cue("00:00:00.000 --> 00:00:01.000", "a") +
                   cue("00:00:00.000 --> 00:00:01.000", "b") +
                   cue("00:00:00.001 --> 00:00:01.001", "c")
            << 3;
        // 6006.011 ms a segment: rounding each step would lose 11 ms over 1,000 segments.
        QByteArrayList steps{mapped(mapAt(0), cue("00:00.000 --> 00:01.000", "first"))};
        // The segments between hold a map and no cues. They still have to be added, as the clock
        // is followed from one segment to the next.
        for (qint64 i = 1; i < 999; ++i)
            steps << mapped(mapAt(i * 540541), QByteArray());
        steps << mapped(mapAt(999 * 540541), cue("00:00.000 --> 00:01.000", "last"));
        // 999 steps of 540541 ticks make 540000459, which is 6000005.1 ms, or 01:40:00.005. Steps
        // rounded to 6006 ms each would end at 01:39:59.994.
        QTest::newRow("no drift over many segments")
            << steps
            << cue("00:00:00.000 --> 00:00:01.000", "first") +
                   cue("01:40:00.005 --> 01:40:01.005", "last")
            << 2;
        // The clock has 33 bits and starts again at 0 after 2^33 - 1. The first map is 180000
        // ticks before that point and the second 360000 after it, so they are 540000 ticks, or 6
        // s, apart.
        QTest::newRow("MPEGTS wraps")
            << QByteArrayList{mapped(mapAt((qint64(1) << 33) - 180000),
                                     cue("00:00.000 --> 00:01.000", "a")),
                              mapped(mapAt(360000), cue("00:00.000 --> 00:01.000", "b")),
                              mapped(mapAt(900000), cue("00:00.000 --> 00:01.000", "c"))}
            << cue("00:00:00.000 --> 00:00:01.000", "a") +
                   cue("00:00:06.000 --> 00:00:07.000", "b") +
                   cue("00:00:12.000 --> 00:00:13.000", "c")
            << 3;
        QTest::newRow("no map") << QByteArrayList{unmapped(cue("00:01.000 --> 00:02.000", "a")),
                                                  unmapped(cue("00:08.000 --> 00:09.000", "b"))}
                                << cue("00:00:01.000 --> 00:00:02.000", "a") +
                                       cue("00:00:08.000 --> 00:00:09.000", "b")
                                << 2;
        // Time 0 is where the first segment's cue time 0 falls, not where its LOCAL does. That is
        // tick 0 here: 900000 less 10 s. Tick 1440000 is then 16 s, and the second cue starts
        // there because its time equals LOCAL.
        QTest::newRow("LOCAL not 0")
            << QByteArrayList{mapped(mapAt(900000, "00:00:10.000"),
                                     cue("00:10.000 --> 00:12.000", "a")),
                              mapped(mapAt(1440000, "00:06.000"),
                                     cue("00:06.000 --> 00:07.000", "b"))}
            << cue("00:00:10.000 --> 00:00:12.000", "a") + cue("00:00:16.000 --> 00:00:17.000", "b")
            << 2;
        QTest::newRow("map attributes reversed")
            << QByteArrayList{mapped("LOCAL:00:00:00.000,MPEGTS:900000",
                                     cue("00:00.000 --> 00:04.000", "a")),
                              mapped("LOCAL:00:00:00.000,MPEGTS:1440000",
                                     cue("00:01.000 --> 00:03.000", "b"))}
            << cue("00:00:00.000 --> 00:00:04.000", "a") + cue("00:00:07.000 --> 00:00:09.000", "b")
            << 2;
        // Without a map in its header, the second segment's cue times count from tick 0. The
        // origin is at 10 s on that clock, so 20 s becomes 10 s. Had the later line been read as a
        // map, the cue would start at 26 s.
        QTest::newRow("a map after the header is no map")
            << QByteArrayList{mapped(mapAt(900000), cue("00:01.000 --> 00:02.000", "a")),
                              unmapped("X-TIMESTAMP-MAP=" + mapAt(1440000) + "\n\n" +
                                       cue("00:20.000 --> 00:21.000", "b"))}
            << cue("00:00:01.000 --> 00:00:02.000", "a") + cue("00:00:10.000 --> 00:00:11.000", "b")
            << 2;
        // A timing line right after the map ends the header as well, and its cue must not be lost.
        QTest::newRow("header without a blank line after it")
            << QByteArrayList{"WEBVTT\nX-TIMESTAMP-MAP=" + mapAt(900000, "00:00:01.000") +
                              "\n00:02.000 --> 00:03.000\na\n"}
            << cue("00:00:02.000 --> 00:00:03.000", "a") << 1;
        // The byte order mark may stand before the signature, and each CRLF comes out as one line
        // feed, inside a payload too.
        QTest::newRow("CRLF and a BOM")
            << QByteArrayList{"\xEF\xBB\xBFWEBVTT\r\nX-TIMESTAMP-MAP=" + mapAt(0) +
                              "\r\n\r\n00:01.000 --> 00:02.000\r\nline one\r\nline two\r\n\r\n"
                              "00:03.000 --> 00:04.000\r\nthree\r\n"}
            << cue("00:00:01.000 --> 00:00:02.000", "line one\nline two") +
                   cue("00:00:03.000 --> 00:00:04.000", "three")
            << 2;
        // CR alone is a line end of its own, so two in a row make a blank line. The extra blank
        // line between the cues adds nothing.
        QTest::newRow("CR alone")
            << QByteArrayList{"WEBVTT\r\r00:01.000 --> 00:02.000\rone\rtwo\r\r\r"
                              "00:03.000 --> 00:04.000\rthree"}
            << cue("00:00:01.000 --> 00:00:02.000", "one\ntwo") +
                   cue("00:00:03.000 --> 00:00:04.000", "three")
            << 2;
        // A space or a tab must follow the signature if the line goes on. The last segment is the
        // bare signature with no line end: it is accepted and has no cues.
        QTest::newRow("signature line with a title or a tab")
            << QByteArrayList{"WEBVTT - English\n\n" + cue("00:01.000 --> 00:02.000", "a"),
                              "WEBVTT\tx\n\n" + cue("00:03.000 --> 00:04.000", "b"), "WEBVTT"}
            << cue("00:00:01.000 --> 00:00:02.000", "a") + cue("00:00:03.000 --> 00:00:04.000", "b")
            << 2;
        // Hours are optional on input and always written, with at least two digits: 1 becomes 01,
        // while 123 keeps its three.
        QTest::newRow("times with and without hours")
            << QByteArrayList{unmapped(cue("1:02:03.004 --> 123:00:00.000", "long") +
                                       cue("59:59.999 --> 01:00:00.000", "edge"))}
            << cue("01:02:03.004 --> 123:00:00.000", "long") +
                   cue("00:59:59.999 --> 01:00:00.000", "edge")
            << 2;
        QTest::newRow("a cue over a boundary written once")
            << QByteArrayList{mapped(mapAt(900000), cue("00:01.000 --> 00:02.000", "a") +
                                                        cue("00:05.000 --> 00:08.000", "span")),
                              mapped(mapAt(900000), cue("00:05.000 --> 00:08.000", "span") +
                                                        cue("00:09.000 --> 00:10.000", "b"))}
            << cue("00:00:01.000 --> 00:00:02.000", "a") +
                   cue("00:00:05.000 --> 00:00:08.000", "span") +
                   cue("00:00:09.000 --> 00:00:10.000", "b")
            << 3;
        // Repeats are recognised by their time on the joined timeline, since the maps of the two
        // segments differ.
        QTest::newRow("repeated under the next segment's own map")
            << QByteArrayList{kFirst, kNext}
            << cue("00:00:05.000 --> 00:00:08.000", "span") +
                   cue("00:00:06.000 --> 00:00:07.000", "next")
            << 2;
        // The second segment's copy is not written, yet the third must still be recognised as a
        // repeat. Remembering just the cues that the previous segment added to the text would
        // write it again.
        QTest::newRow("a cue over three segments written once")
            << QByteArrayList{mapped(mapAt(0), cue("00:04.000 --> 00:20.000", "long")),
                              mapped(mapAt(0), cue("00:04.000 --> 00:20.000", "long")),
                              mapped(mapAt(0), cue("00:04.000 --> 00:20.000", "long"))}
            << cue("00:00:04.000 --> 00:00:20.000", "long") << 1;
        // Equal times do not make a repeat; the payload has to match as well.
        QTest::newRow("same times, other text")
            << QByteArrayList{mapped(mapAt(0), cue("00:05.000 --> 00:08.000", "one")),
                              mapped(mapAt(0), cue("00:05.000 --> 00:08.000", "other"))}
            << cue("00:00:05.000 --> 00:00:08.000", "one") +
                   cue("00:00:05.000 --> 00:00:08.000", "other")
            << 2;
        // The first segment's cue time 0 is the origin; this second one's falls 2 s before it.
        QTest::newRow("before the origin dropped, a start before it clamped")
            << QByteArrayList{mapped(mapAt(900000), cue("00:05.000 --> 00:06.000", "first")),
                              mapped(mapAt(720000),
                                     cue("00:01.000 --> 00:01.500", "before") +
                                         cue("00:01.000 --> 00:02.000", "ends at 0") +
                                         cue("00:01.500 --> 00:03.000", "clamped") +
                                         cue("00:03.000 --> 00:04.000", "after"))}
            << cue("00:00:05.000 --> 00:00:06.000", "first") +
                   cue("00:00:00.000 --> 00:00:01.000", "clamped") +
                   cue("00:00:01.000 --> 00:00:02.000", "after")
            << 3;
        // A cue that ends when it starts is kept; one that ends earlier is dropped.
        QTest::newRow("end before start dropped")
            << QByteArrayList{unmapped(cue("00:05.000 --> 00:04.000", "backwards") +
                                       cue("00:04.000 --> 00:04.000", "no length"))}
            << cue("00:00:04.000 --> 00:00:04.000", "no length") << 1;
        // The last NOTE has no blank line after it, so a block must also end with the segment.
        QTest::newRow("NOTE, STYLE and REGION dropped")
            << QByteArrayList{unmapped("STYLE\n::cue { color: yellow }\n\n"
                                       "REGION\nid:fred width:40%\n\n"
                                       "NOTE a note\nover two lines\n\n" +
                                       cue("00:01.000 --> 00:02.000", "kept") + "NOTE\nlast\n")}
            << cue("00:00:01.000 --> 00:00:02.000", "kept") << 1;
        // An identifier is the line before the timing line. It must go without being taken for
        // payload, even after another cue.
        QTest::newRow("identifiers dropped")
            << QByteArrayList{unmapped("intro\n" + cue("00:01.000 --> 00:02.000", "hello") + "7\n" +
                                       cue("00:03.000 --> 00:04.000", "world"))}
            << cue("00:00:01.000 --> 00:00:02.000", "hello") +
                   cue("00:00:03.000 --> 00:00:04.000", "world")
            << 2;
        // An arrow inside the settings would make the written timing line ambiguous to a reader,
        // so the settings go and the cue stays.
        QTest::newRow("settings kept, unless they hold an arrow")
            << QByteArrayList{unmapped(cue("00:01.000 --> 00:02.000 align:start line:0%", "a") +
                                       cue("00:03.000 --> 00:04.000 x-->y", "b"))}
            << cue("00:00:01.000 --> 00:00:02.000 align:start line:0%", "a") +
                   cue("00:00:03.000 --> 00:00:04.000", "b")
            << 2;
        // Each of the first six cues breaks one rule: three digits in the fraction, seconds up to
        // 59, the "-->" arrow, a blank before settings, two digits for minutes, a bound on the
        // digits of the hours. One bad cue does not cause the segment to be refused.
        QTest::newRow("malformed cues skipped, the rest kept")
            << QByteArrayList{unmapped(
                   cue("00:01.00 --> 00:02.000", "short fraction") +
                   cue("00:61.000 --> 00:62.000", "seconds past 59") +
                   cue("00:01.000 -> 00:02.000", "no arrow") +
                   cue("00:01.000 --> 00:02.000x", "glued") +
                   cue("1:00.000 --> 2:00.000", "one-digit minutes") +
                   cue("0000000001:00:00.000 --> 0000000001:00:01.000", "ten-digit hours") +
                   cue("00:03.000 --> 00:04.000", "kept"))}
            << cue("00:00:03.000 --> 00:00:04.000", "kept") << 1;
        // A line with an arrow begins a new cue even inside a payload. The second timing line also
        // shows that blanks around the arrow are optional.
        QTest::newRow("a blank line left out between cues")
            << QByteArrayList{unmapped("00:01.000 --> 00:02.000\na\n00:03.000-->00:04.000\nb\n")}
            << cue("00:00:01.000 --> 00:00:02.000", "a") + cue("00:00:03.000 --> 00:00:04.000", "b")
            << 2;
    }

    void joins() {
        QFETCH(QByteArrayList, segments);
        QFETCH(QByteArray, expected);
        QFETCH(int, cues);
        WebVttJoin join;
        for (const QByteArray &segment : segments) {
            // The row is given up at the first refusal, with its text as the message; value_or
            // supplies an empty one when there is none.
            const std::optional<QString> refusal = join.addSegment(segment);
            QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        }
        QCOMPARE(join.text(), "WEBVTT\n\n" + expected);
        QCOMPARE(join.cueCount(), cues);
    }

    // Where the picture's first frame stands on the MPEG-2 clock, time 0 is there, whatever the
    // segments' local times say.
    void countsFromThePicturesFirstFrame_data() {
        QTest::addColumn<qint64>("pictureStart");
        QTest::addColumn<QByteArrayList>("segments");
        QTest::addColumn<QByteArray>("expected"); // after "WEBVTT\n\n"

        // The map puts cue time 10 s on the picture's first tick, so 10.5 s becomes 0.5 s. A join
        // made without the picture's start would leave the cue at 10.5 s.
        QTest::newRow("local time 10 s at the picture's start")
            << qint64(126000)
            << QByteArrayList{mapped(mapAt(126000, "00:00:10.000"),
                                     cue("00:00:10.500 --> 00:00:11.000", "a"))}
            << cue("00:00:00.500 --> 00:00:01.000", "a");
        // The maps lie 2 s and 4 s after the picture's start, at cue times 5:00:02 and 5:00:04.
        // Taking five hours off both cues leaves 2.5 s and 4.25 s.
        QTest::newRow("a VOD cut from a live event, hours in")
            << qint64(900000)
            << QByteArrayList{mapped(mapAt(900000 + 180000, "05:00:02.000"),
                                     cue("05:00:02.500 --> 05:00:03.000", "a")),
                              mapped(mapAt(900000 + 360000, "05:00:04.000"),
                                     cue("05:00:04.250 --> 05:00:05.000", "b"))}
            << cue("00:00:02.500 --> 00:00:03.000", "a") +
                   cue("00:00:04.250 --> 00:00:05.000", "b");
        // The gap of 360000 ticks, 4 s, has to stay: the first segment does not set time 0 when
        // the picture's start is given.
        QTest::newRow("subtitles that start after the picture")
            << qint64(90000)
            << QByteArrayList{mapped(mapAt(450000), cue("00:00:00.000 --> 00:00:01.000", "a"))}
            << cue("00:00:04.000 --> 00:00:05.000", "a");
        // From 90000 ticks before the wrap to 45000 after it is 135000 ticks, or 1.5 s.
        QTest::newRow("the picture starts before the clock wraps, the subtitles after")
            << (qint64(1) << 33) - 90000
            << QByteArrayList{mapped(mapAt(45000), cue("00:00:00.000 --> 00:00:01.000", "a"))}
            << cue("00:00:01.500 --> 00:00:02.500", "a");
        // The map lies 1.5 s before the picture, so 2 s becomes 0.5 s. The difference has to be
        // taken the short way round the clock and may be negative; the long way is more than 26
        // hours.
        QTest::newRow("the picture starts after the wrap, the subtitles before")
            << qint64(45000)
            << QByteArrayList{mapped(mapAt((qint64(1) << 33) - 90000),
                                     cue("00:00:02.000 --> 00:00:03.000", "a"))}
            << cue("00:00:00.500 --> 00:00:01.500", "a");
        // The map lies 1 s before the picture's start. "gone" would end at -0.1 s and is left out;
        // "cut" runs from -0.5 s to 1 s and starts at 0 instead.
        QTest::newRow("cues before the picture's start are cut at it or left out")
            << qint64(900000)
            << QByteArrayList{mapped(mapAt(810000),
                                     cue("00:00:00.000 --> 00:00:00.900", "gone") +
                                         cue("00:00:00.500 --> 00:00:02.000", "cut"))}
            << cue("00:00:00.000 --> 00:00:01.000", "cut");
        // Without a map the segments' times are the stream's own: the picture's start is not
        // known on their clock.
        QTest::newRow("no map") << qint64(126000)
                                << QByteArrayList{unmapped(
                                       cue("00:00:10.500 --> 00:00:11.000", "a"))}
                                << cue("00:00:10.500 --> 00:00:11.000", "a");
    }

    void countsFromThePicturesFirstFrame() {
        QFETCH(qint64, pictureStart);
        QFETCH(QByteArrayList, segments);
        QFETCH(QByteArray, expected);
        WebVttJoin join(pictureStart);
        // Here a map is read against a start fixed beforehand, so the first segment is shifted
        // like those after it.
        for (const QByteArray &segment : segments)
            QVERIFY(!join.addSegment(segment));
        QCOMPARE(join.text(), "WEBVTT\n\n" + expected);
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("refusal");
        const QByteArray cues = cue("00:00.000 --> 00:09.000", "x");
        // The explicit QByteArray is needed: Qt Test stores a bare literal as a QString, which
        // would not match the column's type.
        QTest::newRow("HTML") << QByteArray("<html>WEBVTT</html>") << kNotWebVtt;
        QTest::newRow("empty") << QByteArray() << kNotWebVtt;
        QTest::newRow("WEBVTTX") << "WEBVTTX\n\n" + cues << kNotWebVtt;
        QTest::newRow("lower case") << "webvtt\n\n" + cues << kNotWebVtt;
        QTest::newRow("blank before") << " WEBVTT\n\n" + cues << kNotWebVtt;
        // The byte 0xFF occurs nowhere in UTF-8. The rows after it have plausible bytes in forms
        // that UTF-8 forbids: a two-byte "/", the surrogate U+D800, the value U+110000, and a
        // three-byte character without its last byte.
        QTest::newRow("byte past UTF-8")
            << unmapped(cue("00:00.000 --> 00:09.000", "\xff")) << kNotUtf8;
        QTest::newRow("overlong") << unmapped(cue("00:00.000 --> 00:09.000", "\xc0\xaf"))
                                  << kNotUtf8;
        QTest::newRow("surrogate")
            << unmapped(cue("00:00.000 --> 00:09.000", "\xed\xa0\x80")) << kNotUtf8;
        QTest::newRow("past U+10FFFF")
            << unmapped(cue("00:00.000 --> 00:09.000", "\xf4\x90\x80\x80")) << kNotUtf8;
        QTest::newRow("cut short") << unmapped(cues) + "\xe2\x82" << kNotUtf8;
        QTest::newRow("MPEGTS not a number")
            << mapped("MPEGTS:abc,LOCAL:00:00:00.000", cues) << kBadMap;
        QTest::newRow("MPEGTS negative") << mapped("MPEGTS:-1,LOCAL:00:00:00.000", cues) << kBadMap;
        // The largest value that 33 bits hold is 2^33 - 1, so 2^33 is the first one refused.
        QTest::newRow("MPEGTS past 33 bits") << mapped(mapAt(qint64(1) << 33), cues) << kBadMap;
        QTest::newRow("LOCAL missing") << mapped("MPEGTS:900000", cues) << kBadMap;
        QTest::newRow("MPEGTS missing") << mapped("LOCAL:00:00:00.000", cues) << kBadMap;
        // Times in a map follow the rule for cues: minutes take two digits.
        QTest::newRow("LOCAL not a time") << mapped(mapAt(900000, "0:00.000"), cues) << kBadMap;
        QTest::newRow("an attribute twice")
            << mapped("MPEGTS:1,MPEGTS:2,LOCAL:00:00:00.000", cues) << kBadMap;
        QTest::newRow("an attribute unknown")
            << mapped(mapAt(900000) + ",OFFSET:1", cues) << kBadMap;
        QTest::newRow("map empty") << mapped(QByteArray(), cues) << kBadMap;
        // Both maps can be read, so this is refused with a text of its own instead of a choice
        // between them.
        QTest::newRow("two maps") << "WEBVTT\nX-TIMESTAMP-MAP=" + mapAt(900000) +
                                         "\nX-TIMESTAMP-MAP=" + mapAt(0) + "\n\n" + cues
                                  << "The segment's header holds more than one X-TIMESTAMP-MAP.";
    }

    // A refused body leaves the join as it was: the same text and count, and the segments after
    // it come out as they would have without it, whether it came first or later.
    void refusals() {
        QFETCH(QByteArray, body);
        QFETCH(QString, refusal);
        // The reference is a join that never saw the refused body.
        const QByteArray expected = joinOf({kFirst, kNext}).text();

        // With the body first, there is no origin yet, and the refusal must not set one: kFirst
        // still has to.
        WebVttJoin first;
        QCOMPARE(first.addSegment(body), refusal);
        QCOMPARE(first.text(), QByteArray("WEBVTT\n\n"));
        QCOMPARE(first.cueCount(), 0);
        QCOMPARE(first.addSegment(kFirst), std::nullopt);
        QCOMPARE(first.addSegment(kNext), std::nullopt);
        QCOMPARE(first.text(), expected);

        // With the body between the two segments, "span" must still be known as a repeat when
        // kNext arrives, hence the final count of 2.
        WebVttJoin later = joinOf({kFirst});
        const QByteArray before = later.text();
        QCOMPARE(later.addSegment(body), refusal);
        QCOMPARE(later.text(), before);
        QCOMPARE(later.cueCount(), 1);
        QCOMPARE(later.addSegment(kNext), std::nullopt);
        QCOMPARE(later.text(), expected);
        QCOMPARE(later.cueCount(), 2);
    }

    // The joined text may reach the limit exactly; a segment that would pass it is refused, and
    // the join goes on as before it.
    void limit() {
        const QByteArray timing = "00:00:00.000 --> 00:00:01.000";
        // Read as 27 bytes but written as 33, because the hours are added to both times. The limit
        // is about what is written.
        const QByteArray small = cue("00:02.000 --> 00:03.000", "b"); // 33 bytes written
        // The payload that leaves exactly 33 bytes free: 8 go to the header "WEBVTT" with its two
        // line feeds, and 3 to the line feeds of the large cue.
        const qsizetype room = WebVttJoin::kMaxJoinedBytes - 8 - (timing.size() + 3) - 33;
        WebVttJoin join;
        QCOMPARE(join.addSegment(unmapped(cue(timing, QByteArray(room, 'a')))), std::nullopt);
        const QByteArray full = join.text();
        QCOMPARE(full.size(), WebVttJoin::kMaxJoinedBytes - 33);

        const QString refusal = "The segment would take the joined subtitles past 64 MiB.";
        // One more letter makes 34 bytes, one past the limit.
        QCOMPARE(join.addSegment(unmapped(cue("00:02.000 --> 00:03.000", "bb"))), refusal);
        QCOMPARE(join.text(), full);
        QCOMPARE(join.cueCount(), 1);
        // The refused segment did not become the last one, whose cue is still not written twice.
        QCOMPARE(join.addSegment(unmapped(cue(timing, QByteArray(room, 'a')) + small)),
                 std::nullopt);
        QCOMPARE(join.text().size(), WebVttJoin::kMaxJoinedBytes);
        QCOMPARE(join.text(), full + cue("00:00:02.000 --> 00:00:03.000", "b"));
        // Even an empty payload needs 32 bytes for its timing line and line feeds, and the text is
        // full.
        QCOMPARE(join.addSegment(unmapped(cue("00:05.000 --> 00:06.000", ""))), refusal);
        QCOMPARE(join.cueCount(), 2);
    }
};

// A core application is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(TestWebVttJoin)
#include "tst_webvtt_join.moc"

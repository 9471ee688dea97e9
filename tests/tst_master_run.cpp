#include "ffmpeg_tool.h"
#include "log_lines/log_lines.h"
#include "run_test_base.h"
#include "test_files.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSize>
#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
}

using vorltest::readFile;
using vorltest::writeFile;

namespace {

// The four variants: the height the master gives, and the (small) picture actually served, so
// that the output shows which one was downloaded.
struct Served {
    int height;
    QSize picture;
};
const Served kVariants[] = {
    {1080, {320, 180}}, {720, {256, 144}}, {480, {192, 108}}, {360, {160, 90}}};

// ffmpeg's MPEG-TS streams show their first frame 1.44 s in (decoded from 1.4 s on): the
// subtitles' maps tie their 0 to that frame.
constexpr qint64 kFirstPts = 129600;

// Three two-second WebVTT segments of `language`. English restarts its local times in each
// segment and moves its map on; German keeps one map and lets its times run on, and repeats the
// cue that spans its first two segments, as segmenters do.
QList<QByteArray> subtitleSegments(const QString &language) {
    QList<QByteArray> segments;
    for (int i = 0; i < 3; ++i) {
        const bool english = language == u"en";
        const qint64 mpegts = kFirstPts + (english ? i * 180000 : 0);
        const int offset = english ? 0 : i * 2;
        QByteArray body = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:" + QByteArray::number(mpegts) +
                          ",LOCAL:00:00:00.000\n\n";
        body += QStringLiteral("00:00:0%1.500 --> 00:00:0%2.500\n%3 %4\n\n")
                    .arg(offset)
                    .arg(offset + 1)
                    .arg(english ? "Line" : "Zeile")
                    .arg(i + 1)
                    .toUtf8();
        if (!english && i < 2)
            body += "00:00:01.800 --> 00:00:02.400\nÜber die Grenze\n\n";
        segments << body;
    }
    return segments;
}

// Three segments of subtitles cut from a live event: their local times are an hour and more in,
// each segment's map ties them to the picture's clock.
QList<QByteArray> liveEventSegments() {
    QList<QByteArray> segments;
    for (int i = 0; i < 3; ++i) {
        segments << QStringLiteral("WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:%1,LOCAL:01:00:%2.000\n\n"
                                   "01:00:%3.500 --> 01:00:%4.500\nRiga %5\n\n")
                        .arg(kFirstPts + i * 180000)
                        .arg(20 + 2 * i)
                        .arg(20 + 2 * i)
                        .arg(21 + 2 * i)
                        .arg(i + 1)
                        .toUtf8();
    }
    return segments;
}

// What the run must make of them: one file, the times counted from the first frame of the track
// downloaded: the picture's, or for "mp3" the sound's, whose first sample comes 40 ms earlier.
QByteArray expectedSubtitles(const QString &language, bool sound = false) {
    const auto at = [sound](int ms) {
        ms += sound ? 40 : 0;
        return QStringLiteral("00:00:%1.%2")
            .arg(ms / 1000, 2, 10, QChar(u'0'))
            .arg(ms % 1000, 3, 10, QChar(u'0'))
            .toUtf8();
    };
    const auto cue = [&at](int from, int to, const QByteArray &text) {
        return at(from) + " --> " + at(to) + '\n' + text + "\n\n";
    };
    if (language == u"en")
        return "WEBVTT\n\n" + cue(500, 1500, "Line 1") + cue(2500, 3500, "Line 2") +
               cue(4500, 5500, "Line 3");
    return "WEBVTT\n\n" + cue(500, 1500, "Zeile 1") + cue(1800, 2400, "Über die Grenze") +
           cue(2500, 3500, "Zeile 2") + cue(4500, 5500, "Zeile 3");
}

// A variable of the environment set for as long as it lives, then as it was.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const QByteArray &value)
        : m_name(name), m_was(qgetenv(name)), m_set(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvironmentVariable() {
        if (m_set)
            qputenv(m_name, m_was);
        else
            qunsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable &) = delete;
    EnvironmentVariable &operator=(const EnvironmentVariable &) = delete;

private:
    const char *m_name;
    QByteArray m_was;
    bool m_set;
};

// What a file holds, as libavformat reads it.
struct Probe {
    QList<AVMediaType> types;
    QSize picture;
    AVCodecID textCodec = AV_CODEC_ID_NONE;
    QString textLanguage;
    QList<qint64> textStarts; // ms from the picture's first presentation
};

Probe probe(const QString &path) {
    Probe result;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return result;
    avformat_find_stream_info(format, nullptr);
    int text = -1;
    int video = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        result.types << stream->codecpar->codec_type;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video = int(i);
            result.picture = {stream->codecpar->width, stream->codecpar->height};
        }
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            text = int(i);
            result.textCodec = stream->codecpar->codec_id;
            if (const AVDictionaryEntry *language = av_dict_get(stream->metadata, "language", nullptr, 0))
                result.textLanguage = QString::fromUtf8(language->value);
        }
    }
    qint64 videoStart = -1;
    QList<qint64> starts;
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream *stream = format->streams[packet->stream_index];
        const qint64 ms = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
        if (packet->stream_index == video && (videoStart < 0 || ms < videoStart))
            videoStart = ms;
        // The muxer fills the gaps between cues with empty samples: two bytes of no text.
        if (packet->stream_index == text && packet->size > 2)
            starts << ms;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (qint64 start : starts)
        result.textStarts << start - videoStart;
    avformat_close_input(&format);
    return result;
}

} // namespace

// A master playlist of four variants, sound in two languages and subtitles in two, served over
// loopback: the run takes the variant the quality asks for and the sound and subtitles of the
// desktop's language, requests nothing else, and writes the subtitles beside the output (and
// into an MP4 it joins).
class TestMasterRun : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(startRun()); }
    void cleanup() { endRun(); }
    void mp4TakesQualityLanguageAndSubtitles();
    void subtitlesCountFromThePicturesFirstFrame();
    void mp3TakesTheDesktopLanguage_data();
    void mp3TakesTheDesktopLanguage();
    void subtitlesNeverWrittenThroughALink();
    void subtitlesThatFailLeaveTheRunWhole_data();
    void subtitlesThatFailLeaveTheRunWhole();

private:
    // Every request the run made, by target, in no order.
    QSet<QByteArray> requested() const;
    // The playlist at `path` and every line of it that is not a tag.
    QSet<QByteArray> playlistAndEntries(const QString &folder) const;
    void run(bool mp3, Quality quality, const QString &locale);

    QTemporaryDir m_media;
};

void TestMasterRun::initTestCase() {
    if (vorltest::ffmpegProgram().isEmpty())
        QSKIP("ffmpeg is missing");
    const QString site = m_media.path();
    const QStringList hls{"-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod"};
    QByteArray master = "#EXTM3U\n"
                        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\","
                        "DEFAULT=YES,AUTOSELECT=YES,URI=\"audio/en/index.m3u8\"\n"
                        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch\",LANGUAGE=\"de\","
                        "AUTOSELECT=YES,URI=\"audio/de/index.m3u8\"\n"
                        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\","
                        "LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES,URI=\"subs/en/index.m3u8\"\n"
                        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Deutsch\","
                        "LANGUAGE=\"de-AT\",AUTOSELECT=YES,URI=\"subs/de/index.m3u8\"\n"
                        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Italiano\","
                        "LANGUAGE=\"it\",AUTOSELECT=YES,URI=\"subs/it/index.m3u8\"\n";
    for (const Served &variant : kVariants) {
        const QString folder = QStringLiteral("%1/v%2").arg(site).arg(variant.height);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(vorltest::runFfmpeg(QStringList{"-f", "lavfi", "-i",
                                   QStringLiteral("testsrc=duration=6:size=%1x%2:rate=25")
                                       .arg(variant.picture.width())
                                       .arg(variant.picture.height()),
                                   "-c:v", "mpeg2video", "-g", "25"} +
                       hls + QStringList{"-hls_segment_filename", folder + "/seg%d.ts",
                                         folder + "/index.m3u8"}));
        master += QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=%1,RESOLUTION=%2x%3,"
                                 "CODECS=\"mp2v.61\",AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
                                 "v%3/index.m3u8\n")
                      .arg(variant.height * 4000)
                      .arg(variant.height * 16 / 9)
                      .arg(variant.height)
                      .toUtf8();
    }
    for (const auto &[language, frequency] : {std::pair{"en", 440}, std::pair{"de", 880}}) {
        const QString folder = QStringLiteral("%1/audio/%2").arg(site, language);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(vorltest::runFfmpeg(QStringList{"-f", "lavfi", "-i",
                                   QStringLiteral("sine=frequency=%1:duration=6:sample_rate=48000")
                                       .arg(frequency),
                                   "-c:a", "aac", "-b:a", "64k"} +
                       hls + QStringList{"-hls_segment_filename", folder + "/seg%d.ts",
                                         folder + "/index.m3u8"}));
        QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
        const QList<QByteArray> segments = subtitleSegments(language);
        for (qsizetype i = 0; i < segments.size(); ++i) {
            QVERIFY(writeFile(QStringLiteral("%1/subs/%2/%3.vtt").arg(site, language).arg(i),
                              segments[i]));
            playlist += "#EXTINF:2.0,\n" + QByteArray::number(i) + ".vtt\n";
        }
        QVERIFY(writeFile(QStringLiteral("%1/subs/%2/index.m3u8").arg(site, language),
                          playlist + "#EXT-X-ENDLIST\n"));
    }
    QByteArray italian = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    const QList<QByteArray> segments = liveEventSegments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        QVERIFY(writeFile(QStringLiteral("%1/subs/it/%2.vtt").arg(site).arg(i), segments[i]));
        italian += "#EXTINF:2.0,\n" + QByteArray::number(i) + ".vtt\n";
    }
    QVERIFY(writeFile(site + "/subs/it/index.m3u8", italian + "#EXT-X-ENDLIST\n"));
    QVERIFY(writeFile(site + "/master.m3u8", master));
}

QSet<QByteArray> TestMasterRun::requested() const {
    QSet<QByteArray> targets;
    for (const vorltest::RecordedRequest &request : m_server->requests())
        targets.insert(request.target);
    return targets;
}

QSet<QByteArray> TestMasterRun::playlistAndEntries(const QString &folder) const {
    const QByteArray prefix = '/' + folder.toUtf8() + '/';
    QSet<QByteArray> targets{prefix + "index.m3u8"};
    for (const QByteArray &line : readFile(m_media.filePath(folder + "/index.m3u8")).split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            targets.insert(prefix + line);
    }
    return targets;
}

void TestMasterRun::run(bool mp3, Quality quality, const QString &locale) {
    m_server->serveDirectory(m_media.path());
    m_state->mp3Selected = mp3;
    m_state->quality = quality;
    if (!locale.isNull())
        m_state->setDesktopLocale(locale);
    m_state->urlField.text = m_server->url(QStringLiteral("/master.m3u8"));
    QCoro::waitFor(m_state->onDownload());
}

void TestMasterRun::mp4TakesQualityLanguageAndSubtitles() {
    run(false, Quality::P480, QStringLiteral("de_AT.UTF-8"));

    QCOMPARE(requested(), QSet<QByteArray>{"/master.m3u8"} + playlistAndEntries("v480") +
                              playlistAndEntries("audio/de") + playlistAndEntries("subs/de"));
    QVERIFY2(m_state->logLines.last().startsWith("Subtitles: "),
             qPrintable(m_state->logLines.join('\n')));
    QVERIFY(m_state->logLines.contains(
        LogLines::audioJoined("Deutsch", "de", "aud", LogLines::Picked::Language)));
    QVERIFY(m_state->logLines.contains(
        LogLines::subtitlesChosen("Deutsch", "de-AT", "subs", LogLines::Picked::Language)));
    QVERIFY(m_state->logLines.contains(LogLines::qualityVariantChosen(
        "480p", LogLines::QualityPicked::AtMost, 480, "853x480", 1920000)));
    QCOMPARE(QDir("temp").entryList(QDir::Files), (QStringList{"master.de-AT.vtt", "master.mp4"}));
    QCOMPARE(readFile("temp/master.de-AT.vtt"), expectedSubtitles("de"));

    const Probe output = probe("temp/master.mp4");
    QCOMPARE(output.types,
             (QList<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE}));
    QCOMPARE(output.picture, QSize(192, 108));
    QCOMPARE(output.textCodec, AV_CODEC_ID_MOV_TEXT);
    QCOMPARE(output.textLanguage, "deu");
    const QList<qint64> cues{500, 1800, 2500, 4500};
    QCOMPARE(output.textStarts.size(), cues.size());
    for (qsizetype i = 0; i < cues.size(); ++i)
        QVERIFY2(std::abs(output.textStarts[i] - cues[i]) <= 40,
                 qPrintable(QStringLiteral("cue %1 at %2 ms").arg(i).arg(output.textStarts[i])));
}

// Subtitles whose local times are hours in, on a picture that starts 1.4 s into its clock: the
// cues stand where the maps put them from the picture's first frame, beside the file and in it.
void TestMasterRun::subtitlesCountFromThePicturesFirstFrame() {
    run(false, Quality::P480, QStringLiteral("it_IT.UTF-8"));

    QVERIFY2(QFile::exists("temp/master.mp4"), qPrintable(m_state->logLines.join('\n')));
    QCOMPARE(readFile("temp/master.it.vtt"),
             QByteArray("WEBVTT\n\n"
                        "00:00:00.500 --> 00:00:01.500\nRiga 1\n\n"
                        "00:00:02.500 --> 00:00:03.500\nRiga 2\n\n"
                        "00:00:04.500 --> 00:00:05.500\nRiga 3\n\n"));
    const Probe output = probe("temp/master.mp4");
    QCOMPARE(output.textLanguage, "ita");
    const QList<qint64> cues{500, 2500, 4500};
    QCOMPARE(output.textStarts.size(), cues.size());
    for (qsizetype i = 0; i < cues.size(); ++i)
        QVERIFY2(std::abs(output.textStarts[i] - cues[i]) <= 40,
                 qPrintable(QStringLiteral("cue %1 at %2 ms").arg(i).arg(output.textStarts[i])));
}

void TestMasterRun::mp3TakesTheDesktopLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("tag"); // as the subtitles' file names it
    QTest::newRow("de_AT.UTF-8") << "de_AT.UTF-8" << "de" << "de-AT";
    QTest::newRow("en_GB.UTF-8") << "en_GB.UTF-8" << "en" << "en";
    // Neither in French: the defaults.
    QTest::newRow("fr_FR.UTF-8") << "fr_FR.UTF-8" << "en" << "en";
    // Without a locale of the test's own, the run reads the environment's, LC_ALL first.
    QTest::newRow("LC_ALL=de_DE.UTF-8, LANG=en_US.UTF-8") << QString() << "de" << "de-AT";
}

void TestMasterRun::mp3TakesTheDesktopLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QString, tag);
    const EnvironmentVariable lcAll("LC_ALL", "de_DE.UTF-8");
    const EnvironmentVariable lang("LANG", "en_US.UTF-8");
    run(true, Quality::Best, locale);

    QCOMPARE(requested(), QSet<QByteArray>{"/master.m3u8"} + playlistAndEntries("audio/" + language) +
                              playlistAndEntries("subs/" + language));
    const QString output = "temp/master.mp3";
    QCOMPARE(QDir("temp").entryList(QDir::Files),
             (QStringList{"master." + tag + ".vtt", "master.mp3"}));
    QCOMPARE(readFile("temp/master." + tag + ".vtt"), expectedSubtitles(language, true));
    QByteArray sound;
    const QString folder = "audio/" + language;
    for (const QByteArray &line : readFile(m_media.filePath(folder + "/index.m3u8")).split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            sound += readFile(m_media.filePath(folder + '/' + QString::fromUtf8(line)));
    }
    QCOMPARE(readFile(output), sound);
}

// Links left in temp/ where the subtitles go, on the way and at the end, pointing outside: the
// files outside stay as they were, and the subtitles are files of their own.
void TestMasterRun::subtitlesNeverWrittenThroughALink() {
    QTemporaryDir outside;
    const QString aimed = outside.filePath("aimed");
    QVERIFY(writeFile(aimed, "outside"));
    QVERIFY(QDir().mkpath("temp"));
    QVERIFY(QFile::link(aimed, "temp/master.mp4.vtt~"));
    QVERIFY(QFile::link(aimed, "temp/master.de-AT.vtt"));

    run(false, Quality::P360, QStringLiteral("de_AT.UTF-8"));

    QCOMPARE(readFile(aimed), "outside");
    QVERIFY(!QFileInfo("temp/master.de-AT.vtt").isSymLink());
    QCOMPARE(readFile("temp/master.de-AT.vtt"), expectedSubtitles("de"));
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::System),
             (QStringList{"master.de-AT.vtt", "master.mp4"}));
    QCOMPARE(probe("temp/master.mp4").textCodec, AV_CODEC_ID_MOV_TEXT);
}

void TestMasterRun::subtitlesThatFailLeaveTheRunWhole_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");
    QTest::newRow("a segment refused")
        << QByteArray("/subs/de/1.vtt") << 404 << QByteArray()
        << LogLines::subtitlesLeftOut("Segment 2/3 (1.vtt) failed: HTTP 404 Not Found");
    QTest::newRow("a segment that is no WebVTT")
        << QByteArray("/subs/de/2.vtt") << 200 << QByteArray("<html>sign in</html>")
        << "The subtitles are left out: their segment 3 cannot be read (";
    QTest::newRow("their playlist refused")
        << QByteArray("/subs/de/index.m3u8") << 403 << QByteArray()
        << LogLines::subtitlesLeftOut(
               LogLines::variantFetchFailed(403, "Forbidden", LogLines::ChosenPlaylist::Subtitles));
    // Beside a complete picture and sound, subtitles still going on are not cut at what they
    // list now.
    QTest::newRow("their playlist live")
        << QByteArray("/subs/de/index.m3u8") << 200
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n0.vtt\n")
        << LogLines::subtitlesLeftOut(
               "their playlist is live, and a live stream's subtitles are not recorded.");
}

// One line says why, and the output is there as it would be without subtitles.
void TestMasterRun::subtitlesThatFailLeaveTheRunWhole() {
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    m_server->route(target, status == 200 ? vorltest::Reply::ok(body)
                                          : vorltest::Reply::withStatus(status, status == 404
                                                                                    ? "Not Found"
                                                                                    : "Forbidden"));
    run(false, Quality::Smallest, QStringLiteral("de_AT.UTF-8"));

    QVERIFY2(m_state->logLines.last().startsWith("out file: "),
             qPrintable(m_state->logLines.join('\n')));
    const auto told = std::count_if(m_state->logLines.cbegin(), m_state->logLines.cend(),
                                    [&](const QString &logged) { return logged.startsWith(line); });
    QVERIFY2(told == 1, qPrintable(m_state->logLines.join('\n')));
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"master.mp4"});
    QCOMPARE(QDir("temp").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    const Probe output = probe("temp/master.mp4");
    QCOMPARE(output.types, (QList<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}));
    QCOMPARE(output.picture, QSize(160, 90));
}

QTEST_GUILESS_MAIN(TestMasterRun)
#include "tst_master_run.moc"

#include "lines/run_messages.h"
#include "lines/size_text.h"
#include "page/my_home_page_state.h"
#include "run/run_outcome.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSize>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

extern "C" {
#include <libavformat/avformat.h>
}

using vorltest::readFile;

namespace {

// What a file holds of one kind of track: its packets in file order, their decoding times (in
// microseconds) and key flags, and the time from its first presentation to its last one's end.
struct Track {
    AVCodecID codec = AV_CODEC_ID_NONE;
    QSize size; // of a picture, as the file says it
    QList<qint64> dts;
    QList<bool> key;
    qint64 first = 0;
    qint64 end = 0;
    int streams = 0;
    qint64 duration() const { return end - first; }
};

qint64 microseconds(int64_t ts, AVRational base) {
    return av_rescale_q(ts, base, AVRational{1, 1000000});
}

// Every packet of the `type` tracks of the file at `path`, read with libavformat.
Track readTrack(const QString &path, AVMediaType type) {
    Track track;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return track;
    // The size the file itself says, before the stream info decodes a frame and finds it anyway.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *codec = format->streams[i]->codecpar;
        if (codec->codec_type == type && type == AVMEDIA_TYPE_VIDEO)
            track.size = {codec->width, codec->height};
    }
    avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == type) {
            ++track.streams;
            track.codec = format->streams[i]->codecpar->codec_id;
        }
    }
    AVPacket *packet = av_packet_alloc();
    bool any = false;
    while (av_read_frame(format, packet) >= 0) {
        const AVStream *stream = format->streams[packet->stream_index];
        if (stream->codecpar->codec_type == type) {
            const AVRational base = stream->time_base;
            const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            track.dts << microseconds(dts, base);
            track.key << bool(packet->flags & AV_PKT_FLAG_KEY);
            const qint64 pts = microseconds(packet->pts, base);
            const qint64 end = microseconds(packet->pts + packet->duration, base);
            track.first = any ? std::min(track.first, pts) : pts;
            track.end = any ? std::max(track.end, end) : end;
            any = true;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return track;
}

// The files a media playlist names (its map first, when it has one), joined into one file.
QString joinedSource(const QString &folder) {
    QByteArray bytes;
    const QString playlist = QString::fromUtf8(readFile(folder + "/index.m3u8"));
    for (const QString &line : playlist.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"#EXT-X-MAP:URI=\""))
            bytes += readFile(folder + u'/' + line.section(u'"', 1, 1));
        else if (!line.startsWith(u'#'))
            bytes += readFile(folder + u'/' + line);
    }
    const QString path = folder + "/joined.source";
    vorltest::writeFile(path, bytes);
    return path;
}

} // namespace

// Masters whose variant plays its sound from a rendition of its own, made by ffmpeg: the mp4
// output holds both tracks, every packet of each in its order and time, or says why not.
class TestTrackJoin : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pictureAndSoundBecomeOneFile_data();
    void pictureAndSoundBecomeOneFile();
    void pictureAloneWhenTheyCannotBeJoined_data();
    void pictureAloneWhenTheyCannotBeJoined();
    void stoppedJoinLeavesOnlyWholeSegments_data();
    void stoppedJoinLeavesOnlyWholeSegments();

private:
    // A stream of 5 s cut into HLS segments in site/<name>/: a test picture or a tone.
    bool makeTrack(const QString &name, const QString &segmentType, const QStringList &codec);
    void serveMaster();
    void run();

    QString m_ffmpeg;
};

void TestTrackJoin::initTestCase() {
    m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is missing");
}

void TestTrackJoin::init() {
    QVERIFY(startRun());
    m_state->mp3Selected = false;
}

void TestTrackJoin::cleanup() {
    endRun();
}

bool TestTrackJoin::makeTrack(const QString &name, const QString &segmentType,
                              const QStringList &codec) {
    const QString folder = "site/" + name;
    QDir().mkpath(folder);
    const bool picture = name == u"picture";
    const QString extension = segmentType == u"fmp4" ? QStringLiteral("m4s") : QStringLiteral("ts");
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i"};
    arguments << (picture ? QStringLiteral("testsrc=duration=5:size=160x120:rate=25")
                          : QStringLiteral("sine=frequency=440:duration=5:sample_rate=48000"));
    arguments << codec << "-g"
              << "25"
              << "-f"
              << "hls"
              << "-hls_time"
              << "2"
              << "-hls_playlist_type"
              << "vod"
              << "-hls_segment_type" << segmentType << "-hls_segment_filename"
              << folder + "/seg%d." + extension << folder + "/index.m3u8";
    QProcess ffmpeg;
    ffmpeg.start(m_ffmpeg, arguments);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning() << ffmpeg.readAllStandardError();
        return false;
    }
    return true;
}

void TestTrackJoin::serveMaster() {
    vorltest::writeFile("site/master.m3u8",
                        "#EXTM3U\n"
                        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Sound\",DEFAULT=YES,"
                        "URI=\"sound/index.m3u8\"\n"
                        "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"aud\"\n"
                        "picture/index.m3u8\n");
    m_server->serveDirectory("site");
}

void TestTrackJoin::run() {
    m_state->urlField.text = m_server->url(QStringLiteral("/master.m3u8"));
    QCoro::waitFor(m_state->onDownload());
}

void TestTrackJoin::pictureAndSoundBecomeOneFile_data() {
    QTest::addColumn<QString>("pictureSegments");
    QTest::addColumn<QStringList>("pictureCodec");
    QTest::addColumn<QString>("soundSegments");
    QTest::addColumn<QStringList>("soundCodec");

    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    const QStringList hevc{"-c:v",    "libx265", "-preset", "ultrafast",    "-pix_fmt",
                           "yuv420p", "-tag:v",  "hvc1",    "-x265-params", "log-level=none"};
    const QStringList aac{"-c:a", "aac", "-b:a", "64k"};
    QTest::newRow("MPEG-TS H.264, MPEG-TS AAC") << "mpegts" << h264 << "mpegts" << aac;
    QTest::newRow("fMP4 H.264, fMP4 AAC") << "fmp4" << h264 << "fmp4" << aac;
    QTest::newRow("MPEG-TS H.264, fMP4 AAC") << "mpegts" << h264 << "fmp4" << aac;
    QTest::newRow("fMP4 H.264, MPEG-TS AAC") << "fmp4" << h264 << "mpegts" << aac;
    QTest::newRow("MPEG-TS HEVC, MPEG-TS AC-3")
        << "mpegts" << hevc << "mpegts" << QStringList{"-c:a", "ac3", "-b:a", "96k"};
    QTest::newRow("MPEG-TS H.264, MPEG-TS MP3")
        << "mpegts" << h264 << "mpegts" << QStringList{"-c:a", "libmp3lame", "-b:a", "64k"};
}

void TestTrackJoin::pictureAndSoundBecomeOneFile() {
    QFETCH(QString, pictureSegments);
    QFETCH(QStringList, pictureCodec);
    QFETCH(QString, soundSegments);
    QFETCH(QStringList, soundCodec);
    QVERIFY(makeTrack("picture", pictureSegments, pictureCodec));
    QVERIFY(makeTrack("sound", soundSegments, soundCodec));
    const Track picture = readTrack(joinedSource("site/picture"), AVMEDIA_TYPE_VIDEO);
    const Track sound = readTrack(joinedSource("site/sound"), AVMEDIA_TYPE_AUDIO);
    QVERIFY(picture.dts.size() > 100 && sound.dts.size() > 100);
    serveMaster();

    run();

    QCOMPARE(m_state->logLines.at(4), RunMessages::audioJoined("Sound"));
    const QString output = QStringLiteral("temp/master.mp4");
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"master.mp4"});
    QCOMPARE(m_state->logLines.last(), RunMessages::outFile(QFileInfo(output).absoluteFilePath(),
                                                            getSize(QFileInfo(output).size())));
    const Track video = readTrack(output, AVMEDIA_TYPE_VIDEO);
    const Track audio = readTrack(output, AVMEDIA_TYPE_AUDIO);
    QCOMPARE(video.streams, 1);
    QCOMPARE(audio.streams, 1);
    QCOMPARE(video.codec, picture.codec);
    QCOMPARE(video.size, QSize(160, 120));
    QCOMPARE(audio.codec, sound.codec);
    // Every packet of each input, in its order, at its time relative to the other track's.
    const qint64 shift = video.first - picture.first;
    for (const auto &[out, in] : {std::pair{&video, &picture}, std::pair{&audio, &sound}}) {
        QCOMPARE(out->dts.size(), in->dts.size());
        QCOMPARE(out->key, in->key);
        for (qsizetype i = 0; i < in->dts.size(); ++i)
            QVERIFY2(std::abs(out->dts[i] - in->dts[i] - shift) <= 1000,
                     qPrintable(QStringLiteral("packet %1: %2 µs, expected %3")
                                    .arg(i)
                                    .arg(out->dts[i])
                                    .arg(in->dts[i] + shift)));
    }
    // Within a frame: 40 ms of picture, at most 1536 samples of sound at 48 kHz (AC-3, 32 ms).
    QVERIFY2(std::abs(video.duration() - picture.duration()) <= 40000,
             qPrintable(QString::number(video.duration())));
    QVERIFY2(std::abs(audio.duration() - sound.duration()) <= 32000,
             qPrintable(QString::number(audio.duration())));
}

// The picture alone, byte for byte, and a line that says why: SMPTE 302M sound travels in MPEG-TS
// but has no place in an MP4; a picture whose segments run back in time fails once the MP4 has
// been begun, and what the join wrote must not stay in front of the picture.
void TestTrackJoin::pictureAloneWhenTheyCannotBeJoined_data() {
    QTest::addColumn<QStringList>("soundCodec");
    QTest::addColumn<bool>("backInTime");
    QTest::addColumn<QString>("reason");
    const QStringList aac{"-c:a", "aac", "-b:a", "64k"};
    QTest::newRow("a codec MP4 does not take")
        << QStringList{"-c:a", "s302m", "-strict", "-2", "-ac", "2"} << false
        << "MP4 does not take the codec of the sound (s302m)";
    QTest::newRow("timestamps that run back")
        << aac << true << "The tracks cannot be joined: Invalid argument";
}

void TestTrackJoin::pictureAloneWhenTheyCannotBeJoined() {
    QFETCH(QStringList, soundCodec);
    QFETCH(bool, backInTime);
    QFETCH(QString, reason);
    QVERIFY(makeTrack("picture", "mpegts",
                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    QVERIFY(makeTrack("sound", "mpegts", soundCodec));
    if (backInTime) {
        QByteArray playlist = readFile("site/picture/index.m3u8");
        playlist.replace("seg0.ts", "first")
            .replace("seg1.ts", "seg0.ts")
            .replace("first", "seg1.ts");
        QVERIFY(vorltest::writeFile("site/picture/index.m3u8", playlist));
    }
    const QByteArray picture = readFile(joinedSource("site/picture"));
    serveMaster();

    run();

    QCOMPARE(m_state->logLines.at(4), RunMessages::audioJoined("Sound"));
    QCOMPARE(m_state->logLines.mid(m_state->logLines.size() - 3, 1),
             QStringList{RunMessages::soundNotAdded(reason)});
    QVERIFY(m_state->logLines.last().startsWith("out file: "));
    QCOMPARE(readFile("temp/master.mp4"), picture);
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"master.mp4"});
}

void TestTrackJoin::stoppedJoinLeavesOnlyWholeSegments_data() {
    // Turns of the event loop from the merge's first redraw to the stop; the join takes a turn
    // or two for these short tracks, then each segment file goes in a turn of its own.
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("amongDeletions");
    QTest::newRow("as the join begins") << 0 << false;
    QTest::newRow("among the deletions after the join") << 4 << true;
}

// The join, and the deletions of the segments after it, notice a stop: no .part stays, the
// earlier output is as it was, and every segment file left is whole.
void TestTrackJoin::stoppedJoinLeavesOnlyWholeSegments() {
    QFETCH(int, turns);
    QFETCH(bool, amongDeletions);
    QVERIFY(makeTrack("picture", "mpegts",
                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    QVERIFY(makeTrack("sound", "mpegts", {"-c:a", "aac", "-b:a", "64k"}));
    serveMaster();
    QSet<QByteArray> served;
    for (const char *folder : {"site/picture", "site/sound"}) {
        for (const QString &name :
             QDir(QString::fromLatin1(folder)).entryList({"*.ts"}, QDir::Files))
            served.insert(readFile(QString::fromLatin1(folder) + u'/' + name));
    }
    QVERIFY(QDir().mkpath("temp"));
    QVERIFY(vorltest::writeFile("temp/master.mp4", "the earlier output"));
    QTimer turn;
    int turnsTaken = 0;
    // Among the deletions: the stop comes at the first turn that sees a segment file gone, however
    // many turns the join took on a loaded machine.
    const auto deletionsBegun = [&served] {
        qsizetype files = 0;
        for (QDirIterator it("temp", {"*.ts"}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++files;
        return files < served.size();
    };
    connect(&turn, &QTimer::timeout, this, [&] {
        ++turnsTaken;
        if (amongDeletions ? !deletionsBegun() : turnsTaken < turns)
            return;
        turn.stop();
        m_state->stopDownload();
    });
    connect(m_state.get(), &MyHomePageState::redraw, this, [&] {
        if (!m_state->logLines.contains("Merge files...") || turnsTaken > 0 || turn.isActive())
            return;
        if (turns == 0)
            m_state->stopDownload();
        else
            turn.start(0);
    });
    m_state->setFrameInterval(std::chrono::nanoseconds(0));
    std::optional<RunOutcome> outcome;
    connect(m_state.get(), &MyHomePageState::runEnded, this,
            [&outcome](const RunOutcome &ended) { outcome = ended; });

    run();

    QVERIFY(outcome);
    QCOMPARE(outcome->failure, RunOutcome::Failure::Cancelled);
    QCOMPARE(m_state->logLines.last(), RunMessages::downloadStopped());
    QCOMPARE(readFile("temp/master.mp4"), QByteArray("the earlier output"));
    QVERIFY(!QFile::exists("temp.lock"));
    QDirIterator left("temp", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    qsizetype segments = 0;
    while (left.hasNext()) {
        const QString path = left.next();
        if (path == u"temp/master.mp4")
            continue;
        QVERIFY2(served.contains(readFile(path)), qPrintable(path + " is no whole segment"));
        ++segments;
    }
    // Deleted after the join, up to the stop; the rest stay.
    if (amongDeletions)
        QVERIFY2(segments > 0 && segments < served.size(), qPrintable(QString::number(segments)));
    else
        QCOMPARE(segments, served.size());
}

QTEST_GUILESS_MAIN(TestTrackJoin)
#include "tst_track_join.moc"

#include "aes_cbc.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "page/my_home_page_state.h"
#include "run/run_outcome.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

using vorltest::readFile;
using vorltest::RecordedRequest;
using vorltest::Reply;

namespace {

constexpr int kTarget = 2; // seconds per segment, and the playlist's target duration

QByteArray segmentBytes(int n) {
    return "segment " + QByteArray::number(n) + ": " + QByteArray(200 + n % 7, char('a' + n % 26));
}

// A live stream on the run's clock: segment k is published (k + 1) target durations after the
// stream began, and the playlist lists the last `window` of those published. Every segment stays
// on the server after it has left the playlist, as on a real one.
struct LiveStream {
    int startedAgo = 5 * kTarget; // seconds before the first fetch: 5 segments are out
    int window = 5;
    int total = 30;       // segments before the stream stops
    bool endList = true;  // the playlist says so once the last one is out
    int outageFrom = -1;  // seconds after the first fetch: the playlist answers 503 ...
    int outageSeconds = 0; // ... for this long
    int keyEvery = 0;      // segments per AES-128 key; 0 for segments in the clear
    int mapEvery = 0;      // segments per initialisation section; 0 for none
    int gapAt = -1;        // the segment marked #EXT-X-GAP
};

QByteArray initBytes(int j) {
    return "init " + QByteArray::number(j) + ": " + QByteArray(100, char('0' + j % 10));
}

QByteArray keyBytes(int j) {
    return QByteArray(16, char('A' + j));
}

// The IV of a segment without one in its tag: its media sequence number, big-endian.
QByteArray sequenceIv(int k) {
    QByteArray iv(16, '\0');
    qToBigEndian(quint64(k), iv.data() + 8);
    return iv;
}

// Packets of each kind in the files, read one after the other as one stream.
QHash<AVMediaType, int> packetsIn(const QStringList &files) {
    QByteArray joined;
    for (const QString &file : files)
        joined += readFile(file);
    const QString path = QStringLiteral("probe.bin");
    vorltest::writeFile(path, joined);
    QHash<AVMediaType, int> counts;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return counts;
    avformat_find_stream_info(format, nullptr);
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        ++counts[format->streams[packet->stream_index]->codecpar->codec_type];
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    QFile::remove(path);
    return counts;
}

QStringList segmentsOf(const QString &track) {
    QStringList files;
    const QDir folder("site/" + track);
    for (int k = 0; folder.exists(QStringLiteral("seg%1.ts").arg(k)); ++k)
        files << folder.filePath(QStringLiteral("seg%1.ts").arg(k));
    return files;
}

} // namespace

// A playlist without #EXT-X-ENDLIST is recorded until the stream ends, the run is stopped, or no
// new segment has come for long; each segment once, in order, and the file always whole.
class TestLiveRecording : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordsEverySegmentOnceInOrder();
    void recordingCutEarlierIsKept_data();
    void recordingCutEarlierIsKept();
    void nothingRecordedLeavesNoFile_data();
    void nothingRecordedLeavesNoFile();
    void streamThatStartsOverIsRecordedOn();
    void stopFinishesTheRecording();
    void pageFollowsTheRecording();
    void recorderHeldUpNamesTheGap();
    void outageShorterThanTheIdleLimitLosesNothing();
    void streamThatStopsUpdatingEndsAtTheIdleLimit();
    void masterWhoseVariantIsLive();
    void keyChangesKeepTheirRules();
    void mapChangesAndGapsKeepTheirRules();
    void pictureAndSoundRecordedSideBySide_data();
    void pictureAndSoundRecordedSideBySide();

private:
    void serve(const LiveStream &stream);
    // Picture and sound made by ffmpeg in site/picture and site/sound, one segment a second,
    // served as live playlists of a master: one more segment of each is out every second.
    bool serveLiveTracks();
    RunOutcome record(const QString &path = QStringLiteral("/live.m3u8"));
    // Seconds of the run's clock since the first fetch, as the server sees them.
    int elapsed() const { return int(m_firstFetch.secsTo(m_clock->now())) + m_heldUp; }
    QByteArray expected(int first, int last, const QList<int> &missing = {}) const;

    QDateTime m_firstFetch;
    int m_heldUp = 0; // seconds the stream went on while the recorder was held up
    QHash<QByteArray, int> m_requests; // by target
};

void TestLiveRecording::init() {
    QVERIFY(startRun());
    m_state->mp3Selected = false;
    m_firstFetch = m_clock->now();
    m_heldUp = 0;
    m_requests.clear();
}

void TestLiveRecording::cleanup() {
    endRun();
}

void TestLiveRecording::serve(const LiveStream &stream) {
    m_server->fallback([this, stream](const RecordedRequest &request) {
        ++m_requests[request.target];
        if (request.target.startsWith("/seg")) {
            const int n = request.target.mid(4, request.target.indexOf('.') - 4).toInt();
            if (stream.keyEvery == 0)
                return Reply::ok(segmentBytes(n));
            return Reply::ok(vorltest::aesCbcEncrypt(segmentBytes(n), keyBytes(n / stream.keyEvery),
                                                     sequenceIv(n)));
        }
        if (request.target.startsWith("/init"))
            return Reply::ok(initBytes(request.target.mid(5).toInt()));
        if (request.target.startsWith("/key"))
            return Reply::ok(keyBytes(request.target.mid(4).toInt()));
        const int now = elapsed();
        if (stream.outageFrom >= 0 && now >= stream.outageFrom &&
            now < stream.outageFrom + stream.outageSeconds)
            return Reply::withStatus(503, "Service Unavailable");
        const int published = std::min(stream.total, (stream.startedAgo + now) / kTarget);
        const int first = std::max(0, published - stream.window);
        QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:" + QByteArray::number(kTarget) +
                              "\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + "\n";
        for (int k = first; k < published; ++k) {
            if (stream.keyEvery > 0 && (k == first || k % stream.keyEvery == 0))
                playlist += "#EXT-X-KEY:METHOD=AES-128,URI=\"key" +
                            QByteArray::number(k / stream.keyEvery) + "\"\n";
            if (stream.mapEvery > 0 && (k == first || k % stream.mapEvery == 0))
                playlist += "#EXT-X-MAP:URI=\"init" + QByteArray::number(k / stream.mapEvery) +
                            "\"\n";
            if (k == stream.gapAt)
                playlist += "#EXT-X-GAP\n";
            playlist += "#EXTINF:" + QByteArray::number(kTarget) + ",\nseg" +
                        QByteArray::number(k) + ".ts\n";
        }
        if (stream.endList && published == stream.total)
            playlist += "#EXT-X-ENDLIST\n";
        return Reply::ok(playlist, "application/vnd.apple.mpegurl");
    });
}

RunOutcome TestLiveRecording::record(const QString &path) {
    QSignalSpy ended(m_state.get(), &MyHomePageState::runEnded);
    m_state->urlField.text = m_server->url(path);
    m_state->onDownload();
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000))
        return {};
    return ended.first().first().value<RunOutcome>();
}

QByteArray TestLiveRecording::expected(int first, int last, const QList<int> &missing) const {
    QByteArray bytes;
    for (int k = first; k <= last; ++k) {
        if (!missing.contains(k))
            bytes += segmentBytes(k);
    }
    return bytes;
}

void TestLiveRecording::recordsEverySegmentOnceInOrder() {
    serve({});

    const RunOutcome outcome = record();

    QVERIFY(outcome.ok());
    QVERIFY(outcome.recording);
    QCOMPARE(outcome.recordedSeconds, 30.0 * kTarget);
    QCOMPARE(readFile("temp/live.mp4"), expected(0, 29));
    for (int k = 0; k < 30; ++k)
        QCOMPARE(m_requests.value("/seg" + QByteArray::number(k) + ".ts"), 1);
    // A segment comes every target duration: each reload finds one, and the next waits a whole
    // target duration from when it began.
    for (const int wait : m_clock->waits())
        QCOMPARE(wait, kTarget * 1000);
    QCOMPARE(m_requests.value("/live.m3u8"), 1 + 25);
    QVERIFY(m_state->logLines.contains(LogLines::recordingLive()));
    QVERIFY(m_state->logLines.contains(LogLines::streamEnded(60, 30)));
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"live.mp4"});
}

void TestLiveRecording::recordingCutEarlierIsKept_data() {
    QTest::addColumn<QStringList>("leftOver"); // temporary files a crash left
    QTest::addColumn<QStringList>("kept");     // the names they are kept under
    QTest::addColumn<bool>("recording");       // whose names they are
    QTest::newRow("one track") << QStringList{"live.mp4.recording.part"}
                               << QStringList{"live~1.mp4"} << true;
    QTest::newRow("picture and sound")
        << QStringList{"live.mp4.picture.part", "live.mp4.sound.part"}
        << QStringList{"live~1.picture.mp4", "live~1.sound.mp4"} << true;
    QTest::newRow("first free name taken") << QStringList{"live.mp4.recording.part", "live~1.mp4"}
                                           << QStringList{"live~2.mp4"} << true;
    // A complete download's, or a recording's of an earlier version: no record names it.
    QTest::newRow("a merge's file")
        << QStringList{"live.mp4.part"} << QStringList{"live~1.mp4"} << false;
}

// A recording cut short by a crash left a temporary file that plays: the next recording of the
// stream keeps it as a finished file, says so, and records anew beside it.
void TestLiveRecording::recordingCutEarlierIsKept() {
    QFETCH(QStringList, leftOver);
    QFETCH(QStringList, kept);
    QFETCH(bool, recording);
    for (const QString &name : leftOver)
        QVERIFY(vorltest::writeFile("temp/" + name, "cut short: " + name.toUtf8()));
    serve({});

    const RunOutcome outcome = record();

    QVERIFY(outcome.ok());
    QCOMPARE(readFile("temp/live.mp4"), expected(0, 29));
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QString from = leftOver[i];
        QCOMPARE(readFile("temp/" + kept[i]), "cut short: " + from.toUtf8());
        const QString size = getSize(QStringLiteral("cut short: ").size() + from.size());
        QVERIFY(m_state->logLines.contains(
            recording ? LogLines::cutRecordingKept("temp/" + kept[i], size)
                      : LogLines::unfinishedFileKept("temp/" + kept[i], size)));
    }
    if (leftOver.contains("live~1.mp4")) // not a leftover: left as it stands
        QCOMPARE(readFile("temp/live~1.mp4"), QByteArray("cut short: live~1.mp4"));
}

void TestLiveRecording::nothingRecordedLeavesNoFile_data() {
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QString>("line");
    QTest::newRow("the stream ends") << true << LogLines::streamEndedEmpty();
    QTest::newRow("the stream stays silent") << false << LogLines::streamIdleEmpty(60);
}

// A stream that ends, or sends nothing for long, before its first segment was neither stopped by
// the user nor recorded: it says which, and leaves no file.
void TestLiveRecording::nothingRecordedLeavesNoFile() {
    QFETCH(bool, ends);
    QFETCH(QString, line);
    const QByteArray empty = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    m_server->routeSequence(
        "/live.m3u8", {Reply::ok(empty), Reply::ok(ends ? empty + "#EXT-X-ENDLIST\n" : empty)});

    const RunOutcome outcome = record();

    QCOMPARE(outcome.failure, RunOutcome::Failure::NoSegments);
    QCOMPARE(outcome.message, line);
    QCOMPARE(m_state->logLines.last(), line);
    QVERIFY(!m_state->logLines.contains(LogLines::downloadStopped()));
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A server that restarts its stream numbers its segments from the start again: they are a new
// run of segments, each recorded after those before, with a line.
void TestLiveRecording::streamThatStartsOverIsRecordedOn() {
    serve({}); // the segments
    const QByteArray head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:";
    const auto listing = [&head](int first, int last, bool ended) {
        QByteArray playlist = head + QByteArray::number(first) + "\n";
        for (int k = first; k <= last; ++k)
            playlist += "#EXTINF:2,\nseg" + QByteArray::number(k) + ".ts\n";
        return Reply::ok(ended ? playlist + "#EXT-X-ENDLIST\n" : playlist);
    };
    m_server->routeSequence("/restart.m3u8",
                            {listing(10, 12, false), listing(0, 1, false), listing(0, 2, true)});

    const RunOutcome outcome = record("/restart.m3u8");

    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    QCOMPARE(readFile("temp/restart.mp4"), expected(10, 12) + expected(0, 2));
    QVERIFY(m_state->logLines.contains(LogLines::streamStartedOver(10, 0)));
    QVERIFY(m_state->logLines.contains(LogLines::streamEnded(12, 6)));
}

void TestLiveRecording::stopFinishesTheRecording() {
    LiveStream stream;
    stream.endList = false;
    stream.total = 1000;
    serve(stream);
    // Stopped while the 13th segment's reload waits.
    m_clock->onWait = [this] {
        if (m_requests.value("/seg12.ts") == 1)
            m_state->stopDownload();
    };

    const RunOutcome outcome = record();

    QVERIFY(outcome.ok());
    QVERIFY(outcome.recording);
    QCOMPARE(outcome.recordedSeconds, 13.0 * kTarget);
    QCOMPARE(readFile("temp/live.mp4"), expected(0, 12));
    QVERIFY(m_state->logLines.contains(LogLines::recordingStopped(26, 13)));
    QVERIFY(!QFile::exists("temp/live.mp4.part"));
}

// The page as a recording draws it: a line of the time recorded, the bytes and the distance to
// the live edge while it runs; once stopped, what it wrote, and its file offered.
void TestLiveRecording::pageFollowsTheRecording() {
    LiveStream stream;
    stream.endList = false;
    stream.total = 1000;
    serve(stream);
    QString lineAtStop;
    bool recordingAtStop = false;
    m_clock->onWait = [&] {
        if (m_requests.value("/seg6.ts") == 1 && lineAtStop.isEmpty()) {
            recordingAtStop = m_state->recording;
            lineAtStop = m_state->progressText;
            m_state->stopDownload();
        }
    };

    const RunOutcome outcome = record();

    QVERIFY(recordingAtStop);
    QVERIFY(outcome.ok());
    QVERIFY(outcome.recording);
    const QString recorded =
        QStringLiteral("0:00:14 recorded \u00B7 ") + getSize(expected(0, 6).size());
    QVERIFY2(lineAtStop.startsWith(recorded + QStringLiteral(" \u00B7 0:00:")),
             qPrintable(lineAtStop));
    QVERIFY2(lineAtStop.endsWith(QStringLiteral(" behind live")), qPrintable(lineAtStop));
    QCOMPARE(m_state->progressText, recorded);
    QCOMPARE(m_state->writtenFile, outcome.outputPath);
    QCOMPARE(m_state->progress, 1.0);
}

void TestLiveRecording::recorderHeldUpNamesTheGap() {
    serve({});
    // While the wait after segment 10 lasts, the stream runs on 18 s more: 9 segments come out
    // besides the one due, and the window of 5 has lost 5 of them when the recorder is back.
    m_clock->onWait = [this] {
        if (m_requests.value("/seg10.ts") == 1 && m_heldUp == 0)
            m_heldUp = 9 * kTarget;
    };

    const RunOutcome outcome = record();

    QVERIFY(outcome.ok());
    const QList<int> missed{11, 12, 13, 14, 15};
    QCOMPARE(readFile("temp/live.mp4"), expected(0, 29, missed));
    for (const int k : missed)
        QCOMPARE(m_requests.value("/seg" + QByteArray::number(k) + ".ts"), 0);
    QCOMPARE(m_state->logLines.count(LogLines::segmentsMissed(5, 5 * kTarget)), 1);
    QCOMPARE(outcome.recordedSeconds, 25.0 * kTarget);
}

void TestLiveRecording::outageShorterThanTheIdleLimitLosesNothing() {
    LiveStream stream;
    stream.window = 60; // two minutes of stream on offer
    stream.outageFrom = 9;
    stream.outageSeconds = 45;
    serve(stream);

    const RunOutcome outcome = record();

    QVERIFY(outcome.ok());
    QCOMPARE(readFile("temp/live.mp4"), expected(0, 29));
    // Told once for the whole outage, not once per reload.
    QCOMPARE(m_state->logLines.filter("Reloading the playlist failed").size(), 1);
    QVERIFY(m_state->logLines.filter("left the playlist").isEmpty());
}

void TestLiveRecording::streamThatStopsUpdatingEndsAtTheIdleLimit() {
    LiveStream stream;
    stream.total = 10;
    stream.endList = false;
    serve(stream);

    const RunOutcome outcome = record();

    QVERIFY(outcome.ok());
    QCOMPARE(readFile("temp/live.mp4"), expected(0, 9));
    QVERIFY(m_state->logLines.contains(LogLines::streamIdle(60, 20, 10)));
    // Not a second longer than the limit after the last new segment, reloading at half the
    // target duration while nothing changes.
    const QList<int> waits = m_clock->waits();
    QCOMPARE(waits.last(), kTarget * 500);
    QCOMPARE(m_firstFetch.secsTo(m_clock->now()), 60 + (10 - 5) * kTarget);
}

void TestLiveRecording::masterWhoseVariantIsLive() {
    serve({});
    m_server->route("/master.m3u8",
                    Reply::ok("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nlive.m3u8\n",
                              "application/vnd.apple.mpegurl"));

    const RunOutcome outcome = record("/master.m3u8");

    QVERIFY(outcome.ok());
    QVERIFY(outcome.recording);
    QCOMPARE(readFile("temp/master.mp4"), expected(0, 29));
}

void TestLiveRecording::keyChangesKeepTheirRules() {
    LiveStream stream;
    stream.keyEvery = 4;
    serve(stream);

    const RunOutcome outcome = record();

    QVERIFY(outcome.ok());
    QCOMPARE(readFile("temp/live.mp4"), expected(0, 29));
    // Each key once, though most reloads name it again.
    for (int j = 0; j < 8; ++j)
        QCOMPARE(m_requests.value("/key" + QByteArray::number(j)), 1);
}

// Each initialisation section goes in front of the first segment it applies to, once, though
// every reload names it again at another place; a gap is left out with its line, not named as
// a segment that left the playlist.
void TestLiveRecording::mapChangesAndGapsKeepTheirRules() {
    LiveStream stream;
    stream.mapEvery = 10;
    stream.gapAt = 17;
    serve(stream);

    const RunOutcome outcome = record();

    QVERIFY(outcome.ok());
    QByteArray bytes;
    for (int k = 0; k < 30; ++k) {
        if (k % 10 == 0)
            bytes += initBytes(k / 10);
        if (k != 17)
            bytes += segmentBytes(k);
    }
    QCOMPARE(readFile("temp/live.mp4"), bytes);
    for (int j = 0; j < 3; ++j)
        QCOMPARE(m_requests.value("/init" + QByteArray::number(j)), 1);
    QCOMPARE(m_requests.value("/seg17.ts"), 0);
    QCOMPARE(m_state->logLines.count(LogLines::gapsLeftOut(1, kTarget)), 1);
    QVERIFY(m_state->logLines.filter("left the playlist").isEmpty());
    QCOMPARE(outcome.recordedSeconds, 29.0 * kTarget);
}

bool TestLiveRecording::serveLiveTracks() {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    for (const QString &track : {QStringLiteral("picture"), QStringLiteral("sound")}) {
        QDir().mkpath("site/" + track);
        const bool picture = track == u"picture";
        QStringList arguments{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i"};
        arguments << (picture ? QStringLiteral("testsrc=duration=5:size=160x120:rate=25")
                              : QStringLiteral("sine=frequency=440:duration=5:sample_rate=48000"));
        if (picture)
            arguments << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p"
                      << "-g" << "25";
        else
            arguments << "-c:a" << "aac" << "-b:a" << "64k";
        arguments << "-f" << "hls" << "-hls_time" << "1" << "-hls_playlist_type" << "vod"
                  << "-hls_segment_filename" << "site/" + track + "/seg%d.ts"
                  << "site/" + track + "/index.m3u8";
        QProcess process;
        process.start(ffmpeg, arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return false;
    }
    m_server->route("/master.m3u8",
                    Reply::ok("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Sound\","
                              "DEFAULT=YES,URI=\"sound/live.m3u8\"\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"aud\"\npicture/live.m3u8\n",
                              "application/vnd.apple.mpegurl"));
    m_server->fallback([this](const RecordedRequest &request) {
        const QString path = QString::fromUtf8(request.target);
        const QString track = path.section(u'/', 1, 1);
        if (path.endsWith(u".ts"))
            return Reply::ok(readFile("site" + path));
        const int total = int(QDir("site/" + track).entryList({"seg*.ts"}, QDir::Files).size());
        const int published = std::min(total, 2 + int(m_firstFetch.secsTo(m_clock->now())));
        QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
        for (int k = 0; k < published; ++k)
            playlist += "#EXTINF:1,\nseg" + QByteArray::number(k) + ".ts\n";
        if (published == total)
            playlist += "#EXT-X-ENDLIST\n";
        return Reply::ok(playlist, "application/vnd.apple.mpegurl");
    });
    return true;
}

void TestLiveRecording::pictureAndSoundRecordedSideBySide_data() {
    QTest::addColumn<bool>("stopped");
    QTest::newRow("to the stream's end") << false;
    QTest::newRow("stopped") << true;
}

// Both tracks recorded, then joined into one MP4 that holds every packet of the segments
// recorded; stopped, the file holds what was recorded of both.
void TestLiveRecording::pictureAndSoundRecordedSideBySide() {
    QFETCH(bool, stopped);
    if (!serveLiveTracks())
        QSKIP("ffmpeg is missing or cannot make the tracks");
    if (stopped) {
        // At the first reload's wait: two segments of each track are in.
        m_clock->onWait = [this] { m_state->stopDownload(); };
    }

    const RunOutcome outcome = record("/master.m3u8");

    QVERIFY2(outcome.ok(), qPrintable(m_state->logLines.join(u'\n')));
    QVERIFY(outcome.recording);
    const QHash<AVMediaType, int> written = packetsIn({"temp/master.mp4"});
    QVERIFY(written.value(AVMEDIA_TYPE_VIDEO) > 0);
    QVERIFY(written.value(AVMEDIA_TYPE_AUDIO) > 0);
    if (!stopped) {
        QCOMPARE(written.value(AVMEDIA_TYPE_VIDEO), packetsIn(segmentsOf("picture")).value(
                                                        AVMEDIA_TYPE_VIDEO));
        QCOMPARE(written.value(AVMEDIA_TYPE_AUDIO), packetsIn(segmentsOf("sound")).value(
                                                        AVMEDIA_TYPE_AUDIO));
    } else {
        QVERIFY(m_state->logLines.filter("Recording stopped").size() == 1);
    }
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"master.mp4"});
}

QTEST_GUILESS_MAIN(TestLiveRecording)
#include "tst_live_recording.moc"

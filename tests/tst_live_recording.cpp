#include "aes_cbc.h"
#include "lines/run_messages.h"
#include "page/my_home_page_state.h"
#include "run/run_outcome.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <optional>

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
};

QByteArray keyBytes(int j) {
    return QByteArray(16, char('A' + j));
}

// The IV of a segment without one in its tag: its media sequence number, big-endian.
QByteArray sequenceIv(int k) {
    QByteArray iv(16, '\0');
    qToBigEndian(quint64(k), iv.data() + 8);
    return iv;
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
    void stopFinishesTheRecording();
    void recorderHeldUpNamesTheGap();
    void outageShorterThanTheIdleLimitLosesNothing();
    void streamThatStopsUpdatingEndsAtTheIdleLimit();
    void masterWhoseVariantIsLive();
    void keyChangesKeepTheirRules();

private:
    void serve(const LiveStream &stream);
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
    QVERIFY(m_state->logLines.contains(RunMessages::recordingLive()));
    QVERIFY(m_state->logLines.contains(RunMessages::streamEnded(60, 30)));
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"live.mp4"});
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
    QVERIFY(m_state->logLines.contains(RunMessages::recordingStopped(26, 13)));
    QVERIFY(!QFile::exists("temp/live.mp4.part"));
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
    QCOMPARE(m_state->logLines.count(RunMessages::segmentsMissed(5, 5 * kTarget)), 1);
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
    QVERIFY(m_state->logLines.contains(RunMessages::streamIdle(60, 20, 10)));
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

QTEST_GUILESS_MAIN(TestLiveRecording)
#include "tst_live_recording.moc"

#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "media/track_join.h"
#include "page/my_home_page_state.h"
#include "run/run_outcome.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using vorltest::readFile;
using vorltest::Reply;

namespace {

// How a join made by the test ends.
enum class JoinEnd { Joined, CannotJoin, WriteFailed, Never };

// What the joins of a test did, seen from the test's thread.
struct JoinLog {
    std::atomic_int begun{0};
    std::atomic_int steps{0};
    std::atomic_bool running{false};
};

// A join of two tracks that takes a few slices, writes "joined" and ends as told; or never ends,
// as a join of hours of media seems to when the program closes.
class ScriptedJoin final : public TrackJoin {
public:
    ScriptedJoin(QFile &output, JoinEnd end, JoinLog &log)
        : m_output(output), m_end(end), m_log(log) {}
    ~ScriptedJoin() override { m_log.running = false; }

    State start() override {
        ++m_log.begun;
        m_log.running = true;
        return State::Running;
    }
    State step(std::chrono::milliseconds budget) override {
        std::this_thread::sleep_for(budget);
        if (++m_log.steps < 5 || m_end == JoinEnd::Never)
            return State::Running;
        m_log.running = false;
        switch (m_end) {
        case JoinEnd::Joined:
            m_output.write("joined");
            return State::Joined;
        case JoinEnd::CannotJoin:
            m_output.write("half");
            return State::CannotJoin;
        default:
            return State::WriteFailed;
        }
    }
    QString reason() const override { return QStringLiteral("scripted"); }
    QString textTrackLeftOut() const override { return {}; }
    qsizetype cuesLeftOut() const override { return 0; }
    qsizetype filesRead() const override { return 0; }

private:
    QFile &m_output;
    JoinEnd m_end;
    JoinLog &m_log;
};

QByteArray pictureBytes(int k) {
    return "picture " + QByteArray::number(k) + QByteArray(300, 'p');
}

QByteArray soundBytes(int k) {
    return "sound " + QByteArray::number(k) + QByteArray(100, 's');
}

QByteArray media(const QByteArray &name, int count, bool ended) {
    QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (int k = 0; k < count; ++k)
        playlist += "#EXTINF:2,\n" + name + QByteArray::number(k) + ".ts\n";
    return ended ? playlist + "#EXT-X-ENDLIST\n" : playlist;
}

} // namespace

// A picture and its sound that come apart are joined at the end of a run. Whatever becomes of the
// join, what was recorded or downloaded is not lost: a failed join keeps the tracks, and the
// program that closes during a join waits for it no longer than its deadline.
class TestKeptTracks : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { endRun(); }

    void recordingWhoseJoinFails_data();
    void recordingWhoseJoinFails();
    void downloadWhoseJoinFails_data();
    void downloadWhoseJoinFails();
    void liveSoundBesideACompletePicture();
    void closingDuringARecordingsJoin_data();
    void closingDuringARecordingsJoin();

private:
    // A master whose picture and sound come apart, each of three segments; live, a playlist
    // lists one segment first and all three, ended, from its first reload on.
    void serve(bool livePicture, bool liveSound);
    void joinAs(JoinEnd end);
    RunOutcome runToItsEnd();

    JoinLog m_joins;
};

void TestKeptTracks::init() {
    QVERIFY(startRun());
    m_state->mp3Selected = false;
    m_joins.begun = 0;
    m_joins.steps = 0;
}

void TestKeptTracks::serve(bool livePicture, bool liveSound) {
    m_server->route("/master.m3u8",
                    Reply::ok("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Sound\","
                              "DEFAULT=YES,URI=\"sound.m3u8\"\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=1000,AUDIO=\"a\"\npicture.m3u8\n"));
    for (const QByteArray name : {"picture", "sound"}) {
        const QByteArray path = "/" + name + ".m3u8";
        if (name == "picture" ? livePicture : liveSound)
            m_server->routeSequence(
                path, {Reply::ok(media(name, 1, false)), Reply::ok(media(name, 3, true))});
        else
            m_server->route(path, Reply::ok(media(name, 3, true)));
        for (int k = 0; k < 3; ++k)
            m_server->route("/" + name + QByteArray::number(k) + ".ts",
                            Reply::ok(name == "picture" ? pictureBytes(k) : soundBytes(k)));
    }
}

void TestKeptTracks::joinAs(JoinEnd end) {
    m_state->setJoinMaker([this, end](QFile &output, const QString &, const QStringList &,
                                      const QStringList &, const TextTrack &) {
        return std::make_unique<ScriptedJoin>(output, end, m_joins);
    });
}

RunOutcome TestKeptTracks::runToItsEnd() {
    QSignalSpy ended(m_state.get(), &MyHomePageState::runEnded);
    m_state->urlField.text = m_server->url("/master.m3u8");
    m_state->onDownload();
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, 30000))
        return {RunOutcome::Failure::Cancelled, QStringLiteral("did not end")};
    return ended.first().first().value<RunOutcome>();
}

void TestKeptTracks::recordingWhoseJoinFails_data() {
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("cannot be joined: the picture alone, the sound apart")
        << int(JoinEnd::CannotJoin) << QStringList{"master.mp4", "master.sound.mp4"};
    QTest::newRow("the join's file cannot be written: both apart")
        << int(JoinEnd::WriteFailed) << QStringList{"master.picture.mp4", "master.sound.mp4"};
}

// The recorded tracks are the only copy of the stream: a join that fails keeps each of them,
// whole, in a file of its own, and one line names them.
void TestKeptTracks::recordingWhoseJoinFails() {
    QFETCH(int, end);
    QFETCH(QStringList, files);
    serve(true, true);
    joinAs(JoinEnd(end));

    const RunOutcome outcome = runToItsEnd();

    QCOMPARE(m_joins.begun, 1);
    const QByteArray picture = pictureBytes(0) + pictureBytes(1) + pictureBytes(2);
    const QByteArray sound = soundBytes(0) + soundBytes(1) + soundBytes(2);
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(readFile("temp/" + files[0]), picture);
    QCOMPARE(readFile("temp/master.sound.mp4"), sound);
    QStringList kept;
    if (JoinEnd(end) == JoinEnd::WriteFailed)
        kept << LogLines::fileAndSize("temp/master.picture.mp4", getSize(picture.size()));
    kept << LogLines::fileAndSize("temp/master.sound.mp4", getSize(sound.size()));
    QVERIFY2(m_state->logLines.contains(LogLines::tracksKeptApart(kept)),
             qPrintable(m_state->logLines.join(u'\n')));
    if (JoinEnd(end) == JoinEnd::CannotJoin) {
        QVERIFY(outcome.ok());
        QVERIFY(m_state->logLines.contains(LogLines::soundNotAdded("scripted")));
    } else {
        QCOMPARE(outcome.failure, RunOutcome::Failure::Merge);
    }
}

void TestKeptTracks::downloadWhoseJoinFails_data() {
    QTest::addColumn<int>("end");
    QTest::newRow("cannot be joined") << int(JoinEnd::CannotJoin);
    QTest::newRow("the join's file cannot be written") << int(JoinEnd::WriteFailed);
}

// A complete download's join that fails leaves no half-written file, and the sound's segments
// stay with the record that names them, for a run that can join them.
void TestKeptTracks::downloadWhoseJoinFails() {
    QFETCH(int, end);
    serve(false, false);
    joinAs(JoinEnd(end));

    const RunOutcome outcome = runToItsEnd();

    QCOMPARE(m_joins.begun, 1);
    QVERIFY(!QFile::exists("temp/master.mp4.part"));
    for (int k = 0; k < 3; ++k)
        QCOMPARE(readFile("temp/sound" + QString::number(k) + ".ts"), soundBytes(k));
    QVERIFY(QFile::exists("temp/master.mp4.resume"));
    if (JoinEnd(end) == JoinEnd::CannotJoin) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        QCOMPARE(readFile("temp/master.mp4"), pictureBytes(0) + pictureBytes(1) + pictureBytes(2));
    } else {
        QCOMPARE(outcome.failure, RunOutcome::Failure::Merge);
        QVERIFY(!QFile::exists("temp/master.mp4"));
        for (int k = 0; k < 3; ++k)
            QCOMPARE(readFile("temp/picture" + QString::number(k) + ".ts"), pictureBytes(k));
    }
}

// A run is live when any playlist it takes is: a sound that is still going on beside a complete
// picture is recorded to its end, not cut at what it listed first.
void TestKeptTracks::liveSoundBesideACompletePicture() {
    serve(false, true);
    joinAs(JoinEnd::Joined);

    const RunOutcome outcome = runToItsEnd();

    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    QVERIFY(outcome.recording);
    for (int k = 0; k < 3; ++k)
        QCOMPARE(m_server->requestsTo("/sound" + QByteArray::number(k) + ".ts").size(), 1);
    QCOMPARE(readFile("temp/master.mp4"), QByteArray("joined"));
}

void TestKeptTracks::closingDuringARecordingsJoin_data() {
    QTest::addColumn<bool>("inTime");
    QTest::newRow("the join outlives the deadline") << false;
    QTest::newRow("the join ends in time") << true;
}

// Closing the window lets a recording's join finish when it can, and when it cannot, gives it up
// at the deadline: nothing of the join goes on working as the program exits (Qt's own pool, which
// the application waits for, holds none of it), and the recorded tracks stay whole.
void TestKeptTracks::closingDuringARecordingsJoin() {
    QFETCH(bool, inTime);
    serve(true, true);
    joinAs(inTime ? JoinEnd::Joined : JoinEnd::Never);
    QSignalSpy closed(m_state.get(), &MyHomePageState::shutDownEnded);
    m_state->urlField.text = m_server->url("/master.m3u8");
    m_state->onDownload();
    QTRY_VERIFY(m_joins.running);

    if (!inTime)
        QTest::ignoreMessage(QtWarningMsg, "vorl Downloader: the stopped download did not end "
                                           "within 1 s; closing without it");
    m_state->shutDown(std::chrono::seconds(1));

    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
    QCOMPARE(closed.first().first().toBool(), inTime);
    QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    if (inTime) {
        QCOMPARE(readFile("temp/master.mp4"), QByteArray("joined"));
        QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden), QStringList{"master.mp4"});
        return;
    }
    // Given up within the deadline, not left working.
    const int steps = m_joins.steps;
    QTest::qWait(100);
    QCOMPARE(m_joins.steps, steps);
    QCOMPARE(readFile("temp/master.mp4.picture.part"),
             pictureBytes(0) + pictureBytes(1) + pictureBytes(2));
    QCOMPARE(readFile("temp/master.mp4.sound.part"), soundBytes(0) + soundBytes(1) + soundBytes(2));
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden),
             (QStringList{"master.mp4.picture.part", "master.mp4.sound.part"}));
}

QTEST_GUILESS_MAIN(TestKeptTracks)
#include "tst_kept_tracks.moc"

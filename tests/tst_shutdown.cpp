#include "http/http_client.h"
#include "http/run_stop.h"
#include "log_lines/log_lines.h"
#include "run_test_base.h"
#include "test_files.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>

#include <csignal>

namespace {

// A client whose every transfer waits for the test's gate (a timer started long) and pays no heed
// to the stop: the fault the deadline is there for.
class DeafClient final : public HttpClient {
public:
    explicit DeafClient(QTimer &gate) : m_gate(gate) {}
    QCoro::Task<TransferResult> transfer(const TransferRequest &, BodyTarget &,
                                         const RunStop &) override {
        co_await m_gate; // its timeout, when the test restarts it at 0
        TransferResult result;
        result.failure = TransferFailure{TransferFailure::Kind::Network, "Released"};
        co_return result;
    }

private:
    QTimer &m_gate;
};

} // namespace

// The program closes through the page's shutDown(): the run under way is stopped and let end,
// and a run that does not end is given up at the deadline.
class TestShutdown : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init() { QVERIFY(startRun()); }
    void cleanup() { endRun(); }

    void withoutARunClosesAtOnce();
    void stoppedRunEndsFirst();
    void runThatIgnoresTheStopIsGivenUp();
    void headlessProgramStopsOnSignal_data();
    void headlessProgramStopsOnSignal();
    void headlessRecordingEndsWholeOnSignal();
    void headlessRecordingCutByAFailureIsWritten();
    void headlessUsageSaysWhatTheExitMeans();
};

void TestShutdown::withoutARunClosesAtOnce() {
    QSignalSpy ended(m_state.get(), &MyHomePageState::shutDownEnded);
    m_state->shutDown(std::chrono::seconds(5));
    QCOMPARE(ended.size(), 0); // told from the event loop, once the caller is done
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    // A closing page starts nothing.
    m_state->urlField.text = m_server->url("/show.m3u8");
    QVERIFY(m_state->onDownload().isReady());
    QVERIFY(!m_state->isRunning());
}

void TestShutdown::stoppedRunEndsFirst() {
    vorltest::Reply slow = vorltest::Reply::ok("#EXTM3U\n");
    slow.transfer = vorltest::Reply::Transfer::NeverAnswer;
    m_server->route("/show.m3u8", slow);
    QSignalSpy ended(m_state.get(), &MyHomePageState::shutDownEnded);
    QSignalSpy runEnded(m_state.get(), &MyHomePageState::runEnded);
    m_state->urlField.text = m_server->url("/show.m3u8");
    const QCoro::Task<> running = m_state->onDownload();
    QTRY_VERIFY(QFile::exists("temp.lock"));

    m_state->shutDown(std::chrono::seconds(5));

    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    QVERIFY(running.isReady());
    QVERIFY(!m_state->isRunning());
    QCOMPARE(runEnded.size(), 0); // nobody is left to tell
    QCOMPARE(m_state->logLines.last(), LogLines::downloadStopped());
    QVERIFY(!QFile::exists("temp.lock"));
}

void TestShutdown::runThatIgnoresTheStopIsGivenUp() {
    QTimer gate;
    gate.setSingleShot(true);
    gate.start(std::chrono::hours(1));
    m_state->setClientMaker([&gate] { return std::make_unique<DeafClient>(gate); });
    QSignalSpy ended(m_state.get(), &MyHomePageState::shutDownEnded);
    m_state->urlField.text = m_server->url("/show.m3u8");
    const QCoro::Task<> running = m_state->onDownload();
    QVERIFY(m_state->isRunning());

    QTest::ignoreMessage(QtWarningMsg, "vorl Downloader: the stopped download did not end within "
                                       "1 s; closing without it");
    m_state->shutDown(std::chrono::seconds(1));

    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
    QCOMPARE(ended.first().first().toBool(), false);
    QVERIFY(m_state->isRunning());

    // Released, the run still ends as a stopped run, and the page says nothing more.
    gate.start(0);
    QTRY_VERIFY(running.isReady());
    QVERIFY(!m_state->isRunning());
    QCOMPARE(ended.size(), 1);
    QVERIFY(!QFile::exists("temp.lock"));
}

void TestShutdown::headlessProgramStopsOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The program without a window stops as the window's does: the segment under way is dropped,
// the run says it stopped, and temp.lock goes.
void TestShutdown::headlessProgramStopsOnSignal() {
    QFETCH(int, signal);
    m_server->route("/show.m3u8", vorltest::Reply::ok(vorltest::vodPlaylist("s1.ts\ns2.ts\n")));
    m_server->route("/s1.ts", vorltest::Reply::ok("1"));
    vorltest::Reply slow = vorltest::Reply::ok(QByteArray(500, 's'));
    slow.transfer = vorltest::Reply::Transfer::Trickle;
    slow.trickleIntervalMs = 20;
    m_server->route("/s2.ts", slow);
    QProcess program;
    program.setWorkingDirectory(QDir::currentPath());
    program.start(QStringLiteral(VORL_HEADLESS), {m_server->url("/show.m3u8")});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY(QFile("temp/s2.ts").size() > 0);

    ::kill(pid_t(program.processId()), signal);

    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 10000);
    const QByteArray printed = program.readAllStandardOutput();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(printed.trimmed().endsWith(LogLines::downloadStopped().toUtf8()), printed);
    QVERIFY(!QFile::exists("temp/s2.ts"));
    QVERIFY(QFile::exists("temp/s1.ts"));
    QVERIFY(!QFile::exists("temp.lock"));
}

// A live recording stopped by a signal is finished, not dropped: the program writes the file
// from what was recorded and exits as after any output.
void TestShutdown::headlessRecordingEndsWholeOnSignal() {
    m_server->route("/live.m3u8", vorltest::Reply::ok("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                                      "#EXTINF:1,\ns1.ts\n#EXTINF:1,\ns2.ts\n"));
    m_server->route("/s1.ts", vorltest::Reply::ok(QByteArray(300, '1')));
    m_server->route("/s2.ts", vorltest::Reply::ok(QByteArray(400, '2')));
    QProcess program;
    program.setWorkingDirectory(QDir::currentPath());
    program.start(QStringLiteral(VORL_HEADLESS), {m_server->url("/live.m3u8")});
    QVERIFY(program.waitForStarted());
    // Both segments are in the growing file, and the recorder waits for more.
    QTRY_COMPARE(QFile("temp/live.mp3.recording.part").size(), qint64(700));

    ::kill(pid_t(program.processId()), SIGINT);

    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 10000);
    const QByteArray printed = program.readAllStandardOutput();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(printed.contains(LogLines::recordingStopped(2, 2).toUtf8()), printed);
    QCOMPARE(vorltest::readFile("temp/live.mp3"), QByteArray(300, '1') + QByteArray(400, '2'));
    QVERIFY(!QFile::exists("temp/live.mp3.recording.part"));
    QVERIFY(!QFile::exists("temp.lock"));
}

// A live recording that a failure cuts short is written all the same, and the program says so as
// the window's notification does: a file is there, so the exit is 0; the failure is in the log.
void TestShutdown::headlessRecordingCutByAFailureIsWritten() {
    m_server->route("/live.m3u8", vorltest::Reply::ok("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                                      "#EXTINF:1,\ns1.ts\n#EXTINF:1,\ns2.ts\n"));
    m_server->route("/s1.ts", vorltest::Reply::ok(QByteArray(300, '1')));
    m_server->route("/s2.ts", vorltest::Reply::withStatus(404, "Not Found"));
    QProcess program;
    program.setWorkingDirectory(QDir::currentPath());
    program.start(QStringLiteral(VORL_HEADLESS), {m_server->url("/live.m3u8")});
    QVERIFY(program.waitForStarted());

    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 10000);
    const QStringList printed = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(printed.join(u'\n')));
    const qsizetype cut = printed.indexOf(LogLines::recordingCut(1, 1));
    QVERIFY2(cut > 0, qPrintable(printed.join(u'\n')));
    // The failure's own line, as the log has it, just before.
    QVERIFY2(printed[cut - 1].contains("s2.ts") && printed[cut - 1].contains("404"),
             qPrintable(printed[cut - 1]));
    QCOMPARE(vorltest::readFile("temp/live.mp3"), QByteArray(300, '1'));
    QVERIFY(!QFile::exists("temp/live.mp3.part"));
    QVERIFY(!QFile::exists("temp.lock"));
}

void TestShutdown::headlessUsageSaysWhatTheExitMeans() {
    QProcess program;
    program.start(QStringLiteral(VORL_HEADLESS), {});
    QVERIFY(program.waitForFinished());
    const QByteArray usage = program.readAllStandardError();
    QCOMPARE(program.exitCode(), 2);
    QVERIFY2(usage.contains("Exits with 0 when a file was written: a live recording cut short by "
                            "a failure is written too"),
             usage);
}

QTEST_GUILESS_MAIN(TestShutdown)
#include "tst_shutdown.moc"

#include "job/run_messages.h"
#include "run_test_base.h"
#include "test_files.h"

#include <QCoroTask>
#include <QLockFile>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <filesystem>

using vorltest::readFile;
using vorltest::Reply;
using vorltest::vodPlaylist;

// One run per working folder, also across programs: a second one adds one line and writes
// nothing, and the lock of a program that died does not stand in the way.
class TestRunLock : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void heldLockRefusesTheRun();
    void twoProgramsInOneFolder();
    void lockOfAKilledProgramIsTakenOver();

private:
    void run(const QString &path);
    // vorl-headless on a playlist that takes a while to arrive, once it has asked for it.
    bool startSlowProgram(QProcess &program);
};

void TestRunLock::init() {
    QVERIFY(startRun());
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("s1.ts\n")));
    m_server->route("/s1.ts", Reply::ok("a"));
    m_server->route("/other/s1.ts", Reply::ok("b"));
    Reply slow = Reply::ok(vodPlaylist("other/s1.ts\n"));
    slow.transfer = Reply::Transfer::Trickle;
    slow.trickleIntervalMs = 25;
    m_server->route("/slow.m3u8", slow);
}

void TestRunLock::cleanup() {
    endRun();
}

void TestRunLock::run(const QString &path) {
    m_state->urlField.text = m_server->url(path);
    QCoro::waitFor(m_state->onDownload());
}

bool TestRunLock::startSlowProgram(QProcess &program) {
    program.setWorkingDirectory(QDir::currentPath());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VORL_HEADLESS), {m_server->url("/slow.m3u8")});
    if (!program.waitForStarted())
        return false;
    // The lock is taken before the playlist is asked for.
    return QTest::qWaitFor([&] { return !m_server->requestsTo("/slow.m3u8").isEmpty(); }, 10000);
}

void TestRunLock::heldLockRefusesTheRun() {
    QLockFile other(QStringLiteral("temp.lock"));
    QVERIFY(other.tryLock(0));
    // A run can take hours: the lock of a living run never goes stale by its age.
    std::filesystem::last_write_time("temp.lock", std::filesystem::file_time_type::clock::now() -
                                                      std::chrono::hours(5));

    run("/list.m3u8");

    QCOMPARE(m_state->logLines, QStringList{RunMessages::workFolderInUse()});
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!QDir("temp").exists());

    other.unlock();
    run("/list.m3u8");
    QCOMPARE(readFile("temp/list.mp3"), QByteArray("a"));
    QVERIFY(!QFile::exists("temp.lock"));
}

void TestRunLock::twoProgramsInOneFolder() {
    QProcess program;
    QVERIFY(startSlowProgram(program));

    run("/list.m3u8");

    QCOMPARE(m_state->logLines, QStringList{RunMessages::workFolderInUse()});
    QVERIFY(m_server->requestsTo("/list.m3u8").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 20000);
    QVERIFY2(program.exitCode() == 0, program.readAll().constData());
    QCOMPARE(readFile("temp/slow.mp3"), QByteArray("b"));
    QVERIFY(!QFile::exists("temp/list.mp3"));

    run("/list.m3u8");
    QCOMPARE(readFile("temp/list.mp3"), QByteArray("a"));
}

void TestRunLock::lockOfAKilledProgramIsTakenOver() {
    QProcess program;
    QVERIFY(startSlowProgram(program));
    program.kill();
    QVERIFY(program.waitForFinished());
    QVERIFY(QFile::exists("temp.lock"));

    run("/list.m3u8");

    QVERIFY2(m_state->logLines.last().startsWith("out file: "),
             qPrintable(m_state->logLines.join('\n')));
    QCOMPARE(readFile("temp/list.mp3"), QByteArray("a"));
    QVERIFY(!QFile::exists("temp.lock"));
}

QTEST_GUILESS_MAIN(TestRunLock)
#include "tst_run_lock.moc"

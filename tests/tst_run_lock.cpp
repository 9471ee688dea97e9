#include "log_lines/log_lines.h"
#include "run_test_base.h"
#include "test_files.h"

#include <QCoroTask>
#include <QLockFile>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
    void lockWithoutOwnerIsTakenOver_data();
    void lockWithoutOwnerIsTakenOver();
    void lockThatIsNoFileIsRefused_data();
    void lockThatIsNoFileIsRefused();
    void lockOnAFullDiskSaysWhy();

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

    QCOMPARE(m_state->logLines, QStringList{LogLines::workFolderInUse("temp.lock")});
    QVERIFY(m_state->logLines.first().contains("(it holds temp.lock)"));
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

    QCOMPARE(m_state->logLines, QStringList{LogLines::workFolderInUse("temp.lock")});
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

void TestRunLock::lockWithoutOwnerIsTakenOver_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty, as a power cut can leave it") << QByteArray();
    QTest::newRow("no owner in it") << QByteArray("\0\0\0garbage", 10);
    QTest::newRow("an owner that is gone") << QByteArray("999999999\nvorl-headless\nhost\n");
}

// Nobody holds such a file, whatever it says: it is as stale as a dead process's lock.
void TestRunLock::lockWithoutOwnerIsTakenOver() {
    QFETCH(QByteArray, content);
    QVERIFY(vorltest::writeFile("temp.lock", content));

    run("/list.m3u8");

    QVERIFY2(m_state->logLines.last().startsWith("out file: "),
             qPrintable(m_state->logLines.join('\n')));
    QCOMPARE(readFile("temp/list.mp3"), QByteArray("a"));
    QVERIFY(!QFile::exists("temp.lock"));
}

void TestRunLock::lockThatIsNoFileIsRefused_data() {
    QTest::addColumn<QString>("make"); // what stands at temp.lock
    QTest::addColumn<QString>("what");
    QTest::newRow("a FIFO") << "fifo"
                            << "a named pipe (FIFO)";
    QTest::newRow("a link to /dev/zero") << "zero"
                                         << "a symbolic link";
    QTest::newRow("a link to a missing file") << "dangling"
                                              << "a symbolic link";
    QTest::newRow("a folder") << "folder"
                              << "a folder";
}

// Opening any of these as the lock would hang the run (a FIFO, a device), write through a link,
// or refuse every run for ever without saying what to remove.
void TestRunLock::lockThatIsNoFileIsRefused() {
    QFETCH(QString, make);
    QFETCH(QString, what);
    if (make == "fifo")
        QCOMPARE(::mkfifo("temp.lock", 0666), 0);
    else if (make == "zero")
        QVERIFY(QFile::link("/dev/zero", "temp.lock"));
    else if (make == "dangling")
        QVERIFY(QFile::link("made-through-the-link", "temp.lock"));
    else
        QVERIFY(QDir().mkdir("temp.lock"));

    run("/list.m3u8");

    const QString line =
        LogLines::workFolderNotLockable("temp.lock is " + what + ", not a plain file; remove it");
    QCOMPARE(m_state->logLines, QStringList{line});
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!QDir("temp").exists());
    QVERIFY(!QFile::exists("made-through-the-link"));
    struct stat standing {};
    QCOMPARE(::lstat("temp.lock", &standing), 0); // left for the user to look at
}

// A full disk, as a file-size limit of 0 bytes gives it.
void TestRunLock::lockOnAFullDiskSaysWhy() {
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &none), 0);

    run("/list.m3u8");

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    QCOMPARE(m_state->logLines, QStringList{LogLines::workFolderNotLockable(
                                    "temp.lock cannot be written: File too large")});
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!QFile::exists("temp.lock"));
    QVERIFY(!QDir("temp").exists());
}

QTEST_GUILESS_MAIN(TestRunLock)
#include "tst_run_lock.moc"

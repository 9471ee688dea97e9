#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "page/my_home_page_state.h"
#include "run/run_outcome.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using vorltest::readFile;
using vorltest::Reply;
using vorltest::vodPlaylist;

namespace {

constexpr int kCount = 200;
const QString kRecord = QStringLiteral("temp/show.mp3.resume");
const QString kPart = QStringLiteral("temp/show.mp3.part");
const QString kOutput = QStringLiteral("temp/show.mp3");

// Each segment's bytes differ from every other's, so a piece merged twice, left out or taken from
// the wrong file shows in the output.
QByteArray segmentBytes(int n) {
    return QByteArray::number(n).rightJustified(8, '0') + QByteArray(4088, char(n % 251));
}

QByteArray wholeOutput() {
    QByteArray all;
    for (int n = 0; n < kCount; ++n)
        all += segmentBytes(n);
    return all;
}

// Every segment line carries the token, as a CDN's signed URLs do.
QByteArray playlist(const QByteArray &token) {
    QByteArray lines;
    for (int n = 0; n < kCount; ++n)
        lines += "#EXTINF:2,\ns" + QByteArray::number(n) + ".ts?token=" + token + '\n';
    return vodPlaylist(lines);
}

// The numbers of the segments requested, in order.
QList<int> segmentsRequested(const QList<vorltest::RecordedRequest> &requests) {
    QList<int> numbers;
    for (const vorltest::RecordedRequest &request : requests) {
        const QByteArray path = request.target.left(request.target.indexOf('?'));
        if (path.startsWith("/s") && path.endsWith(".ts"))
            numbers.append(path.mid(2, path.size() - 5).toInt());
    }
    return numbers;
}

QList<int> range(int from, int to) {
    QList<int> numbers;
    for (int n = from; n < to; ++n)
        numbers.append(n);
    return numbers;
}

// The record's lines that name a whole piece.
int pieceLines() {
    return int(readFile(kRecord).count("\npiece "));
}

} // namespace

// A run that ends before its output is written, whatever ends it, is taken up by the next run of
// the same stream in the same folder: what is whole is not fetched again, and the output is the
// same, byte for byte, as that of a run that never broke off.
class TestResume : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { endRun(); }

    void failedRunGoesOnWithANewToken();
    void changedSegmentFileIsFetchedAgain_data();
    void changedSegmentFileIsFetchedAgain();
    void mergeCutShortGoesOnFromItsRecord();
    void stoppedMergeGoesOn();
    void killedDuringTheDownloads();
    void killedDuringTheMerge();
    void otherStreamsRecordIsReplaced();
    void leftoverOfAnotherRunIsKept();
    void recordingLeavesACutMergeAlone();
    void hostileRecordIsIgnored_data();
    void hostileRecordIsIgnored();

private:
    void serveSegments();
    // A run of the playlist with `token`, to its end.
    RunOutcome runWith(const QByteArray &token);
    // The first run: segment `failing` is refused for good.
    void failAt(int failing);
    QProcess *startHeadless(const QByteArray &token, qint64 fileSizeLimit = 0);

    std::optional<RunOutcome> m_outcome;
};

void TestResume::init() {
    QVERIFY(startRun());
    m_state->setFrameInterval(std::chrono::nanoseconds(0));
    m_outcome.reset();
    connect(m_state.get(), &MyHomePageState::runEnded, this,
            [this](const RunOutcome &outcome) { m_outcome = outcome; });
    serveSegments();
    for (const QByteArray token : {"abc", "def"})
        m_server->route("/show.m3u8?token=" + token, Reply::ok(playlist(token)));
}

void TestResume::serveSegments() {
    for (int n = 0; n < kCount; ++n)
        m_server->route("/s" + QByteArray::number(n) + ".ts", Reply::ok(segmentBytes(n)));
}

RunOutcome TestResume::runWith(const QByteArray &token) {
    m_outcome.reset();
    m_state->urlField.text = m_server->url("/show.m3u8?token=" + QString::fromLatin1(token));
    QCoro::waitFor(m_state->onDownload());
    return m_outcome.value_or(RunOutcome{RunOutcome::Failure::Cancelled, "no outcome"});
}

void TestResume::failAt(int failing) {
    m_server->route("/s" + QByteArray::number(failing) + ".ts",
                    Reply::withStatus(404, "Not Found"));
    const RunOutcome first = runWith("abc");
    QCOMPARE(first.failure, RunOutcome::Failure::Download);
    QCOMPARE(pieceLines(), failing);
    serveSegments();
}

QProcess *TestResume::startHeadless(const QByteArray &token, qint64 fileSizeLimit) {
    auto *program = new QProcess(this);
    program->setWorkingDirectory(QDir::currentPath());
    program->setChildProcessModifier([fileSizeLimit] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (fileSizeLimit > 0) {
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    program->start(QStringLiteral(VORL_HEADLESS),
                   {m_server->url("/show.m3u8?token=" + QString::fromLatin1(token))});
    return program;
}

// Segment 120 of 200 is refused for good; the next run comes with another token in every URL,
// as a fresh copy of the link would. Only what was missing is requested.
void TestResume::failedRunGoesOnWithANewToken() {
    failAt(120);
    const qsizetype before = m_server->requests().size();

    const RunOutcome second = runWith("def");

    QVERIFY2(second.ok(), qPrintable(second.message));
    const QList<vorltest::RecordedRequest> requests = m_server->requests().mid(before);
    QCOMPARE(requests.first().target, QByteArray("/show.m3u8?token=def"));
    QCOMPARE(segmentsRequested(requests), range(120, kCount));
    QCOMPARE(requests.size(), 1 + kCount - 120);
    QCOMPARE(readFile(kOutput), wholeOutput());
    QVERIFY(m_state->logLines.contains(
        LogLines::resuming(120, kCount, qint64(120) * segmentBytes(0).size())));
    // Done: nothing is left for a next run.
    QVERIFY(!QFile::exists(kRecord));
    QVERIFY(!QFile::exists(kPart));
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::Hidden), QStringList{"show.mp3"});
}

void TestResume::changedSegmentFileIsFetchedAgain_data() {
    QTest::addColumn<QByteArray>("change");
    QTest::newRow("one byte changed") << QByteArray("byte");
    QTest::newRow("cut short") << QByteArray("cut");
    QTest::newRow("gone") << QByteArray("gone");
    QTest::newRow("longer") << QByteArray("longer");
}

// Size alone proves nothing: a file whose bytes are not those recorded is fetched again.
void TestResume::changedSegmentFileIsFetchedAgain() {
    QFETCH(QByteArray, change);
    failAt(50);
    QByteArray bytes = segmentBytes(7);
    if (change == "byte")
        bytes[100] = char(bytes[100] ^ 1);
    else if (change == "cut")
        bytes.chop(1);
    else if (change == "longer")
        bytes += 'x';
    if (change == "gone")
        QVERIFY(QFile::remove("temp/s7.ts"));
    else
        QVERIFY(vorltest::writeFile("temp/s7.ts", bytes));
    const qsizetype before = m_server->requests().size();

    const RunOutcome second = runWith("abc");

    QVERIFY2(second.ok(), qPrintable(second.message));
    QCOMPARE(segmentsRequested(m_server->requests().mid(before)),
             QList<int>{7} + range(50, kCount));
    QCOMPARE(readFile(kOutput), wholeOutput());
    QVERIFY(m_state->logLines.contains(LogLines::segmentsChanged(1)));
}

// The disk fills during the merge (a file-size limit on the program): the temporary file holds
// part of a piece past what the record names. The next run cuts it back and goes on.
void TestResume::mergeCutShortGoesOnFromItsRecord() {
    const qint64 limit = 150 * segmentBytes(0).size() + 1000;
    QProcess *program = startHeadless("abc", limit);
    QVERIFY(program->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(program->state(), QProcess::NotRunning, 30000);
    QCOMPARE(program->exitCode(), 1);
    QVERIFY2(program->readAllStandardOutput().contains("Merge failed"), "not cut in the merge");
    QCOMPARE(QFileInfo(kPart).size(), limit);
    const qsizetype before = m_server->requests().size();

    const RunOutcome second = runWith("abc");

    QVERIFY2(second.ok(), qPrintable(second.message));
    QCOMPARE(segmentsRequested(m_server->requests().mid(before)), QList<int>());
    QCOMPARE(readFile(kOutput), wholeOutput());
    QVERIFY(m_state->logLines.contains(
        LogLines::resuming(kCount, kCount, qint64(kCount) * segmentBytes(0).size())));
}

// A merge stopped by the user keeps what it merged: its segment files are gone, their bytes are
// in the temporary file, and the next run takes them from there.
void TestResume::stoppedMergeGoesOn() {
    connect(m_state.get(), &MyHomePageState::redraw, this, [this] {
        if (m_state->isRunning() && QFile::exists(kPart) && !QFile::exists("temp/s49.ts"))
            m_state->stopDownload();
    });
    const RunOutcome first = runWith("abc");
    QCOMPARE(first.failure, RunOutcome::Failure::Cancelled);
    QVERIFY(QFileInfo(kPart).size() > 0);
    disconnect(m_state.get(), &MyHomePageState::redraw, this, nullptr);
    const qsizetype before = m_server->requests().size();

    const RunOutcome second = runWith("abc");

    QVERIFY2(second.ok(), qPrintable(second.message));
    QCOMPARE(segmentsRequested(m_server->requests().mid(before)), QList<int>());
    QCOMPARE(readFile(kOutput), wholeOutput());
}

// Killed while segment 100 is under way: the next run fetches that one again, and those after it.
void TestResume::killedDuringTheDownloads() {
    Reply held = Reply::ok(segmentBytes(100));
    held.transfer = Reply::Transfer::NeverAnswer;
    m_server->route("/s100.ts", held);
    QProcess *program = startHeadless("abc");
    QVERIFY(program->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->requestsTo("/s100.ts").isEmpty(), 30000);
    QTRY_COMPARE(pieceLines(), 100); // the hash of segment 99 is in

    ::kill(pid_t(program->processId()), SIGKILL);
    QVERIFY(program->waitForFinished());
    QCOMPARE(program->exitStatus(), QProcess::CrashExit);
    serveSegments();
    const qsizetype before = m_server->requests().size();

    const RunOutcome second = runWith("def");

    QVERIFY2(second.ok(), qPrintable(second.message));
    QCOMPARE(segmentsRequested(m_server->requests().mid(before)), range(100, kCount));
    QCOMPARE(readFile(kOutput), wholeOutput());
}

// Killed in the middle of the merge: the moment the record names 50 pieces merged, out of 400
// small ones (the merge takes a turn of the loop for each, far longer than the kill takes).
void TestResume::killedDuringTheMerge() {
    constexpr int kLong = 400;
    QByteArray lines;
    QByteArray whole;
    for (int n = 0; n < kLong; ++n) {
        const QByteArray name = "l" + QByteArray::number(n) + ".ts";
        const QByteArray bytes = QByteArray::number(n).rightJustified(1024, '.');
        lines += name + '\n';
        whole += bytes;
        m_server->route("/" + name, Reply::ok(bytes));
    }
    m_server->route("/long.m3u8", Reply::ok(vodPlaylist(lines)));
    const QString record = QStringLiteral("temp/long.mp3.resume");
    QProcess program;
    program.setWorkingDirectory(QDir::currentPath());
    program.start(QStringLiteral(VORL_HEADLESS), {m_server->url("/long.m3u8")});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    // A loop of its own, not QTRY's polling, which sleeps between turns: the kill has to come as
    // soon as the record says so.
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
    QFileSystemWatcher watcher({record});
    bool killed = false;
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, [&] {
        QFile file(record);
        if (killed || !file.open(QIODevice::ReadOnly) ||
            !file.seek(qMax<qint64>(0, file.size() - 64)))
            return;
        const QByteArray tail = file.readAll();
        const qsizetype line = tail.lastIndexOf("\nmerged ");
        const QList<QByteArray> fields = tail.mid(line + 1).trimmed().split(' ');
        if (line >= 0 && fields.size() == 4 && fields[2].toInt() >= 50) {
            ::kill(pid_t(program.processId()), SIGKILL);
            killed = true;
        }
    });
    loop.exec();
    QVERIFY2(killed, "the program ended before the kill");
    if (program.state() != QProcess::NotRunning)
        QVERIFY(program.waitForFinished());
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QVERIFY2(!QFile::exists("temp/long.mp3"), "the merge ended before the kill");
    QVERIFY(QFile::exists("temp/long.mp3.part"));
    const qsizetype before = m_server->requests().size();

    m_outcome.reset();
    m_state->urlField.text = m_server->url("/long.m3u8");
    QCoro::waitFor(m_state->onDownload());

    QVERIFY2(m_outcome && m_outcome->ok(), qPrintable(m_state->logLines.join(u'\n')));
    QCOMPARE(m_server->requests().size() - before, 1); // the playlist alone
    QCOMPARE(readFile("temp/long.mp3"), whole);
    QVERIFY(!QFile::exists(record));
}

// Another stream with the same name: its record does not stand in the way, and is replaced.
void TestResume::otherStreamsRecordIsReplaced() {
    failAt(30);
    QByteArray lines;
    for (int n = 0; n < 3; ++n)
        lines += "other/s" + QByteArray::number(n) + ".ts\n";
    m_server->route("/show.m3u8?token=abc", Reply::ok(vodPlaylist(lines)));
    for (int n = 0; n < 3; ++n)
        m_server->route("/other/s" + QByteArray::number(n) + ".ts", Reply::ok("other"));
    m_server->route("/other/s2.ts", Reply::withStatus(404, "Not Found"));

    const RunOutcome second = runWith("abc");

    QCOMPARE(second.failure, RunOutcome::Failure::Download);
    QVERIFY(m_state->logLines.contains(LogLines::recordOfAnotherStream(kRecord)));
    QCOMPARE(m_server->requestsTo("/other/s0.ts").size(), 1);
    QCOMPARE(pieceLines(), 2); // the other stream's record
    QVERIFY(!readFile(kRecord).contains("temp/s0.ts"));
    QVERIFY(QFile::exists("temp/s0.ts")); // the first stream's files are not touched
}

// A temporary file no record of this stream names (a recording cut by a crash, another stream's
// merge) is not the run's to write over: it is kept under a free name.
void TestResume::leftoverOfAnotherRunIsKept() {
    QVERIFY(vorltest::writeFile(kPart, "cut short"));
    QVERIFY(vorltest::writeFile("temp/show~1.mp3", "taken"));

    const RunOutcome outcome = runWith("abc");

    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    QCOMPARE(readFile(kOutput), wholeOutput());
    QCOMPARE(readFile("temp/show~2.mp3"), QByteArray("cut short"));
    QCOMPARE(readFile("temp/show~1.mp3"), QByteArray("taken"));
    QVERIFY(
        m_state->logLines.contains(LogLines::unfinishedFileKept("temp/show~2.mp3", getSize(9))));
}

// A live recording to the same output name leaves a stopped merge and its record as they are, so
// that the download goes on from them afterwards.
void TestResume::recordingLeavesACutMergeAlone() {
    connect(m_state.get(), &MyHomePageState::redraw, this, [this] {
        if (m_state->isRunning() && QFile::exists(kPart) && !QFile::exists("temp/s49.ts"))
            m_state->stopDownload();
    });
    QCOMPARE(runWith("abc").failure, RunOutcome::Failure::Cancelled);
    disconnect(m_state.get(), &MyHomePageState::redraw, this, nullptr);
    const QByteArray merged = readFile(kPart);
    const QByteArray record = readFile(kRecord);
    QVERIFY(!merged.isEmpty());
    const QByteArray live = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nl0.ts\n";
    m_server->routeSequence(
        "/live/show.m3u8",
        {Reply::ok(live), Reply::ok(live + "#EXTINF:2,\nl1.ts\n#EXT-X-ENDLIST\n")});
    m_server->route("/live/l0.ts", Reply::ok("live 0"));
    m_server->route("/live/l1.ts", Reply::ok("live 1"));
    m_outcome.reset();
    m_state->urlField.text = m_server->url("/live/show.m3u8");
    QCoro::waitFor(m_state->onDownload());
    QVERIFY(m_outcome && m_outcome->recording);
    QCOMPARE(readFile(kOutput), QByteArray("live 0live 1"));
    QCOMPARE(readFile(kPart), merged);
    QCOMPARE(readFile(kRecord), record);
    const qsizetype before = m_server->requests().size();

    const RunOutcome second = runWith("abc");

    QVERIFY2(second.ok(), qPrintable(second.message));
    QCOMPARE(segmentsRequested(m_server->requests().mid(before)), QList<int>());
    QCOMPARE(readFile(kOutput), wholeOutput());
}

void TestResume::hostileRecordIsIgnored_data() {
    QTest::addColumn<QByteArray>("hostile");
    QTest::addColumn<QString>("why");
    QTest::newRow("climbs out") << QByteArray("dotdot") << "it names a file outside temp/";
    QTest::newRow("absolute path") << QByteArray("absolute") << "it names a file outside temp/";
    QTest::newRow("link to a file outside") << QByteArray("link") << "a file it names is a link";
    QTest::newRow("link to a file inside")
        << QByteArray("link inside") << "a file it names is a link";
    QTest::newRow("linked folder")
        << QByteArray("folder") << "a folder on the way to a file it names is a link";
    QTest::newRow("record is a link") << QByteArray("record link") << "it is a link";
    QTest::newRow("1 GiB") << QByteArray("huge") << "it is larger than 64 MiB";
    QTest::newRow("garbage") << QByteArray("garbage") << "it is not a resume record";
    QTest::newRow("index past the end") << QByteArray("index") << "its line 3 cannot be read";
}

// A record is outside input: one that names what a run would never write, or leads through a
// link, is ignored whole with its line; every segment is fetched, and nothing outside temp/ is
// read for it, written or removed.
void TestResume::hostileRecordIsIgnored() {
    QFETCH(QByteArray, hostile);
    QFETCH(QString, why);
    failAt(20);
    // Outside temp/: a file with segment 0's very bytes, so that trusting the record would use it.
    QVERIFY(vorltest::writeFile("outside/s0.ts", segmentBytes(0)));
    const QString outside = QDir::current().absoluteFilePath("outside/s0.ts");
    QByteArray record = readFile(kRecord);
    const QByteArray firstPath = "temp/s0.ts";
    QVERIFY(record.contains(" " + firstPath + "\n"));
    if (hostile == "dotdot") {
        record.replace(" " + firstPath + "\n", " temp/../outside/s0.ts\n");
    } else if (hostile == "absolute") {
        record.replace(" " + firstPath + "\n", " " + outside.toUtf8() + "\n");
    } else if (hostile == "link") {
        QVERIFY(QFile::remove("temp/s0.ts"));
        QVERIFY(QFile::link(outside, "temp/s0.ts"));
    } else if (hostile == "link inside") {
        // To a copy of the segment's bytes in temp/, which the run would never read by this name.
        QVERIFY(QFile::rename("temp/s0.ts", "temp/s0.copy"));
        QVERIFY(QFile::link(QDir::current().absoluteFilePath("temp/s0.copy"), "temp/s0.ts"));
    } else if (hostile == "folder") {
        // The record names a file in a folder, and the folder is a link to one outside.
        record.replace(" " + firstPath + "\n", " temp/in/s0.ts\n");
        QVERIFY(QFile::link(QDir::current().absoluteFilePath("outside"), "temp/in"));
    } else if (hostile == "record link") {
        QVERIFY(vorltest::writeFile("outside/record", record));
        QVERIFY(QFile::remove(kRecord));
        QVERIFY(QFile::link(QDir::current().absoluteFilePath("outside/record"), kRecord));
    } else if (hostile == "huge") {
        QFile file(kRecord);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(qint64(1) << 30)); // sparse: no disk spent
    } else if (hostile == "garbage") {
        record = QByteArray(5000, '\xff') + "\n\x01piece 0\n";
    } else if (hostile == "index") {
        record.replace("\npiece 0 ", "\npiece 999 ");
    }
    if (hostile != "record link" && hostile != "huge")
        QVERIFY(vorltest::writeFile(kRecord, record));
    const QByteArray outsideRecord = readFile("outside/record");
    const qsizetype before = m_server->requests().size();

    const RunOutcome second = runWith("abc");

    QVERIFY2(second.ok(), qPrintable(second.message));
    QVERIFY2(m_state->logLines.contains(LogLines::recordNotUsed(kRecord, why)),
             qPrintable(m_state->logLines.join(u'\n')));
    QCOMPARE(segmentsRequested(m_server->requests().mid(before)), range(0, kCount));
    QCOMPARE(readFile(kOutput), wholeOutput());
    // Outside temp/, all stands as it was.
    QCOMPARE(readFile("outside/s0.ts"), segmentBytes(0));
    QCOMPARE(readFile("outside/record"), outsideRecord);
    QCOMPARE(QDir("outside").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
             hostile == "record link" ? 2 : 1);
    QVERIFY(!QFileInfo(kRecord).isSymLink() || hostile == "record link");
}

QTEST_GUILESS_MAIN(TestResume)
#include "tst_resume.moc"

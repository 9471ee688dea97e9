#include "log_lines/log_lines.h"
#include "page/my_home_page_state.h"
#include "run/run_clock.h"
#include "run/run_outcome.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <optional>

using vorltest::readFile;
using vorltest::Reply;
using vorltest::vodPlaylist;

namespace {

enum class Moment {
    Trickle,   // a segment's body is coming in, a few bytes at a time
    RetryWait, // a segment waits 30 s before it is tried again, as its server asked
    Merge,     // the segments are being appended to the output, one per turn of the loop
};

enum class Stop {
    Method,  // stopDownload() on a page that stays
    Destroy, // the page state goes (the window is closed): shutDown(), then the state is deleted
    Drop,    // the page state is deleted at once: the run winds down without its page
};

QByteArray segmentBytes(int n) {
    return QByteArray(1000 + n, char('a' + n % 26));
}

QString segmentName(int n) {
    return QStringLiteral("seg%1.ts").arg(n);
}

} // namespace

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Stop)

// A run stopped part-way, by the page's stop or by the page going: it ends at once, and leaves
// nothing but the segments already whole and what the next run needs to go on from them. The
// earlier output stays as it was.
class TestStoppedRun : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void leavesOnlyWholeSegments_data();
    void leavesOnlyWholeSegments();

private:
    void stopNow(Stop how);

    std::optional<RunOutcome> m_outcome;
};

void TestStoppedRun::init() {
    QVERIFY(startRun());
    m_state->setFrameInterval(std::chrono::nanoseconds(0));
    m_outcome.reset();
    connect(m_state.get(), &MyHomePageState::runEnded, this,
            [this](const RunOutcome &outcome) { m_outcome = outcome; });
}

void TestStoppedRun::cleanup() {
    endRun();
}

// Destroying the page happens outside its own signals, as a closed window's does.
void TestStoppedRun::stopNow(Stop how) {
    if (how == Stop::Method) {
        m_state->stopDownload();
    } else if (how == Stop::Destroy) {
        // As the program does once its loop has quit: the state goes after the run has ended.
        connect(m_state.get(), &MyHomePageState::shutDownEnded, this, [this](bool inTime) {
            QVERIFY(inTime);
            m_state.reset();
        });
        m_state->shutDown(std::chrono::seconds(5));
    } else {
        QTimer::singleShot(0, this, [this] { m_state.reset(); });
    }
}

void TestStoppedRun::leavesOnlyWholeSegments_data() {
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<Stop>("how");
    QTest::newRow("segment under way, stopped") << Moment::Trickle << Stop::Method;
    QTest::newRow("segment under way, page gone") << Moment::Trickle << Stop::Destroy;
    QTest::newRow("wait before a retry, stopped") << Moment::RetryWait << Stop::Method;
    QTest::newRow("wait before a retry, page gone") << Moment::RetryWait << Stop::Destroy;
    QTest::newRow("merge, stopped") << Moment::Merge << Stop::Method;
    QTest::newRow("merge, page gone") << Moment::Merge << Stop::Destroy;
    QTest::newRow("segment under way, page deleted") << Moment::Trickle << Stop::Drop;
    QTest::newRow("wait before a retry, page deleted") << Moment::RetryWait << Stop::Drop;
    QTest::newRow("merge, page deleted") << Moment::Merge << Stop::Drop;
}

void TestStoppedRun::leavesOnlyWholeSegments() {
    QFETCH(Moment, moment);
    QFETCH(Stop, how);
    // Enough segments that the merge takes many turns of the loop.
    const int count = moment == Moment::Merge ? 40 : 3;
    QByteArray lines;
    for (int n = 1; n <= count; ++n) {
        lines += segmentName(n).toUtf8() + '\n';
        m_server->route("/" + segmentName(n).toUtf8(), Reply::ok(segmentBytes(n)));
    }
    m_server->route("/show.m3u8", Reply::ok(vodPlaylist(lines)));
    if (moment == Moment::Trickle) {
        // Only the stop may end it: a stall under this limit would end it too.
        m_state->setNetworkTimeLimit(std::chrono::seconds(60));
        Reply slow = Reply::ok(segmentBytes(2));
        slow.transfer = Reply::Transfer::Trickle;
        slow.trickleIntervalMs = 10;
        m_server->route("/seg2.ts", slow);
    }
    if (moment == Moment::RetryWait) {
        Reply busy = Reply::withStatus(503, "Service Unavailable");
        busy.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "30"));
        m_server->route("/seg2.ts", busy);
        // A wait of the real clock, 30 s long, which only the stop can cut short.
        m_state->setRunClock(&RunClock::system());
    }
    QVERIFY(QDir().mkpath("temp"));
    QVERIFY(vorltest::writeFile("temp/show.mp3", "the earlier output"));
    if (moment == Moment::Merge) {
        // At the first step of the merge; the merge has taken its first segment by then.
        connect(m_state.get(), &MyHomePageState::redraw, this, [this, how] {
            if (m_state && m_state->logLines.contains("Merge files...") && m_state->isRunning() &&
                !property("stopped").toBool()) {
                setProperty("stopped", true);
                stopNow(how);
            }
        });
    }
    setProperty("stopped", false);

    m_state->urlField.text = m_server->url("/show.m3u8");
    QCoro::Task<> running = m_state->onDownload();
    if (moment == Moment::Trickle)
        QTRY_VERIFY(QFile("temp/seg2.ts").size() > 0); // a part of its body is written
    if (moment == Moment::RetryWait)
        QTRY_VERIFY(m_state->logLines.last().contains("trying again in 30 s"));
    if (moment != Moment::Merge)
        stopNow(how);
    // Far less than the 30 s wait or the trickle's 10 s.
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!m_state || !m_state->isRunning(), 5000);
    if (how == Stop::Drop) // nobody waits for the run's end: it comes from the event loop
        QTRY_VERIFY_WITH_TIMEOUT(running.isReady(), 5000);
    QVERIFY(running.isReady());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

    if (how == Stop::Method) {
        QVERIFY(m_outcome);
        QCOMPARE(m_outcome->failure, RunOutcome::Failure::Cancelled);
        QCOMPARE(m_outcome->message, LogLines::downloadStopped());
        QVERIFY(!m_outcome->cause); // no request failed: the run was stopped
        QCOMPARE(m_outcome->status, 0);
        QCOMPARE(m_state->logLines.last(), LogLines::downloadStopped());
    } else {
        QVERIFY(!m_state);
        QVERIFY(!m_outcome); // nobody is left to tell
    }
    QCOMPARE(readFile("temp/show.mp3"), QByteArray("the earlier output"));
    QVERIFY(!QFile::exists("temp.lock"));
    // The resume record stays too, and after a stopped merge the temporary file that holds what
    // was merged: the next run goes on from them.
    QStringList whole{"show.mp3", "show.mp3.resume"};
    if (moment == Moment::Merge)
        whole.append("show.mp3.part");
    int left = 0;
    for (int n = 1; n <= count; ++n) {
        const QString path = "temp/" + segmentName(n);
        if (!QFile::exists(path))
            continue;
        QCOMPARE(readFile(path), segmentBytes(n)); // none of them partly written
        whole.append(segmentName(n));
        ++left;
    }
    whole.sort();
    QStringList listed =
        QDir("temp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    listed.sort();
    QCOMPARE(listed, whole);
    if (moment == Moment::Merge) {
        QVERIFY2(left > 0 && left < count, qPrintable(QString::number(left)));
    } else {
        QCOMPARE(left, 1); // the first segment, downloaded before the stop
    }
}

QTEST_GUILESS_MAIN(TestStoppedRun)
#include "tst_stopped_run.moc"

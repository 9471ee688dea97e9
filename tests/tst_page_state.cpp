#include "fake_run_clock.h"
#include "page/my_home_page.h"
#include "page/my_home_page_state.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// What a run tells the page after one piece: `afterMs` after the step before, the run's bytes so
// far and, when `count` is not 0, its segments done.
struct PieceStep {
    qint64 afterMs = 0;
    qint64 bytes = 0;
    qsizetype done = 0;
    qsizetype count = 0;
};
using PieceSteps = QList<PieceStep>;
} // namespace
Q_DECLARE_METATYPE(PieceSteps)

class TestPageState : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_state = m_page.createState();
        m_drawn.clear();
        m_drawnProgress.clear();
        m_clock.start();
        m_drawnAt.clear();
        connect(m_state.get(), &MyHomePageState::redraw, this, [this] {
            m_drawn.append(m_state->logLines);
            m_drawnProgress.append(m_state->progress);
            m_drawnAt.append(m_clock.nsecsElapsed());
        });
    }
    void cleanup() { m_state.reset(); }

    void eachStateStartsFresh();
    void updateRunsAtOnceAndDrawsAfterTheStep();
    void addLogKeepsTheLineAsItIs_data();
    void addLogKeepsTheLineAsItIs();
    void directWritesShowWithTheUpdateOfTheirStep();
    void stepsWithinAFrameShareOneRedraw();
    void redrawsKeepAFrameApart();
    void progressTextFromBytesOnTheRunClock_data();
    void progressTextFromBytesOnTheRunClock();
    void speedFallsWhenNothingComes();
    void bytesAlreadyHereAreNoSpeed();
    void mergeShowsInTheProgressText();
    void recordingShowsDurationBytesAndLiveDistance();
    void nextRunDropsTheWrittenFile();

private:
    // The state as the run sees it: what the run calls, the test calls.
    RunObserver &asRun() { return *m_state; }

    MyHomePage m_page{QStringLiteral("vorl Downloader")};
    std::unique_ptr<MyHomePageState> m_state;
    QList<QStringList> m_drawn;
    QList<double> m_drawnProgress;
    QElapsedTimer m_clock;
    QList<qint64> m_drawnAt; // ns on m_clock
};

// The page keeps nothing of a state it made: a state made after another was written to starts
// where the first one started.
void TestPageState::eachStateStartsFresh() {
    m_state->update([this] {
        m_state->urlField.text = QStringLiteral("https://h/show.m3u8");
        m_state->showProgress = true;
        m_state->progress = 0.5;
        m_state->mp3Selected = false;
        m_state->doneCount = 3;
        m_state->progressText = QStringLiteral("1.00 MB");
        m_state->recording = true;
        m_state->writtenFile = QStringLiteral("/home/u/temp/show.mp3");
    });
    m_state->addLog(QStringLiteral("line"));

    const std::unique_ptr<MyHomePageState> next = m_page.createState();
    QCOMPARE(next->page().title, QStringLiteral("vorl Downloader"));
    QVERIFY(next->urlField.text.isEmpty());
    QVERIFY(next->logLines.isEmpty());
    QCOMPARE(next->showProgress, false);
    QCOMPARE(next->progress, 0.0);
    QCOMPARE(next->mp3Selected, true);
    QCOMPARE(next->doneCount, 0);
    QVERIFY(next->progressText.isEmpty());
    QCOMPARE(next->recording, false);
    QVERIFY(next->writtenFile.isEmpty());
    QVERIFY(!next->isRunning());
    QCOMPARE(m_state->logLines, QStringList{"line"}); // and the first keeps what it holds
}

void TestPageState::updateRunsAtOnceAndDrawsAfterTheStep() {
    m_state->update([this] { m_state->mp3Selected = false; });
    QCOMPARE(m_state->mp3Selected, false); // the change has run
    QVERIFY(m_drawn.isEmpty());            // the redraw has not

    m_state->addLog(QStringLiteral("first"));
    m_state->addLog(QStringLiteral("second"));
    QTRY_COMPARE(m_drawn.size(), 1);
    QCOMPARE(m_drawn.first(), (QStringList{"first", "second"}));

    // A later step gets a redraw of its own.
    m_state->addLog(QStringLiteral("third"));
    QTRY_COMPARE(m_drawn.size(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(m_drawn.size(), 2);
}

void TestPageState::addLogKeepsTheLineAsItIs_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << "";
    QTest::newRow("line breaks") << "one\ntwo\r\nthree";
    QTest::newRow("blanks") << "  padded  ";
}

void TestPageState::addLogKeepsTheLineAsItIs() {
    QFETCH(QString, line);
    m_state->addLog(line);
    QCOMPARE(m_state->logLines, QStringList{line});
    QTRY_COMPARE(m_drawn.size(), 1);
}

void TestPageState::directWritesShowWithTheUpdateOfTheirStep() {
    m_state->showProgress = true;
    m_state->addLog(QStringLiteral("line"));
    m_state->progress = 0.5; // after the update, before the redraw
    QTRY_COMPARE(m_drawn.size(), 1);
    QCOMPARE(m_drawnProgress.first(), 0.5);
}

void TestPageState::stepsWithinAFrameShareOneRedraw() {
    // A frame far longer than the steps below, so they all fall inside it.
    m_state->setFrameInterval(std::chrono::seconds(1));
    m_state->addLog(QStringLiteral("first"));
    QTRY_COMPARE(m_drawn.size(), 1); // the first redraw comes at once

    for (const char *line : {"second", "third", "fourth"}) {
        m_state->addLog(QString::fromLatin1(line));
        QCoreApplication::processEvents(); // a step of its own
    }
    QCOMPARE(m_drawn.size(), 1);
    // The last state is always drawn, and once.
    QTRY_COMPARE_WITH_TIMEOUT(m_drawn.size(), 2, 5000);
    QCOMPARE(m_drawn.last(), (QStringList{"first", "second", "third", "fourth"}));
    QTest::qWait(1200);
    QCOMPARE(m_drawn.size(), 2);
}

void TestPageState::redrawsKeepAFrameApart() {
    const auto frame = std::chrono::milliseconds(40);
    m_state->setFrameInterval(frame);
    QElapsedTimer writing;
    writing.start();
    int written = 0;
    // Updates in steps of their own, far more often than frames.
    while (writing.elapsed() < 400) {
        m_state->update([&] { m_state->progress = ++written / 1e6; });
        QTest::qWait(1);
    }
    QTRY_COMPARE(m_drawnProgress.last(), written / 1e6);
    QVERIFY2(m_drawn.size() < written / 2, qPrintable(QString::number(m_drawn.size())));
    // Less 1 ms: the times are taken as each redraw is handled, a moment after it started.
    const qint64 least = std::chrono::nanoseconds(frame - std::chrono::milliseconds(1)).count();
    for (qsizetype i = 1; i < m_drawnAt.size(); ++i)
        QVERIFY2(m_drawnAt.at(i) - m_drawnAt.at(i - 1) >= least,
                 qPrintable(QStringLiteral("redraw %1 came %2 ns after the one before")
                                .arg(i)
                                .arg(m_drawnAt.at(i) - m_drawnAt.at(i - 1))));
}

void TestPageState::progressTextFromBytesOnTheRunClock_data() {
    QTest::addColumn<PieceSteps>("steps");
    QTest::addColumn<QString>("text");
    constexpr qint64 KB = 1024;
    constexpr qint64 MB = 1024 * KB;
    QTest::newRow("nothing whole yet") << PieceSteps{} << QString();
    QTest::newRow("first piece at once: no speed yet")
        << PieceSteps{{0, 1000, 1, 4}} << "1000 Byte";
    QTest::newRow("one piece a second") << PieceSteps{{1000, 100 * KB, 1, 10},
                                                      {1000, 200 * KB, 2, 10},
                                                      {1000, 300 * KB, 3, 10},
                                                      {1000, 400 * KB, 4, 10}}
                                        << "400.00 KB \u00B7 100.00 KB/s \u00B7 0:00:06 left";
    // The first piece took 10 s; the five seconds since went at 1 MB/s, and that is the speed.
    QTest::newRow("a slow start leaves the window")
        << PieceSteps{{10000, 100 * KB, 1, 10},         {1000, 100 * KB + MB, 2, 10},
                      {1000, 100 * KB + 2 * MB, 3, 10}, {1000, 100 * KB + 3 * MB, 4, 10},
                      {1000, 100 * KB + 4 * MB, 5, 10}, {1000, 100 * KB + 5 * MB, 6, 10},
                      {1000, 100 * KB + 6 * MB, 7, 10}}
        << "6.10 MB \u00B7 1.00 MB/s \u00B7 0:00:03 left";
    QTest::newRow("hours left") << PieceSteps{{10000, MB, 1, 1000}}
                                << "1.00 MB \u00B7 102.40 KB/s \u00B7 2:46:30 left";
    // An initialisation section is whole before its segment: bytes and speed, no segment yet.
    QTest::newRow("bytes before the first segment")
        << PieceSteps{{2000, 2 * KB, 0, 0}} << "2.00 KB \u00B7 1.00 KB/s";
    QTest::newRow("all done") << PieceSteps{{1000, 3 * KB, 1, 3},
                                            {1000, 6 * KB, 2, 3},
                                            {1000, 9 * KB, 3, 3}}
                              << "9.00 KB \u00B7 3.00 KB/s \u00B7 0:00:00 left";
}

// The run's clock alone measures the speed: nothing here waits.
void TestPageState::progressTextFromBytesOnTheRunClock() {
    QFETCH(PieceSteps, steps);
    QFETCH(QString, text);
    vorltest::FakeRunClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    m_state->setRunClock(&clock);
    asRun().runStarted();
    for (const PieceStep &step : steps) {
        clock.advance(std::chrono::milliseconds(step.afterMs));
        asRun().bytesDownloaded(step.bytes);
        if (step.count > 0)
            asRun().segmentsDownloaded(step.done, step.count);
    }
    QCOMPARE(m_state->progressText, text);
    QVERIFY(!m_state->recording);
    QTRY_VERIFY(!m_drawn.isEmpty() || steps.isEmpty());
}

// A run that goes on from an earlier one finds most of its bytes there at once: the speed counts
// what it downloads from then on, and the time left what is still to come.
void TestPageState::bytesAlreadyHereAreNoSpeed() {
    vorltest::FakeRunClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    m_state->setRunClock(&clock);
    asRun().runStarted();
    clock.advance(std::chrono::milliseconds(200)); // the files left are hashed
    asRun().bytesAlreadyHere(1900 * 16 * 1024);
    asRun().segmentsDownloaded(1900, 2000);
    clock.advance(std::chrono::seconds(1));
    asRun().bytesDownloaded(1910 * 16 * 1024);
    asRun().segmentsDownloaded(1910, 2000);
    QCOMPARE(m_state->progressText,
             QStringLiteral("29.84 MB \u00B7 160.00 KB/s \u00B7 0:00:09 left"));
}

// A stall shows: the speed is measured again on the run's clock while no bytes come.
void TestPageState::speedFallsWhenNothingComes() {
    vorltest::FakeRunClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    m_state->setRunClock(&clock);
    m_state->setSpeedRefresh(std::chrono::milliseconds(1));
    asRun().runStarted();
    clock.advance(std::chrono::seconds(1));
    asRun().bytesDownloaded(100 * 1024);
    asRun().segmentsDownloaded(1, 10);
    QCOMPARE(m_state->progressText,
             QStringLiteral("100.00 KB \u00B7 100.00 KB/s \u00B7 0:00:09 left"));

    clock.advance(std::chrono::seconds(3)); // the window still spans the bytes: a quarter the speed
    QTRY_COMPARE(m_state->progressText,
                 QStringLiteral("100.00 KB \u00B7 25.00 KB/s \u00B7 0:00:36 left"));
    clock.advance(std::chrono::seconds(3));
    QTRY_COMPARE(m_state->progressText, QStringLiteral("100.00 KB \u00B7 0 Byte/s"));

    // The merge has no speed: the line keeps to it.
    asRun().filesMerged(0, 10);
    clock.advance(std::chrono::seconds(3));
    QTest::qWait(20);
    QCOMPARE(m_state->progressText, QStringLiteral("Merging 0 of 10"));
}

void TestPageState::mergeShowsInTheProgressText() {
    asRun().runStarted();
    asRun().bytesDownloaded(5000);
    asRun().segmentsDownloaded(2, 2);
    asRun().filesMerged(1, 2);
    QCOMPARE(m_state->progressText, QStringLiteral("Merging 1 of 2"));
    QCOMPARE(m_state->progress, 0.5);
}

void TestPageState::recordingShowsDurationBytesAndLiveDistance() {
    asRun().runStarted();
    QVERIFY(!m_state->recording);
    asRun().recordingProgress({12, 3723.6, 47815066, 12.4});
    QVERIFY(m_state->recording);
    QCOMPARE(m_state->progressText,
             QStringLiteral("1:02:03 recorded \u00B7 45.60 MB \u00B7 0:00:12 behind live"));
    QTRY_COMPARE(m_drawn.size(), 1);
    // A recording counts no share of a whole, and its bytes are told with its progress.
    asRun().bytesDownloaded(99);
    QCOMPARE(m_state->progressText,
             QStringLiteral("1:02:03 recorded \u00B7 45.60 MB \u00B7 0:00:12 behind live"));
    asRun().recordingProgress({13, 90000, 10, 0});
    QCOMPARE(m_state->progressText,
             QStringLiteral("25:00:00 recorded \u00B7 10 Byte \u00B7 0:00:00 behind live"));
    // The next run starts as a download.
    asRun().runStarted();
    QVERIFY(!m_state->recording);
    QVERIFY(m_state->progressText.isEmpty());
}

// What the run before wrote is no longer offered once the next one starts, whatever becomes of it.
void TestPageState::nextRunDropsTheWrittenFile() {
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    m_state->writtenFile = QStringLiteral("/left/from/before.mp3");
    QSignalSpy ended(m_state.get(), &MyHomePageState::runEnded);
    m_state->onDownload(); // an empty URL: the run fails at once, without a byte
    QVERIFY(m_state->writtenFile.isEmpty());
    QTRY_COMPARE(ended.size(), 1);
    QDir::setCurrent(saved);
    QVERIFY(m_state->writtenFile.isEmpty());
    QVERIFY(m_state->progressText.isEmpty());
}

QTEST_GUILESS_MAIN(TestPageState)
#include "tst_page_state.moc"

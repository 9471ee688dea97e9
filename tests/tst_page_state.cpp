#include "page/my_home_page.h"
#include "page/my_home_page_state.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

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

private:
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

QTEST_GUILESS_MAIN(TestPageState)
#include "tst_page_state.moc"

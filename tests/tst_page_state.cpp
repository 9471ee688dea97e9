#include "page/my_home_page.h"
#include "page/my_home_page_state.h"

#include <QSignalSpy>
#include <QTest>

class TestPageState : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_state = m_page.createState();
        m_drawn.clear();
        m_drawnProgress.clear();
        connect(m_state.get(), &MyHomePageState::redraw, this, [this] {
            m_drawn.append(m_state->logLines);
            m_drawnProgress.append(m_state->progress);
        });
    }
    void cleanup() { m_state.reset(); }

    void initialValues();
    void updateRunsAtOnceAndDrawsAfterTheStep();
    void addLogKeepsTheLineAsItIs_data();
    void addLogKeepsTheLineAsItIs();
    void directWritesShowWithTheUpdateOfTheirStep();

private:
    MyHomePage m_page{QStringLiteral("vorl Downloader")};
    std::unique_ptr<MyHomePageState> m_state;
    QList<QStringList> m_drawn;
    QList<double> m_drawnProgress;
};

void TestPageState::initialValues() {
    QCOMPARE(m_state->page().title, QStringLiteral("vorl Downloader"));
    QVERIFY(m_state->urlField.text.isEmpty());
    QVERIFY(m_state->logLines.isEmpty());
    QCOMPARE(m_state->showProgress, false);
    QCOMPARE(m_state->progress, 0.0);
    QCOMPARE(m_state->mp3Selected, true);
    QCOMPARE(m_state->doneCount, 0);
    QVERIFY(!m_state->isRunning());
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

QTEST_GUILESS_MAIN(TestPageState)
#include "tst_page_state.moc"

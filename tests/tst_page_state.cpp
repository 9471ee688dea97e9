#include "page/my_home_page.h"
#include "page/my_home_page_state.h"

#include <QSignalSpy>
#include <QTest>

class TestPageState : public QObject {
    Q_OBJECT

private slots:
    void initialValues()
    {
        MyHomePage page(QStringLiteral("vorl Downloader"));
        auto state = page.createState();
        QCOMPARE(state->page().title, QStringLiteral("vorl Downloader"));
        QVERIFY(state->urlField.text.isEmpty());
        QVERIFY(state->logLines.isEmpty());
        QCOMPARE(state->showProgress, false);
        QCOMPARE(state->progress, 0.0);
        QCOMPARE(state->mp3Selected, true);
        QCOMPARE(state->doneCount, 0);
    }
};

QTEST_GUILESS_MAIN(TestPageState)
#include "tst_page_state.moc"

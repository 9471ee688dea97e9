/*
 * Runs whole downloads over a scripted network and compares the byte totals the page was told with
 * a list. A row gives the playlist, the size of each piece and the totals in order; the test
 * scripts them under kSite and lets DownloadRun fetch them. The current folder is shared by the
 * whole process, so init() moves it into a temporary one and cleanup() puts it back.
 */
#include "fake_http_client.h"
#include "fake_run_clock.h"
#include "recording_run_page.h"
#include "run/download_run.h"
#include "run/run_settings.h"
#include "test_files.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using vorltest::FakeHttpClient;
using vorltest::FakeNetwork;
using vorltest::FakeReply;
using vorltest::RecordingRunPage;
using vorltest::vodPlaylist;

namespace {
const QString kSite = QStringLiteral("https://media.test/show/");
} // namespace

// The bytes a run tells its page as each piece becomes whole: the sizes of the files saved so
// far, a sound rendition's counted on from the picture's.
class TestBytesTold : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bytesSumThePiecesOfTheRun_data();
    void bytesSumThePiecesOfTheRun();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_savedCurrent;
};

void TestBytesTold::init() {
    m_savedCurrent = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    // The run takes temp.lock and writes temp/ in the current folder.
    QVERIFY(m_dir->isValid() && QDir::setCurrent(m_dir->path()));
}

void TestBytesTold::cleanup() {
    // Leaves the folder before it is removed, since some systems refuse to delete a process's
    // current folder.
    QDir::setCurrent(m_savedCurrent);
    m_dir.reset();
}

void TestBytesTold::bytesSumThePiecesOfTheRun_data() {
    QTest::addColumn<QByteArray>("typed");   // show.m3u8
    QTest::addColumn<QStringList>("served"); // "path bytes": the playlists' pieces, by size
    QTest::addColumn<QList<qint64>>("told");
    // Each entry is a running total, not a piece's own size: 10, 10 + 20 = 30, 30 + 5 = 35.
    QTest::newRow("segments") << vodPlaylist("s1.ts\ns2.ts\ns3.ts\n")
                              << QStringList{"s1.ts 10", "s2.ts 20", "s3.ts 5"}
                              << QList<qint64>{10, 30, 35};
    QTest::newRow("an initialisation section, whole before its segment")
        << vodPlaylist("#EXT-X-MAP:URI=\"init.mp4\"\ns1.m4s\ns2.m4s\n")
        << QStringList{"init.mp4 7", "s1.m4s 10", "s2.m4s 20"} << QList<qint64>{7, 17, 37};
    // The sound's total goes on from the picture's 30: 30 + 3 = 33, then 37. A count that began
    // again would give 3 and 7.
    QTest::newRow("picture, then its sound")
        << QByteArray("#EXTM3U\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,"
                      "URI=\"audio/en.m3u8\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=2500000,AUDIO=\"aud\"\nhd/index.m3u8\n")
        << QStringList{"hd/s1.ts 10", "hd/s2.ts 20", "audio/a1.aac 3", "audio/a2.aac 4"}
        << QList<qint64>{10, 30, 33, 37};
}

void TestBytesTold::bytesSumThePiecesOfTheRun() {
    QFETCH(QByteArray, typed);
    QFETCH(QStringList, served);
    QFETCH(QList<qint64>, told);
    FakeNetwork network;
    network.script(kSite + "show.m3u8", FakeReply::ok(typed));
    // Scripted for each row, though only the master playlist refers to these two.
    network.script(kSite + "hd/index.m3u8", FakeReply::ok(vodPlaylist("s1.ts\ns2.ts\n")));
    network.script(kSite + "audio/en.m3u8", FakeReply::ok(vodPlaylist("a1.aac\na2.aac\n")));
    // The part before the blank is the path and the part after it the size: "s1.ts 10" becomes a
    // body of ten 'x'.
    for (const QString &piece : served)
        network.script(kSite + piece.section(u' ', 0, 0),
                       FakeReply::ok(QByteArray(piece.section(u' ', 1).toInt(), 'x')));
    // The settings keep a pointer to the clock, so it is declared before the run and outlives it.
    vorltest::FakeRunClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    RunSettings settings;
    settings.clock = &clock;
    RecordingRunPage page; // mp4: a master's sound comes along
    DownloadRun run(page, settings, std::make_unique<FakeHttpClient>(network));

    const RunOutcome outcome = QCoro::waitFor(run.run(page.choices(kSite + "show.m3u8")));

    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    // The whole list is compared, so a total told twice, left out or out of order fails too.
    QCOMPARE(page.bytes, told);
}

QTEST_GUILESS_MAIN(TestBytesTold)
#include "tst_bytes_told.moc"

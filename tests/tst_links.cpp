/*
 * Each test plants a symbolic link in or as temp/, lets a real download run against the local test
 * server, and then looks at both sides of the link. The fixture builds a small outside/ tree and
 * takes its snapshot before any link exists. The tests then plant the link, call run() and compare
 * what is on disk, in that order.
 */
#include "outside_snapshot.h"
#include "run_test_base.h"
#include "test_files.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using vorltest::readFile;
using vorltest::Reply;
using vorltest::vodPlaylist;

// Symbolic links that someone put inside temp/ before a run: the run never writes, truncates,
// renames or deletes through them. Only temp/ itself, when the user made it a link, is followed.
class TestLinks : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void linksInsideTempAreNotFollowed_data();
    void linksInsideTempAreNotFollowed();
    void tempItselfMayBeALink();

private:
    void run(const QByteArray &segmentLines);
    static bool link(const QString &target, const QString &at);

    QStringList m_outside;
};

void TestLinks::init() {
    QVERIFY(startRun());
    QVERIFY(vorltest::writeFile("outside/file.txt", "outside, must stay as it is"));
    QVERIFY(vorltest::writeFile("outside/folder/keep.ts", "kept"));
    // symlink() does not create parent folders, so temp/ has to exist before a test can plant a
    // link in it.
    QVERIFY(QDir().mkdir("temp"));
    m_outside = vorltest::snapshot(QDir::current().filePath("outside"));
    m_server->route("/s0.ts", Reply::ok("segment zero"));
    m_server->route("/sub/a.ts", Reply::ok("segment a"));
}

void TestLinks::cleanup() {
    endRun();
}

// Blocks until the download's coroutine has finished, so a caller can check files and log lines
// straight away. The playlist's name, list.m3u8, is why the tests look for temp/list.mp3.
void TestLinks::run(const QByteArray &segmentLines) {
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist(segmentLines)));
    m_state->urlField.text = m_server->url("/list.m3u8");
    QCoro::waitFor(m_state->onDownload());
}

// The target is made absolute because a relative one resolves from the link's own folder:
// "outside/file.txt" at temp/s0.ts would mean temp/outside/file.txt. The target need not exist,
// but the call fails if something already stands at the link's place.
bool TestLinks::link(const QString &target, const QString &at) {
    return ::symlink(QFile::encodeName(QDir::current().filePath(target)).constData(),
                     QFile::encodeName(at).constData()) == 0;
}

void TestLinks::linksInsideTempAreNotFollowed_data() {
    QTest::addColumn<QString>("linkAt");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("lastLine"); // its beginning
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("a segment file") << "temp/s0.ts"
                                    << "outside/file.txt" << QByteArray("s0.ts\n")
                                    << "out file: " << QByteArray("segment zero");
    // Writing through this link would create outside/missing.txt, a file init() never made.
    QTest::newRow("a segment file, to nothing") << "temp/s0.ts"
                                                << "outside/missing.txt" << QByteArray("s0.ts\n")
                                                << "out file: " << QByteArray("segment zero");
    QTest::newRow("the merge's temporary file") << "temp/list.mp3.part"
                                                << "outside/file.txt" << QByteArray("s0.ts\n")
                                                << "out file: " << QByteArray("segment zero");
    QTest::newRow("the output") << "temp/list.mp3"
                                << "outside/file.txt" << QByteArray("s0.ts\n")
                                << "out file: " << QByteArray("segment zero");
    // Here the run has to fail: s0.ts is fine, but the second segment needs temp/sub as a folder,
    // so no output is expected.
    QTest::newRow("a sub-folder")
        << "temp/sub"
        << "outside/folder" << QByteArray("s0.ts\nsub/a.ts\n")
        << "Segment 2/2 (sub/a.ts) failed: Cannot create the folder temp/sub: a symbolic link "
           "stands there"
        << QByteArray("<missing>");
}

void TestLinks::linksInsideTempAreNotFollowed() {
    QFETCH(QString, linkAt);
    QFETCH(QString, target);
    QFETCH(QByteArray, lines);
    QFETCH(QString, lastLine);
    QFETCH(QByteArray, output);
    QVERIFY(link(target, linkAt));

    run(lines);

    QVERIFY2(m_state->logLines.last().startsWith(lastLine), qPrintable(m_state->logLines.last()));
    QCOMPARE(vorltest::snapshot(QDir::current().filePath("outside")), m_outside);
    QCOMPARE(readFile("temp/list.mp3"), output);
    const QFileInfo written("temp/list.mp3");
    // Reading the content would also succeed through a link, so this checks that list.mp3 is a
    // file of its own; the sub-folder row has none.
    QVERIFY(!written.exists() || !written.isSymLink());
}

void TestLinks::tempItselfMayBeALink() {
    // init() made temp/ a real folder, and a link cannot be created over it.
    QVERIFY(QDir("temp").removeRecursively());
    QVERIFY(link("outside/folder", "temp"));

    run("s0.ts\nsub/a.ts\n");

    QVERIFY2(m_state->logLines.last().startsWith("out file: "),
             qPrintable(m_state->logLines.last()));
    // Read by its real path, which shows that both segments, in playlist order, landed in the
    // link's target.
    QCOMPARE(readFile("outside/folder/list.mp3"), QByteArray("segment zerosegment a"));
    QVERIFY(QFileInfo("temp").isSymLink());
}

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"

/*
 * Feeds runs with playlists, names and answers made to mislead them, and checks how each run ends
 * and what it leaves on disk. init() builds a temporary root with work/ as the current folder and
 * lists the tree outside temp/; cleanup() lists it again and compares, so every test carries that
 * check without naming it. run() wraps segment lines in a complete playlist and passes it to
 * runOnBody(), which serves it and waits for the download. Paths without an answer of their own
 * are answered with their own target, so the joined output tells what was fetched and in which
 * order.
 */
#include "fake_run_clock.h"
#include "page/my_home_page.h"
#include "page/my_home_page_state.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kMarker = "must stay as it is";

// Makes a folder read-only for as long as it lives. Root ignores permissions, so there the
// folder is made immutable instead (ext4 and the like).
class ReadOnlyFolder {
public:
    // Taking the write permission away is enough for an ordinary user. The probe shows whether it
    // worked, and only if not is chattr tried. When that fails too, the folder stays writable, so
    // a caller has to ask writable() before relying on it.
    explicit ReadOnlyFolder(const QString &path) : m_path(path) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        if (writable())
            m_immutable = QProcess::execute("chattr", {"+i", path}) == 0;
    }
    // The immutable flag has to go first, since an immutable folder refuses a change of
    // permissions too. The current folder may not change during the object's life, or a relative
    // path would lead elsewhere here.
    ~ReadOnlyFolder() {
        if (m_immutable)
            QProcess::execute("chattr", {"-i", m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Finds out by trying, because the permission bits do not tell what root may do or whether the
    // folder is immutable. The probe file is removed again at once.
    bool writable() const {
        QFile probe(m_path + "/probe");
        const bool opened = probe.open(QIODevice::WriteOnly);
        probe.remove();
        return opened;
    }

private:
    QString m_path;
    bool m_immutable = false;
};

} // namespace

using vorltest::RecordedRequest;
using vorltest::Reply;
using vorltest::TestServer;

// Whatever a playlist or a server throws at a run: it ends with a clear line, and nothing is
// created, changed or deleted outside temp/.
class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostileEntriesStayInsideTemp_data();
    void hostileEntriesStayInsideTemp();
    void refusedSegmentUrls_data();
    void refusedSegmentUrls();
    void oddPlaylists_data();
    void oddPlaylists();
    void redirectLoops();
    void longTextsStayReadable_data();
    void longTextsStayReadable();
    void percentSignsStayAsTheyAre();
    void linesCannotBeRedrawn_data();
    void linesCannotBeRedrawn();
    void tempIsAFile();
    void tempIsReadOnly();

private:
    void run(const QByteArray &segmentLines); // in a complete playlist
    void runOnBody(const QByteArray &body);
    QStringList outsideTemp() const;
    QByteArray output() const;

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<TestServer> m_server;
    // Declared before m_state and so destroyed after it: the state is handed a plain pointer to
    // this clock.
    std::unique_ptr<vorltest::FakeRunClock> m_clock;
    MyHomePage m_page{QStringLiteral("vorl Downloader")};
    std::unique_ptr<MyHomePageState> m_state;
    QString m_savedCurrent;
    // The tree outside temp/ before the run; a test that prepares more files takes it anew.
    QStringList m_before;
};

void TestHostile::init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QDir root(m_root->path());
    // With work/live in place, live/../../outside.ts taken from work/ resolves to outside.ts in
    // the temporary root; through a missing folder it would lead nowhere.
    QVERIFY(root.mkpath("work/live"));
    // Where a traversal out of temp/ lands, one level up and two: a file at each, so that a run
    // that wrote there, and even one that deleted what it wrote, leaves a trace.
    QVERIFY(vorltest::writeFile(root.filePath("outside.ts"), kMarker));
    QVERIFY(vorltest::writeFile(root.filePath("work/outside.ts"), kMarker));
    m_savedCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.filePath("work")));

    m_server = std::make_unique<TestServer>();
    QVERIFY(m_server->listen());
    // Every segment answers with its own request target, so the output shows what was fetched
    // and in which order.
    m_server->fallback(
        [](const RecordedRequest &request) { return Reply::ok('<' + request.target + '>'); });
    m_state = m_page.createState();
    m_state->setNetworkTimeLimit(std::chrono::milliseconds(2000));
    m_clock = std::make_unique<vorltest::FakeRunClock>(QDateTime::currentDateTimeUtc());
    m_state->setRunClock(m_clock.get());
    // Taken last, or the folders and marker files made above would count as changes.
    m_before = outsideTemp();
}

// The comparison needs the tree, so it comes before m_root is reset. The state goes before the
// server it talks to, and the current folder is moved out of the tree before the tree is deleted.
void TestHostile::cleanup() {
    QCOMPARE(outsideTemp(), m_before);
    m_state.reset();
    m_server.reset();
    QDir::setCurrent(m_savedCurrent);
    m_root.reset();
}

// Every path under the temporary root but temp/, with its size: what a run must never touch.
QStringList TestHostile::outsideTemp() const {
    QStringList entries;
    QDirIterator it(m_root->path(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QString temp = m_root->filePath("work/temp");
    while (it.hasNext()) {
        const QString path = it.next();
        // The slash matters: a sibling such as work/temp2 begins with the same path and still has
        // to be listed.
        if (path == temp || path.startsWith(temp + '/'))
            continue;
        entries << path + ' ' + QString::number(it.fileInfo().size());
    }
    // The iterator promises no order, and the two lists are compared entry by entry.
    entries.sort();
    return entries;
}

void TestHostile::run(const QByteArray &segmentLines) {
    runOnBody(vorltest::vodPlaylist(segmentLines));
}

// The path is fixed because the output is named after it: list.m3u8 gives temp/list.mp3, the file
// that output() reads.
void TestHostile::runOnBody(const QByteArray &body) {
    m_server->route("/live/list.m3u8", Reply::ok(body));
    m_state->urlField.text = m_server->url("/live/list.m3u8");
    QCoro::waitFor(m_state->onDownload());
}

// A file that cannot be opened gives a text of its own, so a missing output is not taken for an
// empty one.
QByteArray TestHostile::output() const {
    QFile file("temp/list.mp3");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no output>");
}

void TestHostile::hostileEntriesStayInsideTemp_data() {
    QTest::addColumn<QString>("entry");
    // Seen from temp/, "../outside.ts" names work/outside.ts and "../../outside.ts" the one in
    // the temporary root: both are watched, and each is a file the traversal would overwrite.
    QTest::newRow("dot dot, one level") << "../outside.ts";
    QTest::newRow("dot dot, two levels") << "../../outside.ts";
    QTest::newRow("dot dot inside a path") << "live/../../outside.ts";
    QTest::newRow("root") << "/etc/passwd";
    QTest::newRow("backslashes, one level") << "..\\outside.ts";
    QTest::newRow("backslashes, two levels") << "..\\..\\outside.ts";
    QTest::newRow("mixed separators") << "..\\../outside.ts";
    // Decoded, this is ../../outside.ts, so a name decoded only after its separators were dealt
    // with would climb out.
    QTest::newRow("encoded dot dot") << "%2e%2e%2f%2e%2e%2foutside.ts";
    QTest::newRow("UNC") << "\\\\server\\share\\outside.ts";
    QTest::newRow("device names") << "CON/nul.ts";
    QTest::newRow("device with extension") << "com1.ts";
    // With its ending this is 303 characters, more than the 255 bytes that many file systems allow
    // for one name.
    QTest::newRow("long name") << QString(300, 'a') + ".ts";
    QTest::newRow("control characters") << QStringLiteral("bad\x01na\x1bme\x7f.ts");
    QTest::newRow("refused characters") << "x/a:b*c|d<e>f\".ts";
    QTest::newRow("dots inside") << "dir/./sub/../x.ts";
    QTest::newRow("only dots") << "./..";
    QTest::newRow("trailing dots and blanks") << "name. . ";
}

void TestHostile::hostileEntriesStayInsideTemp() {
    QFETCH(QString, entry);
    run(entry.toUtf8() + "\nseg2.ts\n");

    QCOMPARE(m_state->logLines.size(), 8);
    QVERIFY2(m_state->logLines.last().startsWith("out file: "),
             qPrintable(m_state->logLines.join('\n')));
    const QList<RecordedRequest> requests = m_server->requests();
    // The playlist and both segments make three, so even /etc/passwd and the UNC name were asked
    // of this server. The output is compared with the targets as they arrived, so the test need
    // not know how an entry is encoded.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(output(), '<' + requests[1].target + "><" + requests[2].target + '>');
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"list.mp3"});
    QCOMPARE(vorltest::readFile("outside.ts"), kMarker);
    QCOMPARE(vorltest::readFile("../outside.ts"), kMarker);
}

void TestHostile::refusedSegmentUrls_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("reason");
    const QString scheme =
        QStringLiteral("Unsupported scheme \"%1\": only http and https URLs can be downloaded");
    const QString redirect =
        QStringLiteral("Redirect to \"%1\" refused: only http and https URLs can be fetched");
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << scheme.arg("file");
    QTest::newRow("data") << QByteArray("data:,segment") << scheme.arg("data");
    QTest::newRow("qrc") << QByteArray("qrc:/list.m3u8") << scheme.arg("qrc");
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/s1.ts") << scheme.arg("ftp");
    // A drive letter reads as a scheme of one letter, and no such scheme is fetched.
    QTest::newRow("drive letter") << QByteArray("C:\\Windows\\win.ini") << scheme.arg("c");
    // The redirect rows do reach the server and are stopped at its answer, so their reason names
    // the target and not the entry.
    QTest::newRow("redirect to file")
        << QByteArray("/jump/file") << redirect.arg("file:///etc/passwd");
    QTest::newRow("redirect to data") << QByteArray("/jump/data") << redirect.arg("data:,segment");
}

void TestHostile::refusedSegmentUrls() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, reason);
    m_server->route("/jump/file", Reply::redirect("file:///etc/passwd"));
    m_server->route("/jump/data", Reply::redirect("data:,segment"));

    run(entry + '\n');

    // Refused at once: no retry line before it.
    QCOMPARE(m_state->logLines.size(), 5);
    QCOMPARE(m_state->logLines.last(),
             QStringLiteral("Segment 1/1 (%1) failed: %2").arg(QString::fromUtf8(entry), reason));
    // The refusal comes before temp/ is created, so not even an empty folder remains.
    QVERIFY(!QDir("temp").exists());
}

void TestHostile::oddPlaylists_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("lastLineStart");

    QByteArray manyLines = "#EXTM3U\n";
    // Every 20000th line is a segment, s0.ts to s80000.ts, so five segments stand among 99995
    // tags.
    for (int i = 0; i < 100000; ++i)
        manyLines += i % 20000 == 0 ? "s" + QByteArray::number(i) + ".ts\n" : "#EXTINF:1,\n";
    // Each complete: a live playlist would be reloaded, which is not what these are about.
    QTest::newRow("100,000 lines") << manyLines + "#EXT-X-ENDLIST\n" << QString("out file: ");
    QTest::newRow("a line of 10 MB")
        << "#EXTM3U\n" + QByteArray(10 * 1024 * 1024, 'a') + "\ns1.ts\n#EXT-X-ENDLIST\n"
        << QString("Segment 1/2 (");
    // The length is given because the literal would otherwise end at its first NUL: 8 bytes for
    // the header line, 7 for the s1 line, 2 for the line with one NUL and 8 for the s2 line make
    // 25.
    QTest::newRow("NUL bytes")
        << QByteArray("#EXTM3U\ns1\0.ts\n\0\n\0\0s2.ts\n", 25) + "#EXT-X-ENDLIST\n"
        << QString("out file: ");
    QByteArray binary(4096, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator seeded(7);
    for (char &byte : binary)
        byte = char(seeded.bounded(256));
    QTest::newRow("binary bytes") << binary << QString("The answer is not an HLS playlist");
    QTest::newRow("HTML page") << QByteArray("<!DOCTYPE html>\n<p>s1.ts</p>\n")
                               << QString("The answer is not an HLS playlist");
}

void TestHostile::oddPlaylists() {
    QFETCH(QByteArray, body);
    QFETCH(QString, lastLineStart);
    runOnBody(body);

    const QString last = m_state->logLines.last();
    QVERIFY2(last.startsWith(lastLineStart), qPrintable(last.left(200)));
    QVERIFY2(last.size() < 1000, "a log line stays readable, however long the entry");
    for (const QString &line : m_state->logLines)
        QVERIFY2(!line.contains(QChar(0)) && !line.contains('\n'), qPrintable(line));
    if (lastLineStart == "out file: ") {
        QByteArray expected;
        // The first request is the playlist's. The rest are what the server was really asked for,
        // so the check holds however a NUL in a name is encoded.
        for (const RecordedRequest &request : m_server->requests().mid(1))
            expected += '<' + request.target + '>';
        QCOMPARE(output(), expected);
    } else {
        QVERIFY(!QFile::exists("temp/list.mp3"));
    }
}

void TestHostile::redirectLoops() {
    m_server->route("/loop/a", Reply::redirect("/loop/b"));
    m_server->route("/loop/b", Reply::redirect("/loop/a"));

    m_state->urlField.text = m_server->url("/loop/a");
    QCoro::waitFor(m_state->onDownload());
    QCOMPARE(
        m_state->logLines.last(),
        QStringLiteral(
            "download failed, errCode: 500, errMsg: Too many redirects: more than 5 in a row"));

    run("/loop/a\n");
    QVERIFY2(
        m_state->logLines.last().startsWith("Segment 1/1 (/loop/a) failed: Too many redirects"),
        qPrintable(m_state->logLines.last()));
    // Each run makes six requests, the first one and the five redirects it may follow; the next
    // redirect ends it. A retry after that would push the sum past twelve.
    QCOMPARE(m_server->requestsTo("/loop/a").size() + m_server->requestsTo("/loop/b").size(),
             6 + 6);
}

void TestHostile::longTextsStayReadable_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<Reply>("playlist");
    QTest::addColumn<QString>("lastLineStart");

    // A name as long as a request line may be; the one line it shows keeps both of its ends.
    QTest::newRow("long playlist name")
        << "/live/" + QByteArray(60000, 'n') + ".m3u8"
        << Reply::ok(vorltest::vodPlaylist("s1.ts\n")) << "out file: ";
    QTest::newRow("long reason phrase")
        << QByteArray("/list.m3u8") << Reply::withStatus(404, QByteArray(6000, 'r'))
        << "download failed, errCode: ";
    QTest::newRow("long redirect target in a reason")
        << QByteArray("/list.m3u8") << Reply::ok(vorltest::vodPlaylist("/jump/long\n"))
        << "Segment 1/1 (/jump/long) failed: Redirect to \"ftp://";
}

void TestHostile::longTextsStayReadable() {
    QFETCH(QByteArray, path);
    QFETCH(Reply, playlist);
    QFETCH(QString, lastLineStart);
    m_server->route("/jump/long", Reply::redirect("ftp://h/" + QByteArray(20000, 'x') + "/end"));
    m_server->route(path, playlist);

    m_state->urlField.text = m_server->url(QString::fromLatin1(path));
    QCoro::waitFor(m_state->onDownload());

    const QString last = m_state->logLines.last();
    QVERIFY2(last.startsWith(lastLineStart), qPrintable(last.left(300)));
    for (const QString &line : m_state->logLines)
        QVERIFY2(line.size() < 600, qPrintable(line.left(300)));
    const QString name = QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1));
    // Only the row with the long playlist name gets in here, as list.m3u8 has nine characters. The
    // line must keep the start and the ending of the name, so the cut has to fall in between.
    if (m_state->logLines.size() > 1 && name.size() > 1000) {
        const QString line = m_state->logLines.at(1);
        QVERIFY2(line.startsWith("get file nnnn") && line.endsWith("nnnn.m3u8."), qPrintable(line));
    }
}

void TestHostile::percentSignsStayAsTheyAre() {
    // runOnBody() gives the playlist a route of its own, so the 503 meets the segment alone.
    m_server->fallback([](const RecordedRequest &) { return Reply::withStatus(503, "Busy %1"); });

    // "%1" looks like a placeholder of QString::arg(): a line filled in by one arg() after another
    // would put later text into it. The name and the server's reason each hold one, and both must
    // come out unchanged.
    run("a%3%1.ts\n");

    QCOMPARE(m_state->logLines.at(4), QStringLiteral("Segment 1/1 (a%3%1.ts): HTTP 503 Busy %1; "
                                                     "trying again in 1 s (retry 1 of 3)"));
    QCOMPARE(m_state->logLines.last(),
             QStringLiteral("Segment 1/1 (a%3%1.ts) failed: HTTP 503 Busy %1"));
}

void TestHostile::linesCannotBeRedrawn_data() {
    QTest::addColumn<QString>("character");
    QTest::newRow("line separator") << QStringLiteral("\u2028");
    QTest::newRow("paragraph separator") << QStringLiteral("\u2029");
    QTest::newRow("left-to-right mark") << QStringLiteral("\u200e");
    QTest::newRow("right-to-left mark") << QStringLiteral("\u200f");
    QTest::newRow("left-to-right embedding") << QStringLiteral("\u202a");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202e");
    QTest::newRow("left-to-right isolate") << QStringLiteral("\u2066");
    QTest::newRow("pop directional isolate") << QStringLiteral("\u2069");
    QTest::newRow("carriage return") << QStringLiteral("\r");
}

// A text view breaks a line at a separator and reorders it at a directional control, so a name
// could draw a line that looks like the run's own ("out file: ..."); each is shown as "?", in
// the playlist's name, a segment's name and the output's path alike.
void TestHostile::linesCannotBeRedrawn() {
    QFETCH(QString, character);
    // The character stands on both sides, so a break would leave the false "out file:" text on a
    // line of its own.
    const QString fake = character + "out file: File: 'x.mp3'" + character;
    const QByteArray playlist = vorltest::vodPlaylist(("c" + fake + "d.ts\n").toUtf8());
    // Shared, because the lambda captures by value: a plain int would be constant inside it and
    // could not count.
    auto segmentAsked = std::make_shared<int>(0);
    m_server->fallback([=](const RecordedRequest &request) {
        // Told by the ending, since the rest of the name changes with each row.
        if (request.target.endsWith(".m3u8"))
            return Reply::ok(playlist);
        // Busy once, so that a retry line names the segment.
        return ++*segmentAsked == 1 ? Reply::withStatus(503, "Busy") : Reply::ok("1");
    });

    m_state->urlField.text = m_server->url("/live/") + "a" + fake + "b.m3u8";
    QCoro::waitFor(m_state->onDownload());

    const QString lines = m_state->logLines.join(u'\n');
    const QString shownFake = "?out file: File: 'x.mp3'?";
    // value() gives an empty text when the list is too short, so the comparison fails in an
    // orderly way instead of reading past the end.
    QCOMPARE(m_state->logLines.value(1), "get file a" + shownFake + "b.m3u8.");
    QVERIFY2(m_state->logLines.contains("Segment 1/1 (c" + shownFake +
                                        "d.ts): HTTP 503 Busy; trying again in 1 s (retry 1 of 3)"),
             qPrintable(lines));
    QVERIFY2(m_state->logLines.last().startsWith("out file: File: '"), qPrintable(lines));
    for (const QString &line : m_state->logLines)
        QVERIFY2(!line.contains(character), qPrintable(line));
}

void TestHostile::tempIsAFile() {
    QFile temp("temp");
    QVERIFY(temp.open(QIODevice::WriteOnly));
    temp.write("a file named temp");
    // Closed before the run, so that the text is on disk and can be read back afterwards.
    temp.close();
    m_before = outsideTemp(); // temp/ is the file here, and it must stay as it is

    run("s1.ts\n");

    QCOMPARE(m_state->logLines.last(),
             QStringLiteral("Segment 1/1 (s1.ts) failed: Cannot create the folder temp: something "
                            "other than a folder stands there"));
    QVERIFY(temp.open(QIODevice::ReadOnly));
    QCOMPARE(temp.readAll(), QByteArray("a file named temp"));
}

void TestHostile::tempIsReadOnly() {
    QVERIFY(QDir().mkdir("temp"));
    // Lives until the function returns, also by QSKIP or a failed check, so the folder is writable
    // again before cleanup() deletes the tree.
    const ReadOnlyFolder readOnly("temp");
    if (readOnly.writable())
        QSKIP("no way to make a folder read-only here");

    run("s1.ts\n");

    // The system's reason differs: no permission for a user, an immutable folder for root.
    const QString last = m_state->logLines.last();
    QVERIFY2(last.startsWith("Segment 1/1 (s1.ts) failed: Cannot open temp/s1.ts for writing: "),
             qPrintable(last));
    // The failed attempt must not leave an empty or partial s1.ts either.
    QVERIFY(QDir("temp").isEmpty());
}

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"

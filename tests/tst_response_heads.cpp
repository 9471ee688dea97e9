/*
 * Serves hand-built response heads from a local server and checks what a download makes of them:
 * which statuses, lengths, trailers, head sizes and redirects it takes, and the exact error for
 * those it refuses. A slot ending in _data fills a table of replies and expected errors, and the
 * test of the same name runs once for each row. Every run gets its own folder and server from
 * init(), so routes, recorded requests and saved files never carry over. The usual path is to
 * route a reply, call download() on its URL, then look at the result, the save path and the
 * requests that arrived.
 */
#include "http/download_to_file.h"
#include "http/http_client.h"
#include "http/run_stop.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using vorltest::readFile;
using vorltest::Reply;
using vorltest::TestServer;

namespace {

QByteArray numberedBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Writes every byte, as the buffer starts uninitialized. The letters wrap after z: index 27
    // gets 'b', since 27 % 26 is 1.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// A reply whose head and body go on the wire exactly as written here.
Reply raw(int status, const QByteArray &reason,
          const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &wire = {}) {
    Reply reply = Reply::withStatus(status, reason, wire);
    // Assigned, not appended, so nothing withStatus() may have set is left. A row that needs a
    // Content-Length has to list it itself.
    reply.headers = headers;
    reply.transfer = Reply::Transfer::Raw;
    return reply;
}

// The pattern must cover the whole text: "Not Modified" does not match "HTTP 304 Not Modified".
// Dots in a URL have to be escaped by the caller.
bool matches(const QString &pattern, const QString &text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

} // namespace

// What a response head says is what libcurl parsed of it: the status, the length that frames the
// body and the redirect target are each read once, and every check is made on that reading.
class TestResponseHeads : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answersWithoutTheSegment_data();
    void answersWithoutTheSegment();
    void lengthsThatCannotFrameTheBody_data();
    void lengthsThatCannotFrameTheBody();
    void trailersAreNoHead();
    void headsTooLargeFailOnce_data();
    void headsTooLargeFailOnce();
    void redirectsLeaveHttpsNever_data();
    void redirectsLeaveHttpsNever();
    void redirectsAreFollowedHopByHop();

private:
    // With an empty `trustedPem` the client's own choice of certificates stands.
    TransferResult download(const QString &url, const QByteArray &trustedPem = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestServer> m_server;
    // Lies in a temp/ folder that init() does not make; a test that writes no earlier file there
    // counts on the download to create it.
    QString m_save;
};

void TestResponseHeads::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // A failed check returns from init(), and Qt Test then skips the test itself, so no test runs
    // with a null m_server.
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<TestServer>();
    QVERIFY(m_server->listen());
    m_save = m_dir->filePath("temp/s1.ts");
}

// Dropping m_dir deletes the folder with whatever was saved in it. The server goes first, while
// the folder still stands.
void TestResponseHeads::cleanup() {
    m_server.reset();
    m_dir.reset();
}

TransferResult TestResponseHeads::download(const QString &url, const QByteArray &trustedPem) {
    // A client for each call, so no certificate trusted for one download counts for the next. It
    // outlives the coroutine, because waitFor() returns only once that has ended.
    HttpClient client;
    if (!trustedPem.isEmpty())
        client.trustCertificates(trustedPem);
    return QCoro::waitFor(downloadToFile(client, {QUrl(url)}, m_save, RunStop()));
}

void TestResponseHeads::answersWithoutTheSegment_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("101 never asked for")
        << raw(101, "Switching Protocols", {}, "bytes of another protocol")
        << "HTTP 101 Switching Protocols";
    QTest::newRow("204") << Reply::withStatus(204, "No Content")
                         << "HTTP 204 No Content: the answer carries no resource";
    QTest::newRow("205") << Reply::withStatus(205, "Reset Content")
                         << "HTTP 205 Reset Content: the answer carries no resource";
    // The range is inclusive: 0-499 is 500 bytes, half of the 1000. Taken as a success, this would
    // save a segment cut in two.
    Reply half = Reply::withStatus(206, "Partial Content", numberedBytes(500));
    half.headers.emplaceBack("Content-Range", "bytes 0-499/1000");
    QTest::newRow("206 to a request without a range")
        << half << "HTTP 206 Partial Content to a request for the whole resource";
    // libcurl reads no Location in a field name with a blank before its colon, and neither do we.
    QTest::newRow("302 with \"Location :\"")
        << raw(302, "Found", {{"Location ", "/ok.ts"}, {"Content-Length", "0"}})
        << "HTTP 302 Found";
    QTest::newRow("302 without a Location") << Reply::withStatus(302, "Found") << "HTTP 302 Found";
    // An answer to a conditional request, which we never send: it redirects nowhere.
    Reply notModified = Reply::withStatus(304, "Not Modified");
    notModified.headers.emplaceBack("Location", "/ok.ts");
    QTest::newRow("304 with a Location") << notModified << "HTTP 304 Not Modified";
}

// Each fails the segment, is not retried, sends nothing on, and leaves the save path as it was.
void TestResponseHeads::answersWithoutTheSegment() {
    QFETCH(Reply, reply);
    QFETCH(QString, error);
    m_server->route("/s1.ts", reply);
    // A good answer at the Location target: a redirect followed by mistake would succeed and show,
    // not fail for some other reason.
    m_server->route("/ok.ts", Reply::ok("the segment"));
    QVERIFY(vorltest::writeFile(m_save, "from an earlier run"));

    const TransferResult result = download(m_server->url("/s1.ts"));
    // Checked before anything else, as `failure` is dereferenced below.
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), error);
    QCOMPARE(result.failure->kind, TransferFailure::Kind::Status);
    QVERIFY(!result.transient());
    QCOMPARE(readFile(m_save), QByteArray("from an earlier run"));
    QVERIFY(m_server->requestsTo("/ok.ts").isEmpty());
}

void TestResponseHeads::lengthsThatCannotFrameTheBody_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("error");
    // As long as the larger of the two lengths used below, so in each row with two lengths one of
    // them fits the bytes sent. Both orders are tried, so neither "the first wins" nor "the last
    // wins" can pass, and the error names the values in the order they came.
    const QByteArray body = numberedBytes(1900);
    QTest::newRow("1900, then 950")
        << raw(200, "OK", {{"Content-Length", "1900"}, {"Content-Length", "950"}}, body)
        << "Content-Length values that differ: 1900 and 950";
    QTest::newRow("950, then 1900")
        << raw(200, "OK", {{"Content-Length", "950"}, {"Content-Length", "1900"}}, body)
        << "Content-Length values that differ: 950 and 1900";
    QTest::newRow("one field, two values")
        << raw(200, "OK", {{"Content-Length", "1900, 950"}}, body)
        << "Invalid Content-Length \"1900, 950\"";
    // A field named "HTTP/1.1" starts no new head: the length before it still frames the body.
    QTest::newRow("over-long length, a field named HTTP/1.1, half a body")
        << raw(200, "OK", {{"Content-Length", "99999999999999999999999"}, {"HTTP/1.1", "200"}},
               body.first(950))
        << "Invalid Content-Length \"99999999999999999999999\"";
}

// Judged at the head: the save path is never touched, and the fault counts as a passing one.
void TestResponseHeads::lengthsThatCannotFrameTheBody() {
    QFETCH(Reply, reply);
    QFETCH(QString, error);
    m_server->route("/s1.ts", reply);
    QVERIFY(vorltest::writeFile(m_save, "from an earlier run"));

    const TransferResult result = download(m_server->url("/s1.ts"));
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), error);
    QVERIFY(result.transient());
    QCOMPARE(readFile(m_save), QByteArray("from an earlier run"));
}

// Trailers after a chunked body, a line of one blank among them, change nothing of the answer.
void TestResponseHeads::trailersAreNoHead() {
    // Two chunks of 5 and 6 bytes make the 11 of "hello world", and the chunk of size 0 ends the
    // body. The trailers follow, closed by the empty line.
    const QByteArray wire = "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Checksum: 1\r\n \r\n\r\n";
    m_server->route("/s1.ts", raw(200, "OK", {{"Transfer-Encoding", "chunked"}}, wire));

    const TransferResult result = download(m_server->url("/s1.ts"));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    // A trailer line taken for the start of a new head could replace the reason, so it is compared
    // as well as the body.
    QCOMPARE(result.reason, QStringLiteral("OK"));
    QCOMPARE(readFile(m_save), QByteArray("hello world"));
}

void TestResponseHeads::headsTooLargeFailOnce_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("error");
    // 1,048,576 bytes in one field, against a limit of 102,400 for a line.
    QTest::newRow("a 1 MiB line")
        << raw(200, "OK", {{"X-Big", QByteArray(1 << 20, 'a')}, {"Content-Length", "2"}}, "ok")
        << "The response head holds a line longer than 100 KiB";
    // Each line is about 1 KB, far below the limit for one line, but 250 of them pass 250,000
    // bytes, over the 204,800 that 200 KiB allow. Only the limit on the whole head can catch this.
    QList<std::pair<QByteArray, QByteArray>> many;
    for (int i = 0; i < 250; ++i)
        many.emplaceBack("X-Field-" + QByteArray::number(i), QByteArray(1000, 'a'));
    many.emplaceBack("Content-Length", "2");
    QTest::newRow("250 KiB of lines")
        << raw(200, "OK", many, "ok") << "The response head is larger than 200 KiB";
}

void TestResponseHeads::headsTooLargeFailOnce() {
    QFETCH(Reply, reply);
    QFETCH(QString, error);
    m_server->route("/s1.ts", reply);

    const TransferResult result = download(m_server->url("/s1.ts"));
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), error);
    QCOMPARE(result.failure->kind, TransferFailure::Kind::Head);
    QVERIFY(!result.transient());
    // Nothing was written here beforehand, so a file of any size would mean the download had
    // opened the save path.
    QVERIFY(!QFile::exists(m_save));
}

void TestResponseHeads::redirectsLeaveHttpsNever_data() {
    QTest::addColumn<Reply>("reply"); // %1 in a Location stands for the plain server's port
    QTest::addColumn<bool>("playlist");
    // Compared for playlists only; the segment branch checks the error text alone.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // a pattern
    // The port cannot be filled in yet: Qt Test calls the data function before init(), when there
    // is no server.
    const QByteArray plain = "http://127.0.0.1:%1/list.m3u8";
    const QString refused = QStringLiteral(
        "Redirect from https to http refused: \"http://127\\.0\\.0\\.1:\\d+/list\\.m3u8\"");
    for (const bool playlist : {true, false}) {
        const QByteArray kind = playlist ? "playlist: " : "segment: ";
        // A refused redirect is expected to report 500, not the 302 that came.
        QTest::newRow(kind + "302 to http") << Reply::redirect(plain) << playlist << 500 << refused;
        // If the field were read as a status line, its 200 would hide the 302 and the Location
        // with it.
        QTest::newRow(kind + "302 with a field named HTTP/1.1, to http")
            << raw(302, "Found",
                   {{"HTTP/1.1", "200"}, {"Location", plain}, {"Content-Length", "0"}})
            << playlist << 500 << refused;
        Reply notModified = Reply::withStatus(304, "Not Modified");
        notModified.headers.emplaceBack("Location", plain);
        // A 304 is no redirect, so it keeps its own status and is not refused as one. A playlist's
        // message is the bare reason, a segment's error the status and reason together.
        QTest::newRow(kind + "304 with a Location to http")
            << notModified << playlist << 304
            << (playlist ? QStringLiteral("Not Modified")
                         : QStringLiteral("HTTP 304 Not Modified"));
        QTest::newRow(kind + "301 to file:")
            << Reply::redirect("file:///etc/passwd", 301) << playlist << 500
            << "Redirect to \"file:///etc/passwd\" refused: only http and https URLs can be "
               "fetched";
    }
}

// The run never goes from https down to http, whatever the head looks like: nothing at all reaches
// the plain server.
void TestResponseHeads::redirectsLeaveHttpsNever() {
    QFETCH(Reply, reply);
    QFETCH(bool, playlist);
    QFETCH(int, status);
    QFETCH(QString, error);
    TestServer tls;
    QVERIFY(tls.listenTls());
    for (auto &[name, value] : reply.headers) {
        if (name.compare("location", Qt::CaseInsensitive) == 0 && value.contains("%1"))
            value = QString::fromLatin1(value).arg(m_server->port()).toLatin1();
    }
    tls.route("/start", reply);
    m_server->route("/list.m3u8", Reply::ok("#EXTM3U\n"));
    // Trusted in both branches, so that the TLS handshake succeeds and the run gets as far as the
    // head under test.
    const QByteArray pem = tls.certificate().toPem();

    if (playlist) {
        HttpClient client;
        client.trustCertificates(pem);
        const FetchResult result =
            QCoro::waitFor(client.fetchText(prepareUrl(tls.url("/start")), RunStop()));
        QCOMPARE(result.status, status);
        QVERIFY2(matches(error, result.message), qPrintable(result.message));
        QVERIFY(!result.hasBody());
    } else {
        const TransferResult result = download(tls.url("/start"), pem);
        QVERIFY(!result.ok());
        QVERIFY2(matches(error, result.error()), qPrintable(result.error()));
        QVERIFY(!QFile::exists(m_save));
    }
    // Counts connections, not requests: one opened and dropped before a request was sent would
    // fail this too.
    QCOMPARE(m_server->connectionCount(), 0);
}

// Each hop is resolved by libcurl against the URL it came from; the body comes from the last.
void TestResponseHeads::redirectsAreFollowedHopByHop() {
    // The redirect has a body of its own, which must not end up in the saved file.
    const QByteArray page = "<a href=\"../b/next.ts\">moved</a>";
    m_server->route("/a/start.ts", raw(302, "Found",
                                       {{"Location", "../b/next.ts"},
                                        {"Content-Length", QByteArray::number(page.size())}},
                                       page));
    // The first hop, "../b/next.ts" seen from /a/start.ts, leads to /b/next.ts. This one gives an
    // absolute path, and its query has to survive into the final URL.
    m_server->route("/b/next.ts", Reply::redirect("/c/s1.ts?v=2", 307));
    m_server->route("/c/s1.ts", Reply::ok("the segment"));

    const TransferResult result = download(m_server->url("/a/start.ts"));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(readFile(m_save), QByteArray("the segment"));
    QCOMPARE(result.status, 200);
    // Holds the targets in order, without the URL first asked for; the last of them is also
    // finalUrl.
    QCOMPARE(result.redirects,
             QList<QUrl>({QUrl(m_server->url("/b/next.ts")), QUrl(m_server->url("/c/s1.ts?v=2"))}));
    QCOMPARE(result.finalUrl, QUrl(m_server->url("/c/s1.ts?v=2")));
    // One request for each of the three URLs: no hop is fetched twice.
    QCOMPARE(m_server->requests().size(), 3);
}

// Makes a main() with a QCoreApplication, which the waits on coroutines need for their event loop.
// The .moc include has to follow, as the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestResponseHeads)
#include "tst_response_heads.moc"

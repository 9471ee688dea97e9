/*
 * Exercises a scriptable HTTP test server from the client side: a test scripts replies, sends
 * requests over real local sockets, then compares what the client received with what the server
 * recorded. QNetworkAccessManager plays the ordinary client, while RawClient is used where exact
 * bytes or odd requests matter. A function ending in _data fills a table, and Qt Test runs its
 * partner once per row, so column names and types must match the QFETCH lines. Waiting is done
 * with the QTRY macros because sockets only make progress while the event loop runs.
 */
#include "test_server.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using vorltest::RecordedRequest;
using vorltest::Reply;
using vorltest::TestServer;
using Transfer = Reply::Transfer;

// wireFormat_data stores whole Reply values in a table column, which needs the type to be known to
// QMetaType. The macro has to stand at global scope, so it stays outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(Reply)

namespace {

using ReplyPtr = std::unique_ptr<QNetworkReply>;

// Starts the request and returns at once; the caller waits for isFinished(). The caller owns the
// reply, but its QObject parent is the manager, so declare the manager first: the reply is then
// destroyed before its parent and is not deleted twice.
ReplyPtr get(QNetworkAccessManager &manager, const QString &url,
             const QList<std::pair<QByteArray, QByteArray>> &headers = {}) {
    QNetworkRequest request{QUrl(url)};
    // setRawHeader replaces an earlier value, so a name listed twice is sent with its last value
    // only.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return ReplyPtr(manager.get(request));
}

// Trusts the server's own certificate for this request alone.
ReplyPtr get(QNetworkAccessManager &manager, const TestServer &server, const QString &target) {
    QNetworkRequest request{QUrl(server.url(target))};
    // With a null certificate there is nothing to trust, and the request goes out with its default
    // settings.
    if (!server.certificate().isNull()) {
        // Works on a copy of the default configuration: other TLS settings are kept, and the
        // process-wide default stays as it was for later requests.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(server.certificate());
        request.setSslConfiguration(configuration);
    }
    return ReplyPtr(manager.get(request));
}

bool listen(TestServer &server, bool tls) {
    return tls ? server.listenTls() : server.listen();
}

// Gives 0 while no status line has arrived, because the attribute is then an invalid QVariant.
// That lets a QTRY_COMPARE poll it until the real status appears.
int statusOf(const QNetworkReply &reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A client that speaks raw bytes, for what a real HTTP client would hide or refuse to send.
struct RawClient {
    // A QSslSocket acts as a plain TCP socket when opened with connectToHost, so one type serves
    // both kinds of test.
    QSslSocket socket;
    QByteArray received;

    // Only begins to connect. A test may write straight away: the socket holds the bytes until the
    // connection, and with TLS the handshake, is complete.
    explicit RawClient(quint16 port, bool tls = false) {
        // The lambda keeps a pointer to this object, so it must stay in place. The QSslSocket
        // member already rules out copying and moving.
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { received += socket.readAll(); });
        if (tls) {
            // The server's certificate is self-signed, so with normal verification the handshake
            // would fail before any HTTP bytes could be compared.
            socket.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        } else {
            socket.connectToHost(QHostAddress::LocalHost, port);
        }
    }
    // Also true when the connection could not be made, so a failed connect ends the wait at once
    // and then shows up as missing bytes. Data may still sit unread in the socket at this point,
    // which is why callers do one more readAll().
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

// A body with every byte value includes NUL, CR and LF, which would expose any step that treats
// the data as text. The counter is an int because a char could not reach 256.
QByteArray allBytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// Returns the default TLS configuration to what it was, however the test ends.
struct DefaultSslConfigurationGuard {
    // Saved when the guard is built, so declare the guard before changing the default. A failed
    // QVERIFY or QCOMPARE returns from the test function, and the destructor runs on that path
    // too.
    QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    ~DefaultSslConfigurationGuard() { QSslConfiguration::setDefaultConfiguration(saved); }
};

// Builds 64890 bytes of nearly identical lines: 29 fixed characters plus one to four digits, 2000
// times. The repetition matters, since gzipOnTheWire expects the compressed form to be less than a
// quarter of this.
QByteArray largeText() {
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + QByteArray::number(i) + " of a compressible body\n";
    return text;
}

} // namespace

// Qt Test finds its cases through the meta-object, so a test runs only if it is declared here as a
// private slot, and a _data slot is tied to its test by name alone. The class has no fields, so
// tests do not hand state to each other through it.
class TestTestServer : public QObject {
    Q_OBJECT
private slots:
    void completeTransfers_data();
    void completeTransfers();
    void brokenTransfers_data();
    void brokenTransfers();
    void silentTransfers_data();
    void silentTransfers();
    void wireFormat_data();
    void wireFormat();
    void gzipOnTheWire();
    void routing_data();
    void routing();
    void recordedRequests();
    void redirectChain_data();
    void redirectChain();
    void redirectReplies_data();
    void redirectReplies();
    void serveDirectory_data();
    void serveDirectory();
    void serveDirectoryStaysInside();
    void byteRanges_data();
    void byteRanges();
    void tls_data();
    void tls();
    void certificateNames();
    void keepAlive_data();
    void keepAlive();
    void pipelinedRequests_data();
    void pipelinedRequests();
    void standaloneServer_data();
    void standaloneServer();
};

void TestTestServer::completeTransfers_data() {
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("trickleIntervalMs");
    QTest::addColumn<bool>("tls");

    const QByteArray hello = "hello";
    QTest::newRow("content length") << Transfer::ContentLength << hello << 0 << false;
    // An empty body still needs an end that the client can recognise: a length of zero here, a
    // lone final chunk in the chunked row below.
    QTest::newRow("content length, empty") << Transfer::ContentLength << QByteArray() << 0 << false;
    QTest::newRow("content length, tls") << Transfer::ContentLength << hello << 0 << true;
    QTest::newRow("chunked") << Transfer::Chunked << QByteArray("hello chunked") << 0 << false;
    QTest::newRow("chunked, binary") << Transfer::Chunked << allBytes() << 0 << false;
    QTest::newRow("chunked, empty") << Transfer::Chunked << QByteArray() << 0 << false;
    QTest::newRow("chunked, tls") << Transfer::Chunked << allBytes() << 0 << true;
    QTest::newRow("gzip") << Transfer::Gzip << largeText() << 0 << false;
    QTest::newRow("gzip, binary") << Transfer::Gzip << allBytes() << 0 << false;
    QTest::newRow("gzip, tls") << Transfer::Gzip << largeText() << 0 << true;
    // Four bytes at 20 ms each must take at least 80 ms, and the TLS row's three bytes at least 60
    // ms. Rows with interval 0 pass the time check trivially.
    QTest::newRow("trickle") << Transfer::Trickle << QByteArray("abcd") << 20 << false;
    QTest::newRow("trickle, tls") << Transfer::Trickle << QByteArray("abc") << 20 << true;
}

void TestTestServer::completeTransfers() {
    QFETCH(Transfer, transfer);
    QFETCH(QByteArray, body);
    QFETCH(int, trickleIntervalMs);
    QFETCH(bool, tls);
    TestServer server;
    QVERIFY(listen(server, tls));
    Reply reply = Reply::ok(body);
    reply.transfer = transfer;
    reply.trickleIntervalMs = trickleIntervalMs;
    server.route("/r", reply);

    QNetworkAccessManager manager;
    QElapsedTimer clock;
    // Started before the request is issued. A later start could miss part of the server's waiting
    // and make the lower bound at the end fail.
    clock.start();
    ReplyPtr received = get(manager, server, "/r");
    // Runs the event loop until the condition holds, and fails the test on timeout. A blocking
    // wait would stop the very sockets it is waiting for.
    QTRY_VERIFY(received->isFinished());

    QCOMPARE(received->error(), QNetworkReply::NoError);
    QCOMPARE(statusOf(*received), 200);
    // For the gzip rows the network manager asks for compression and unpacks the answer by itself,
    // so the original body is expected here. gzipOnTheWire looks at the compressed bytes.
    QCOMPARE(received->readAll(), body);
    // Reply::ok() without a type must send no Content-Type at all, not a guessed one.
    QVERIFY(!received->hasRawHeader("Content-Type"));
    if (transfer == Transfer::Chunked)
        QCOMPARE(received->rawHeader("Transfer-Encoding"), QByteArray("chunked"));
    // Each byte waits for its own interval, so the whole body cannot come sooner than this.
    QVERIFY(clock.elapsed() >= qint64(body.size()) * trickleIntervalMs);
}

void TestTestServer::brokenTransfers_data() {
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<qint64>("cutAfter");
    QTest::addColumn<bool>("tls");

    QTest::newRow("close mid body") << Transfer::CloseMidBody << qint64(4) << false;
    // A cut at 0 sends the complete head and then ends the connection, so the client knows the
    // status and length but gets no body.
    QTest::newRow("close before the body") << Transfer::CloseMidBody << qint64(0) << false;
    QTest::newRow("close mid body, tls") << Transfer::CloseMidBody << qint64(4) << true;
    QTest::newRow("reset mid body") << Transfer::ResetMidBody << qint64(4) << false;
    QTest::newRow("reset before the body") << Transfer::ResetMidBody << qint64(0) << false;
    QTest::newRow("reset mid body, tls") << Transfer::ResetMidBody << qint64(4) << true;
    QTest::newRow("broken chunked") << Transfer::BrokenChunked << qint64(0) << false;
    QTest::newRow("broken chunked, tls") << Transfer::BrokenChunked << qint64(0) << true;
}

void TestTestServer::brokenTransfers() {
    QFETCH(Transfer, transfer);
    QFETCH(qint64, cutAfter);
    QFETCH(bool, tls);
    TestServer server;
    QVERIFY(listen(server, tls));
    const QByteArray body = "0123456789abcdef";
    Reply reply = Reply::ok(body);
    reply.transfer = transfer;
    // In the close and reset rows the head still announces all 16 bytes. After 4 of them the
    // client can therefore tell that the body is short, and reports an error instead of a complete
    // reply.
    reply.cutAfter = cutAfter;
    server.route("/r", reply);

    QNetworkAccessManager manager;
    ReplyPtr received = get(manager, server, "/r");
    QByteArray bytes;
    // Bytes are taken as they arrive and once more after the end, so the checks cover everything
    // the client handed out.
    connect(received.get(), &QNetworkReply::readyRead, this, [&] { bytes += received->readAll(); });
    QTRY_VERIFY(received->isFinished());
    bytes += received->readAll();

    QVERIFY2(received->error() != QNetworkReply::NoError, qPrintable(received->errorString()));
    // How much reaches the reader before the error depends on timing, so any true prefix passes:
    // with a cut at 4, both "0123" and an empty result are fine. The exact bytes are pinned down
    // in wireFormat.
    QVERIFY(body.startsWith(bytes));
    QVERIFY(bytes.size() < body.size());
    // A network client may repeat a request when its connection breaks. One recorded request shows
    // that the error belongs to this single exchange.
    QCOMPARE(server.requestsTo("/r").size(), 1);
}

void TestTestServer::silentTransfers_data() {
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<bool>("headSent");

    QTest::newRow("never answer") << Transfer::NeverAnswer << false;
    QTest::newRow("stall after headers") << Transfer::StallAfterHeaders << true;
}

void TestTestServer::silentTransfers() {
    QFETCH(Transfer, transfer);
    QFETCH(bool, headSent);
    TestServer server;
    QVERIFY(server.listen());
    Reply silent = Reply::ok("never sent");
    silent.transfer = transfer;
    server.route("/silent", silent);
    server.route("/other", Reply::ok("other"));

    QNetworkAccessManager manager;
    ReplyPtr hanging = get(manager, server.url("/silent"));
    // Waits until the server has the request. Without this, the silence checked below could simply
    // mean that the request had not arrived yet.
    QTRY_COMPARE(server.requestsTo("/silent").size(), 1);
    if (headSent)
        QTRY_COMPARE(statusOf(*hanging), 200);
    // A full exchange on a second connection gives the silent one every chance to speak.
    ReplyPtr other = get(manager, server.url("/other"));
    QTRY_VERIFY(other->isFinished());
    QCOMPARE(other->readAll(), QByteArray("other"));

    QVERIFY(!hanging->isFinished());
    QCOMPARE(hanging->bytesAvailable(), 0);
    // The attribute becomes valid when a status line is parsed, so it separates "nothing at all"
    // from "headers, then nothing".
    QCOMPARE(hanging->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(), headSent);
    // The stalled head promises the whole body, and "never sent" is 10 bytes long, although none
    // of them follow.
    if (headSent)
        QCOMPARE(hanging->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 10);
    QCOMPARE(server.connectionCount(), 2);
    // The server will never complete this reply, so the test has to end it.
    hanging->abort();
}

void TestTestServer::wireFormat_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("tls");
    // Expected bytes are the whole response, head and body, and are compared exactly. A change in
    // header order, letter case or spacing therefore fails a row.
    const auto row = [](const char *name, const Reply &reply, const QByteArray &request,
                        const QByteArray &expected, bool tls = false) {
        QTest::newRow(name) << reply << request << expected << tls;
    };
    // Asking for close makes the end of the connection mark the end of the response, which is what
    // wireFormat waits for.
    const QByteArray getR = "GET /r HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray badRequest =
        "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    // Fixes the order of the head: the length first, then Connection, then the reply's own headers
    // as listed. The type passed to ok() comes ahead of X-One, which is appended after it.
    Reply typed = Reply::ok("hello", "text/plain");
    typed.headers.emplaceBack("X-One", "1");
    row("content length, headers in order", typed, getR,
        ok + "Content-Length: 5\r\nConnection: close\r\nContent-Type: text/plain\r\n"
             "X-One: 1\r\n\r\nhello");
    // The 12 bytes travel as three chunks of 4, "hell", "o wo" and "rld!", each led by its size,
    // and a chunk of size 0 closes the body.
    Reply chunked = Reply::ok("hello world!");
    chunked.transfer = Transfer::Chunked;
    const QByteArray chunkedWire = ok + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                        "4\r\nhell\r\n4\r\no wo\r\n4\r\nrld!\r\n0\r\n\r\n";
    row("chunked", chunked, getR, chunkedWire);
    row("chunked, tls", chunked, getR, chunkedWire, true);
    // The length stays at the full 5 while only 3 bytes, "hel", are sent; the mismatch is how a
    // client notices the cut.
    Reply cut = Reply::ok("hello");
    cut.transfer = Transfer::CloseMidBody;
    cut.cutAfter = 3;
    const QByteArray cutWire = ok + "Content-Length: 5\r\nConnection: close\r\n\r\nhel";
    row("close mid body", cut, getR, cutWire);
    row("close mid body, tls", cut, getR, cutWire, true);
    // The bytes before a reset must still reach the client.
    Reply reset = cut;
    reset.transfer = Transfer::ResetMidBody;
    row("reset mid body", reset, getR, cutWire);
    row("reset mid body, tls", reset, getR, cutWire, true);
    // The body is split in half: "abc" goes out as a valid chunk of 3, then "-1" stands where a
    // hexadecimal size belongs. The client thus gets some good data before the framing breaks.
    Reply broken = Reply::ok("abcdef");
    broken.transfer = Transfer::BrokenChunked;
    row("broken chunked", broken, getR,
        ok + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n-1\r\ndef\r\n");
    // A framing header set on the reply replaces the automatic one, whatever its letter case, and
    // appears among the reply's own headers. This lets a test announce 10 bytes and send 3.
    Reply ownLength = Reply::ok("abc");
    ownLength.headers.emplaceBack("content-length", "10");
    row("framing header named by the test", ownLength, getR,
        ok + "Connection: close\r\ncontent-length: 10\r\n\r\nabc");
    // The request goes to a target without a route, so the Reply given here only fills the column.
    row("unknown route", Reply(), "GET /nowhere HTTP/1.1\r\nConnection: close\r\n\r\n",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // HEAD gets the same head as GET, with the length of 5, but no body bytes.
    row("head request", Reply::ok("hello"), "HEAD /r HTTP/1.1\r\nConnection: close\r\n\r\n",
        ok + "Content-Length: 5\r\nConnection: close\r\n\r\n");
    const QByteArray x = ok + "Content-Length: 1\r\nConnection: close\r\n\r\nx";
    // An empty line before the request line is skipped, and lines may end in a bare LF.
    row("bare line feeds, blank line first", Reply::ok("x"),
        "\r\nGET /r HTTP/1.1\nConnection: close\n\n", x);
    // A line that starts with a space continues the header above it. It must not be taken for a
    // header without a colon, which would give a 400 as in the row further down.
    row("folded header line", Reply::ok("x"),
        "GET /r HTTP/1.1\r\nX-Long: a\r\n b\r\nConnection: close\r\n\r\n", x);
    // HTTP/1.0 connections do not persist unless asked to, so the server closes although the
    // request has no Connection header.
    row("http/1.0 closes by default", Reply::ok("x"), "GET /r HTTP/1.0\r\n\r\n", x);
    // This and the next two requests do not ask for close, yet the server must answer 400 and
    // close by itself, since it cannot tell where a next request would begin.
    row("malformed request line", Reply::ok("x"), "NONSENSE\r\n\r\n", badRequest);
    row("header without colon", Reply::ok("x"), "GET /r HTTP/1.1\r\nno colon\r\n\r\n", badRequest);
    // Two different lengths leave the end of the body undefined. Exactly one 400 is expected, so
    // "ab" must not be answered as a further request.
    row("conflicting lengths", Reply::ok("x"),
        "GET /r HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", badRequest);
}

void TestTestServer::wireFormat() {
    QFETCH(Reply, reply);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QFETCH(bool, tls);
    TestServer server;
    QVERIFY(listen(server, tls));
    server.route("/r", reply);

    RawClient client(server.port(), tls);
    client.socket.write(request);
    // Each row has to lead to a close by the server; one that kept the connection open would time
    // out here.
    QTRY_VERIFY(client.closed());
    client.received += client.socket.readAll();

    QCOMPARE(client.received, expected);
}

void TestTestServer::gzipOnTheWire() {
    TestServer server;
    QVERIFY(server.listen());
    Reply reply = Reply::ok(largeText());
    reply.transfer = Transfer::Gzip;
    server.route("/r", reply);

    RawClient client(server.port());
    client.socket.write("GET /r HTTP/1.1\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n");
    QTRY_VERIFY(client.closed());
    client.received += client.socket.readAll();

    // The 4 steps over the blank line that ends the head. If it is missing, indexOf gives -1 and
    // the head is just 3 bytes long, so the header checks below fail.
    const qsizetype headEnd = client.received.indexOf("\r\n\r\n") + 4;
    const QByteArray head = client.received.left(headEnd);
    const QByteArray body = client.received.mid(headEnd);
    QVERIFY(head.contains("\r\nContent-Encoding: gzip\r\n"));
    // The announced length has to count the compressed bytes, not the original ones, or a client
    // would wait for data that never comes.
    QVERIFY(head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    QVERIFY(body.startsWith("\x1f\x8b\x08")); // RFC 1952 magic and the deflate method
    // The limit is 64890 / 4 = 16222 bytes, which a gzip wrapper around uncompressed data could
    // not meet.
    QVERIFY(body.size() < reply.body.size() / 4);
}

void TestTestServer::routing_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // A route with the full target wins. Otherwise the query is dropped and the path alone is
    // looked up, so "/p?v=2" reaches "/p", while "/q?v=1" finds neither and gets a 404.
    QTest::newRow("full target") << "/p?v=1" << 200 << QByteArray("exact");
    QTest::newRow("other query falls back to path") << "/p?v=2" << 200 << QByteArray("path");
    QTest::newRow("path alone") << "/p" << 200 << QByteArray("path");
    // Routes match whole paths, not prefixes, so "/p" does not cover "/p/q".
    QTest::newRow("longer path") << "/p/q" << 404 << QByteArray();
    QTest::newRow("unknown") << "/q?v=1" << 404 << QByteArray();
}

void TestTestServer::routing() {
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    TestServer server;
    QVERIFY(server.listen());
    server.route("/p?v=1", Reply::ok("exact"));
    server.route("/p", Reply::ok("path"));

    QNetworkAccessManager manager;
    ReplyPtr reply = get(manager, server.url(target));
    QTRY_VERIFY(reply->isFinished());

    QCOMPARE(statusOf(*reply), status);
    QCOMPARE(reply->readAll(), body);
    if (status == 404) {
        const QVariant reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
        QCOMPARE(reason.toByteArray(), QByteArray("Not Found"));
    }
}

void TestTestServer::recordedRequests() {
    TestServer server;
    QVERIFY(server.listen());
    server.route("/a/b", Reply::ok("b"));

    QNetworkAccessManager manager;
    // The second request starts only after this one has finished, which fixes the order of the
    // records. The target must be recorded as sent, with %2F still escaped.
    ReplyPtr first = get(manager, server.url("/a/b?x=1&y=%2F"), {{"X-Custom", "Some Value"}});
    QTRY_VERIFY(first->isFinished());
    ReplyPtr second = get(manager, server.url("/elsewhere"));
    QTRY_VERIFY(second->isFinished());

    // The list is kept in a local because the reference taken below points into it.
    const QList<RecordedRequest> all = server.requests();
    QCOMPARE(all.size(), 2);
    const RecordedRequest &request = all.first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/a/b?x=1&y=%2F"));
    // Header names are matched without regard to case, while values keep theirs. An absent header
    // reads as empty, so hasHeader() is what tells it from one sent with an empty value.
    QVERIFY(request.hasHeader("x-custom"));
    QCOMPARE(request.header("X-CUSTOM"), QByteArray("Some Value"));
    QCOMPARE(request.header("host"), "127.0.0.1:" + QByteArray::number(server.port()));
    QVERIFY(!request.hasHeader("X-Absent"));
    QCOMPARE(request.header("X-Absent"), QByteArray());
    QCOMPARE(all.last().target, QByteArray("/elsewhere"));
    // Records are counted by path with the query ignored, and the path must match in full:
    // "/a/b?x=1&y=%2F" counts for "/a/b" but not for "/a". Requests that got a 404 are counted as
    // well.
    QCOMPARE(server.requestsTo("/a/b").size(), 1);
    QCOMPARE(server.requestsTo("/a").size(), 0);
    QCOMPARE(server.requestsTo("/elsewhere").size(), 1);
}

void TestTestServer::redirectChain_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<bool>("reachesFinal");

    // A chain of n hops means n redirects and, if all are followed, n + 1 requests: for three hops
    // /start, /start/1, /start/2 and then /final.
    QTest::newRow("one hop") << 1 << QStringList{"/start", "/final"} << true;
    QTest::newRow("three hops") << 3 << QStringList{"/start", "/start/1", "/start/2", "/final"}
                                << true;
    QTest::newRow("five hops, at the limit")
        << 5 << QStringList{"/start", "/start/1", "/start/2", "/start/3", "/start/4", "/final"}
        << true;
    // The client follows five redirects, which takes it to /start/5. The sixth redirect, the one
    // to /final, is over the limit, so six requests are recorded and /final is not among them.
    QTest::newRow("six hops, over the limit")
        << 6 << QStringList{"/start", "/start/1", "/start/2", "/start/3", "/start/4", "/start/5"}
        << false;
}

void TestTestServer::redirectChain() {
    QFETCH(int, hops);
    QFETCH(QStringList, targets);
    QFETCH(bool, reachesFinal);
    TestServer server;
    QVERIFY(server.listen());
    server.redirectChain("/start", hops, "/final");
    server.route("/final", Reply::ok("final"));

    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(server.url("/start"))};
    // Matches the rows above, where five hops just pass and six fail. Change one and the other has
    // to follow.
    request.setMaximumRedirectsAllowed(5);
    ReplyPtr reply(manager.get(request));
    QTRY_VERIFY(reply->isFinished());

    QStringList seen;
    for (const RecordedRequest &recorded : server.requests())
        seen.append(QString::fromUtf8(recorded.target));
    // Compares order as well as content, so a skipped, repeated or swapped hop fails.
    QCOMPARE(seen, targets);
    if (reachesFinal) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("final"));
    } else {
        QCOMPARE(reply->error(), QNetworkReply::TooManyRedirectsError);
    }
}

void TestTestServer::redirectReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("301") << 301 << QByteArray("Moved Permanently");
    QTest::newRow("302") << 302 << QByteArray("Found");
    QTest::newRow("303") << 303 << QByteArray("See Other");
    QTest::newRow("307") << 307 << QByteArray("Temporary Redirect");
    QTest::newRow("308") << 308 << QByteArray("Permanent Redirect");
}

void TestTestServer::redirectReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    TestServer server;
    QVERIFY(server.listen());
    server.route("/from", Reply::redirect("/to?q=1", status));

    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(server.url("/from"))};
    // With the manual policy the redirect itself is the result. A client that followed it would
    // report the status of /to, which has no route.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    ReplyPtr reply(manager.get(request));
    QTRY_VERIFY(reply->isFinished());

    QCOMPARE(statusOf(*reply), status);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), reason);
    // The location arrives exactly as given, still relative and with its query, not expanded to a
    // full URL.
    QCOMPARE(reply->rawHeader("Location"), QByteArray("/to?q=1"));
    QCOMPARE(server.requests().size(), 1);
}

void TestTestServer::serveDirectory_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("file") << "/a.ts" << 200 << QByteArray("segment a");
    QTest::newRow("nested binary file") << "/sub/b.ts" << 200 << allBytes();
    // An empty file and a missing one both have an empty body, so only the status, 200 against
    // 404, tells them apart.
    QTest::newRow("empty file") << "/empty.ts" << 200 << QByteArray();
    QTest::newRow("escaped name") << "/two%20words.ts" << 200 << QByteArray("two words");
    QTest::newRow("query ignored") << "/a.ts?token=1" << 200 << QByteArray("segment a");
    QTest::newRow("missing file") << "/missing.ts" << 404 << QByteArray();
    // A folder is neither listed nor served, and gets the same answer as a missing file.
    QTest::newRow("folder") << "/sub" << 404 << QByteArray();
}

void TestTestServer::serveDirectory() {
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestServer server;
    QVERIFY(server.listen());
    // Files written after the call are served too: the folder is read per request.
    server.serveDirectory(dir.path());
    // A failed check inside the lambda leaves only the lambda; the failure is recorded, but the
    // test goes on. The file closes when the lambda returns, so its data is on disk before the
    // request is sent.
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(dir.filePath(name));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
    };
    write("a.ts", "segment a");
    write("sub/b.ts", allBytes());
    write("empty.ts", {});
    write("two words.ts", "two words");

    QNetworkAccessManager manager;
    ReplyPtr reply = get(manager, server.url(target));
    QTRY_VERIFY(reply->isFinished());

    QCOMPARE(statusOf(*reply), status);
    QCOMPARE(reply->readAll(), body);
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), body.size());
    // The folder's files are sent without a type; none is guessed from the name.
    QVERIFY(!reply->hasRawHeader("Content-Type"));
}

void TestTestServer::serveDirectoryStaysInside() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("served"));
    // Lies one level above the served folder, exactly where ".." leads. Because the file exists, a
    // 404 cannot come from a wrong path in the test.
    QFile secret(dir.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    TestServer server;
    QVERIFY(server.listen());
    server.serveDirectory(dir.filePath("served"));

    // Raw, since a URL parser would remove the dot segments before they reach the server.
    for (const QByteArray target : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2Fsecret.txt"}) {
        // The three targets spell the same climb with plain dots, escaped dots and an escaped
        // slash. Names are unescaped when files are looked up, as "/two%20words.ts" shows, so the
        // escaped forms have to be refused too.
        RawClient client(server.port());
        client.socket.write("GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n");
        QTRY_VERIFY(client.closed());
        client.received += client.socket.readAll();
        QVERIFY2(client.received.startsWith("HTTP/1.1 404 Not Found\r\n"), target);
    }
}

void TestTestServer::byteRanges_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("ifRange");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("acceptRanges");
    // Covers GET on the ten-byte file without If-Range. Accept-Ranges is expected whatever the
    // status, including 416.
    const auto row = [](const char *name, const QByteArray &range, int status,
                        const QByteArray &body, const QByteArray &contentRange) {
        QTest::newRow(name) << "/ten.bin" << QByteArray("GET") << range << QByteArray() << status
                            << body << contentRange << QByteArray("bytes");
    };
    const QByteArray ten = "0123456789";

    row("no range", {}, 200, ten, {});
    // Positions count from 0 and both ends are included, so 0-3 is four bytes. Content-Range
    // repeats them, followed by the size of the whole file.
    row("first bytes", "bytes=0-3", 206, "0123", "bytes 0-3/10");
    row("middle", "bytes=4-6", 206, "456", "bytes 4-6/10");
    row("one byte, the last", "bytes=9-9", 206, "9", "bytes 9-9/10");
    row("open end", "bytes=7-", 206, "789", "bytes 7-9/10");
    // An end past the file is cut to the last position: 100 becomes 9, leaving bytes 8 and 9.
    row("end past the file clipped", "bytes=8-100", 206, "89", "bytes 8-9/10");
    row("whole file as a range", "bytes=0-9", 206, ten, "bytes 0-9/10");
    row("unit in capitals", "Bytes=1-2", 206, "12", "bytes 1-2/10");
    // A suffix counts from the end: 10 - 3 = 7, so bytes 7 to 9. One longer than the file starts
    // at 0 and is still answered with 206.
    row("suffix", "bytes=-3", 206, "789", "bytes 7-9/10");
    row("suffix longer than the file", "bytes=-30", 206, ten, "bytes 0-9/10");
    row("start at the end", "bytes=10-", 416, {}, "bytes */10");
    row("start past the end", "bytes=50-60", 416, {}, "bytes */10");
    // Too large for a 64-bit integer. It must count as a start past the end and give 416, not wrap
    // round or pass as malformed, which would give 200.
    row("start past any end", "bytes=99999999999999999999999-", 416, {}, "bytes */10");
    row("empty suffix", "bytes=-0", 416, {}, "bytes */10");
    // From here on the header is ignored and the full file sent with 200, because the range is
    // malformed or of a kind the server does not serve. A well-formed range that selects nothing
    // gets 416 instead.
    row("several ranges", "bytes=0-1,4-5", 200, ten, {});
    row("other unit", "items=0-3", 200, ten, {});
    row("last before first", "bytes=5-2", 200, ten, {});
    row("not a number", "bytes=a-3", 200, ten, {});
    row("no positions", "bytes=-", 200, ten, {});
    // A validator that does not match makes the server send the full file, so a client cannot join
    // parts of two different versions.
    QTest::newRow("if-range never matches")
        << "/ten.bin" << QByteArray("GET") << QByteArray("bytes=0-3") << QByteArray("\"x\"") << 200
        << ten << QByteArray() << QByteArray("bytes");
    QTest::newRow("head ignores range")
        << "/ten.bin" << QByteArray("HEAD") << QByteArray("bytes=0-3") << QByteArray() << 200
        << QByteArray() << QByteArray() << QByteArray("bytes");
    // No Content-Range can describe zero bytes, so a suffix of an empty file gets a plain 200. A
    // start at 0 is already past the end and gives 416 in the next row.
    QTest::newRow("empty file, suffix")
        << "/empty.bin" << QByteArray("GET") << QByteArray("bytes=-3") << QByteArray() << 200
        << QByteArray() << QByteArray() << QByteArray("bytes");
    QTest::newRow("empty file, from 0")
        << "/empty.bin" << QByteArray("GET") << QByteArray("bytes=0-") << QByteArray() << 416
        << QByteArray() << QByteArray("bytes */0") << QByteArray("bytes");
    // Ranges apply to files from the served folder. A scripted route sends its whole body and does
    // not announce range support.
    QTest::newRow("route ignores range")
        << "/route" << QByteArray("GET") << QByteArray("bytes=0-3") << QByteArray() << 200 << ten
        << QByteArray() << QByteArray();
}

void TestTestServer::byteRanges() {
    QFETCH(QString, target);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, ifRange);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, acceptRanges);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const auto &[name, data] : {std::pair{"ten.bin", "0123456789"}, {"empty.bin", ""}}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), qint64(qstrlen(data)));
    }
    TestServer server;
    QVERIFY(server.listen());
    server.serveDirectory(dir.path());
    // Holds the same ten bytes as ten.bin, so a different answer comes from how it is served and
    // not from the data.
    server.route("/route", Reply::ok("0123456789"));

    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(server.url(target))};
    // An empty column means that the header is left out, not sent with an empty value.
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    if (!ifRange.isEmpty())
        request.setRawHeader("If-Range", ifRange);
    ReplyPtr reply(method == "HEAD" ? manager.head(request) : manager.get(request));
    QTRY_VERIFY(reply->isFinished());

    QCOMPARE(statusOf(*reply), status);
    QCOMPARE(reply->readAll(), body);
    // A HEAD answer announces the length that a GET would get.
    const qint64 length = method == "HEAD" ? 10 : body.size();
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), length);
    QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
    QCOMPARE(reply->rawHeader("Accept-Ranges"), acceptRanges);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().header("Range"), range);
}

void TestTestServer::tls_data() {
    QTest::addColumn<bool>("trusted");

    QTest::newRow("untrusted by default") << false;
    QTest::newRow("trusted when added") << true;
}

void TestTestServer::tls() {
    QFETCH(bool, trusted);
    TestServer server;
    QVERIFY(server.listenTls());
    server.route("/r", Reply::ok("secure"));
    QVERIFY(server.url("/r").startsWith("https://127.0.0.1:"));
    DefaultSslConfigurationGuard guard;
    if (trusted) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(server.certificate());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    QNetworkAccessManager manager;
    // This overload of get adds no trust of its own, so the outcome depends on the default
    // configuration alone. That must be set before the request is made.
    ReplyPtr reply = get(manager, server.url("/r"));
    QTRY_VERIFY(reply->isFinished());

    if (trusted) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("secure"));
        QCOMPARE(server.requestsTo("/r").size(), 1);
    } else {
        // The client gives up during the handshake, before it sends any HTTP, so the server has no
        // request to record.
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        QVERIFY(server.requests().isEmpty());
    }
    // A connection counts even if its handshake fails, so both rows expect one.
    QCOMPARE(server.connectionCount(), 1);
}

void TestTestServer::certificateNames() {
    TestServer server;
    QVERIFY(server.listenTls());
    const QSslCertificate certificate = server.certificate();

    // A self-signed certificate is its own issuer, which is why adding it as a CA certificate is
    // enough to trust it.
    QVERIFY(certificate.isSelfSigned());
    QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName), QStringList{"localhost"});
    const auto names = certificate.subjectAlternativeNames();
    QVERIFY(names.values(QSsl::DnsEntry).contains("localhost"));
    QVERIFY(names.values(QSsl::IpAddressEntry).contains("127.0.0.1"));
}

void TestTestServer::keepAlive_data() {
    QTest::addColumn<bool>("closeFirst");
    QTest::addColumn<int>("connections");

    QTest::newRow("kept alive") << false << 1;
    QTest::newRow("connection: close") << true << 2;
}

void TestTestServer::keepAlive() {
    QFETCH(bool, closeFirst);
    QFETCH(int, connections);
    TestServer server;
    QVERIFY(server.listen());
    server.route("/r", Reply::ok("again"));

    QNetworkAccessManager manager;
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (closeFirst)
        headers.emplaceBack("Connection", "close");
    ReplyPtr first = get(manager, server.url("/r?1"), headers);
    QTRY_VERIFY(first->isFinished());
    // Keeping the connection is the default in HTTP/1.1 and is not announced, so the header is
    // expected only when the client asked for close.
    QCOMPARE(first->rawHeader("Connection"), closeFirst ? QByteArray("close") : QByteArray());
    // Sent only after the first has finished. Two requests at once would make the manager open a
    // second connection and spoil the count below.
    ReplyPtr second = get(manager, server.url("/r?2"));
    QTRY_VERIFY(second->isFinished());

    QCOMPARE(first->readAll(), QByteArray("again"));
    QCOMPARE(second->readAll(), QByteArray("again"));
    QCOMPARE(server.requestsTo("/r").size(), 2);
    QCOMPARE(server.connectionCount(), connections);
}

void TestTestServer::pipelinedRequests_data() {
    QTest::addColumn<Transfer>("firstTransfer");
    QTest::addColumn<QByteArray>("firstOnWire");

    const QByteArray head = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("after a whole body")
        << Transfer::ContentLength << head + "Content-Length: 1\r\n\r\nA";
    // On the wire this equals the whole body above; the row checks that the answer to /b waits
    // until a body sent piece by piece is out.
    QTest::newRow("after a trickled body")
        << Transfer::Trickle << head + "Content-Length: 1\r\n\r\nA";
    QTest::newRow("after a chunked body")
        << Transfer::Chunked << head + "Transfer-Encoding: chunked\r\n\r\n1\r\nA\r\n0\r\n\r\n";
}

void TestTestServer::pipelinedRequests() {
    QFETCH(Transfer, firstTransfer);
    QFETCH(QByteArray, firstOnWire);
    TestServer server;
    QVERIFY(server.listen());
    Reply first = Reply::ok("A");
    first.transfer = firstTransfer;
    first.trickleIntervalMs = 0;
    server.route("/a", first);
    server.route("/b", Reply::ok("B"));
    server.route("/c", Reply::ok("C"));

    // Three requests in one write; the POST body must be skipped, not read as a request.
    RawClient client(server.port());
    // The POST body "GET /x HTTP/1.1" plus CR LF is 15 + 2 = 17 bytes, matching its
    // Content-Length. Skipping too few or too many bytes would leave a false request or damage the
    // one for /c. Only the last request asks for close, so the client sees the end after all three
    // answers.
    client.socket.write("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
                        "POST /b HTTP/1.1\r\nContent-Length: 17\r\n\r\nGET /x HTTP/1.1\r\n"
                        "GET /c HTTP/1.1\r\nConnection: close\r\n\r\n");
    QTRY_VERIFY(client.closed());
    client.received += client.socket.readAll();

    QCOMPARE(client.received,
             firstOnWire + "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nB" +
                 "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\nC");
    const QList<RecordedRequest> requests = server.requests();
    // Three and not four: a record for /x would mean that the POST body had been parsed as a
    // request.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[1].method, QByteArray("POST"));
    QCOMPARE(requests[2].target, QByteArray("/c"));
    QCOMPARE(server.connectionCount(), 1);
}

void TestTestServer::standaloneServer_data() {
    QTest::addColumn<bool>("tls");

    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestTestServer::standaloneServer() {
    QFETCH(bool, tls);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("seg.ts"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("from the process");
    // Closed so that the data is written out before another process reads the file.
    file.close();
    const QString certPath = dir.filePath("cert.pem");
    QStringList arguments = {"--dir", dir.path()};
    if (tls)
        arguments << "--tls"
                  << "--cert-out" << certPath;

    QProcess process;
    process.start(QStringLiteral(VORL_TEST_SERVER_EXE), arguments);
    // A complete first line is the sign that the program is ready. If it fails to start, the wait
    // times out and the test fails here.
    QTRY_VERIFY(process.canReadLine());
    const QByteArray line = process.readLine();
    QVERIFY2(line.startsWith("port ") && line.endsWith('\n'), line);
    // Skips the five characters of "port ", so a line such as "port 40123" gives 40123. Text that
    // is not a number gives 0, which the next check rejects.
    const int port = line.mid(5).trimmed().toInt();
    QVERIFY(port > 0);

    QNetworkAccessManager manager;
    const QString scheme = tls ? "https" : "http";
    QNetworkRequest request{QUrl(QStringLiteral("%1://127.0.0.1:%2/seg.ts").arg(scheme).arg(port))};
    if (tls) {
        // Read as soon as the port line has arrived, so the program has to write the certificate
        // before it prints that line.
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certPath);
        QCOMPARE(certificates.size(), 1);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(certificates);
        request.setSslConfiguration(configuration);
    }
    ReplyPtr reply(manager.get(request));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("from the process"));

    // If a check above fails, this is not reached and the QProcess destructor kills the child. The
    // process is declared after the folder, so it is gone before the folder is removed.
    process.terminate();
    QTRY_COMPARE(process.state(), QProcess::NotRunning);
}

// Provides main() with a QCoreApplication, which is enough for sockets and needs no display. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestTestServer)
#include "tst_test_server.moc"

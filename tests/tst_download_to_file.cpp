/*
 * Downloads one address to one file from a local test server and checks the file left on disk, the
 * result and the requests the server saw. init() gives every data row a new folder and server, a
 * test registers its replies, and download() blocks until the transfer has ended. The save path
 * lies two folders deep in a folder that starts out empty, so a test can tell whether a failed
 * transfer made folders, kept an older file or removed it. Failures ahead of the body leave an
 * earlier file alone; failures while the body arrives or is written leave no file.
 */
#include "closed_port.h"
#include "http/download_to_file.h"
#include "http/http_client.h"
#include "http/run_stop.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using vorltest::readFile;
using vorltest::Reply;
using vorltest::TestServer;

namespace {

// Fills a buffer that is the same on each run, so body and file can be compared without storing
// anything. The i / 251 term shifts the pattern between blocks: byte 0 is 0 and byte 256 is 1,
// where i * 7919 alone would give 0 for both and could hide a block that went missing or was
// written twice.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xff);
    return bytes;
}

} // namespace

class TestDownloadToFile : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_server = std::make_unique<TestServer>();
        QVERIFY(m_server->listen());
        // Neither temp nor temp/hd is made here: a folder found after a failed request was made by
        // the download.
        m_save = m_dir->filePath("temp/hd/s1.ts");
    }
    void cleanup() {
        m_server.reset();
        m_dir.reset();
    }

    void bodyLandsInFile_data();
    void bodyLandsInFile();
    void failedRequestTouchesNothing_data();
    void failedRequestTouchesNothing();
    void brokenBodyLeavesNoFile_data();
    void brokenBodyLeavesNoFile();
    void failedWriteLeavesNoFile();
    void unwritablePathStillCostsOneRequest();
    void segmentRequestsCarryNoOwnHeaders();
    void certificatesAreVerified();

private:
    // Takes a new HttpClient for each call, so no connection or added certificate carries over
    // from an earlier one. waitFor() runs an event loop until the coroutine returns its result; an
    // empty trustedPem leaves the client's own trust unchanged.
    TransferResult download(const QString &url, std::chrono::milliseconds limit = kNetworkTimeLimit,
                            const QByteArray &trustedPem = {}) {
        HttpClient client;
        client.setTimeLimit(limit);
        if (!trustedPem.isEmpty())
            client.trustCertificates(trustedPem);
        return QCoro::waitFor(downloadToFile(client, {QUrl(url)}, m_save, RunStop()));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestServer> m_server;
    QString m_save;
};

void TestDownloadToFile::bodyLandsInFile_data() {
    QTest::addColumn<Reply::Transfer>("transfer");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QByteArray>("interim");
    const QByteArray none;
    QTest::newRow("empty") << Reply::Transfer::ContentLength << qsizetype(0) << none;
    QTest::newRow("small") << Reply::Transfer::ContentLength << qsizetype(1000) << none;
    QTest::newRow("several chunks") << Reply::Transfer::ContentLength << qsizetype(5 << 20) << none;
    QTest::newRow("chunked") << Reply::Transfer::Chunked << qsizetype(300000) << none;
    QTest::newRow("gzip undone") << Reply::Transfer::Gzip << qsizetype(300000) << none;
    // Compressed although we asked for none, far beyond what a decompression limit would allow.
    QTest::newRow("gzip anyway, 12 MB") << Reply::Transfer::Gzip << qsizetype(12 << 20) << none;
    // The interim bytes go out ahead of the real answer. The status must still be the 200 that
    // follows, and nothing of the 103 may end up in the file.
    QTest::newRow("103 Early Hints first")
        << Reply::Transfer::ContentLength << qsizetype(1000)
        << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </s2.ts>; rel=preload\r\n\r\n");
    QTest::newRow("two interim answers")
        << Reply::Transfer::Chunked << qsizetype(1000)
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n");
}

void TestDownloadToFile::bodyLandsInFile() {
    QFETCH(Reply::Transfer, transfer);
    QFETCH(qsizetype, size);
    QFETCH(QByteArray, interim);

    const QByteArray body = randomBytes(size);
    Reply reply = Reply::ok(body, "video/mp2t");
    reply.transfer = transfer;
    reply.interim = interim;
    m_server->route("/s1.ts", reply);
    // A longer file from before is replaced whole.
    QVERIFY(vorltest::writeFile(m_save, randomBytes(size + 4096)));

    const TransferResult result = download(m_server->url("/s1.ts?token=abc"));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(result.status, 200);
    QCOMPARE(readFile(m_save), body);
}

void TestDownloadToFile::failedRequestTouchesNothing_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("404") << "/missing.ts";
    QTest::newRow("500") << "/error.ts";
    QTest::newRow("refused connection") << "http://127.0.0.1:%1/s1.ts"; // a port nobody serves
    QTest::newRow("file scheme") << "file:///etc/hostname";
}

void TestDownloadToFile::failedRequestTouchesNothing() {
    QFETCH(QString, path);
    m_server->route("/error.ts",
                    Reply::withStatus(500, "Internal Server Error", randomBytes(3 << 20)));
    const quint16 closed = vorltest::closedPort();
    QVERIFY(closed != 0);
    // Rows that begin with a slash go to the test server. The others are full URLs: arg() fills
    // the closed port into the %1, and the file URL, having none, stays as it is.
    const QString url = path.startsWith('/') ? m_server->url(path) : path.arg(closed);

    // This round must come first: writeFile() below creates temp/hd, after which the check for a
    // missing folder could not hold.
    const TransferResult fresh = download(url);
    QVERIFY(!fresh.ok());
    QVERIFY(!QFile::exists(m_save));
    QVERIFY2(!QDir(m_dir->filePath("temp")).exists(), "no folder is made for a failed request");

    QVERIFY(vorltest::writeFile(m_save, "earlier"));
    QVERIFY(!download(url).ok());
    QCOMPARE(readFile(m_save), QByteArray("earlier"));
}

void TestDownloadToFile::brokenBodyLeavesNoFile_data() {
    QTest::addColumn<Reply::Transfer>("transfer");
    QTest::addColumn<QByteArray>("contentLength"); // as sent, when the test names it
    QTest::addColumn<QString>("error");            // a pattern
    const QByteArray none;
    // brokenBodyLeavesNoFile() serves 200000 bytes and cuts after 100000, so 200000 - 100000 =
    // 100000 are missing. Changing either number there changes this text.
    const QString closed = QStringLiteral("transfer closed with 100000 bytes remaining to read");
    QTest::newRow("closed mid-body") << Reply::Transfer::CloseMidBody << none << closed;
    QTest::newRow("reset mid-body")
        << Reply::Transfer::ResetMidBody << none << "Recv failure: Connection reset by peer";
    // The 1 s is the limit of 1000 ms that the test passes to download().
    QTest::newRow("stalls after a part") << Reply::Transfer::StallAfterHeaders << none
                                         << "No data received for 1 s; the transfer was given up";
    QTest::newRow("bad chunk size")
        << Reply::Transfer::BrokenChunked << none
        << "Illegal or missing hexadecimal sequence in chunked-encoding";
    QTest::newRow("negative length, half a body, close")
        << Reply::Transfer::CloseMidBody << QByteArray("-5") << "Invalid Content-Length: value";
    QTest::newRow("length beyond any body, half a body, close")
        << Reply::Transfer::CloseMidBody << QByteArray("99999999999999999999999")
        << "Invalid Content-Length \"99999999999999999999999\"";
    QTest::newRow("two lengths that differ")
        << Reply::Transfer::CloseMidBody << QByteArray("100000, 200000")
        << "Invalid Content-Length \"100000, 200000\"";
}

// Each of these is a body that did not arrive whole: retried, and nothing of it is kept. A length
// that cannot frame a body fails at the head, before anything at the save path is touched.
void TestDownloadToFile::brokenBodyLeavesNoFile() {
    QFETCH(Reply::Transfer, transfer);
    QFETCH(QByteArray, contentLength);
    QFETCH(QString, error);
    Reply reply = Reply::ok(randomBytes(200000));
    reply.transfer = transfer;
    reply.cutAfter = 100000;
    if (!contentLength.isEmpty())
        reply.headers.append({"Content-Length", contentLength});
    m_server->route("/s1.ts", reply);
    QVERIFY(vorltest::writeFile(m_save, "earlier"));

    // Only the stalling answer waits for this; the others fail as soon as they break.
    const TransferResult result =
        download(m_server->url("/s1.ts"), std::chrono::milliseconds(1000));
    QVERIFY(!result.ok());
    // The whole message has to match, not a part of it. The column is read as a regular
    // expression, so a new row must escape characters such as brackets or a question mark.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(error));
    QVERIFY2(pattern.match(result.error()).hasMatch(), qPrintable(result.error()));
    QVERIFY2(result.transient(), qPrintable(result.error()));
    if (contentLength.isEmpty())
        QVERIFY2(!QFile::exists(m_save), qPrintable(result.error()));
    else
        QCOMPARE(readFile(m_save), QByteArray("earlier"));
}

// A full disk, as a file-size limit gives it: the cut file would only keep the disk full.
void TestDownloadToFile::failedWriteLeavesNoFile() {
    m_server->route("/s1.ts", Reply::ok(randomBytes(400000)));
    QVERIFY(vorltest::writeFile(m_save, "earlier"));
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the download can report, so this has to come before the limit is
    // lowered.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit drops, so the process may raise it again afterwards. At 150000 bytes the
    // 400000-byte body fails partway, after some of it has been written.
    limited.rlim_cur = 150000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const TransferResult result = download(m_server->url("/s1.ts"));

    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal are put back before the checks: a failing QVERIFY returns at once and would
    // leave the rest of the program with files capped at 150000 bytes.
    std::signal(SIGXFSZ, savedSignal);
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), "Cannot write " + m_save + ": File too large");
    QVERIFY(!QFile::exists(m_save));
}

void TestDownloadToFile::unwritablePathStillCostsOneRequest() {
    m_server->route("/s1.ts", Reply::ok(randomBytes(1000)));
    // A plain file takes the name of the folder the save path needs, so the folder cannot be
    // created and the download fails at the disk, not at the network.
    QVERIFY(vorltest::writeFile(m_dir->filePath("temp/hd"), "a file where a folder must go"));

    const TransferResult result = download(m_server->url("/s1.ts"));
    QVERIFY(!result.ok());
    QVERIFY2(result.error().contains("hd"), qPrintable(result.error()));
    QCOMPARE(m_server->requestsTo("/s1.ts").size(), 1);
    QCOMPARE(readFile(m_dir->filePath("temp/hd")), QByteArray("a file where a folder must go"));
}

void TestDownloadToFile::segmentRequestsCarryNoOwnHeaders() {
    m_server->route("/s1.ts", Reply::ok("a"));
    m_server->route("/s2.ts", Reply::ok("b"));
    HttpClient client;
    QVERIFY(
        QCoro::waitFor(downloadToFile(client, {QUrl(m_server->url("/s1.ts"))}, m_save, RunStop()))
            .ok());
    QVERIFY(
        QCoro::waitFor(downloadToFile(client, {QUrl(m_server->url("/s2.ts"))}, m_save, RunStop()))
            .ok());

    // A connection of its own for every segment request.
    QCOMPARE(m_server->connectionCount(), 2);
    for (const auto &request : m_server->requests()) {
        QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(!request.hasHeader("content-type"));
        QVERIFY(!request.hasHeader("user-agent"));
        QCOMPARE(request.header("accept-encoding"), QByteArray("identity"));
    }
}

void TestDownloadToFile::certificatesAreVerified() {
    TestServer tls;
    QVERIFY(tls.listenTls());
    tls.route("/s1.ts", Reply::ok("over tls"));

    // No certificate is handed over here, so the handshake fails and no file appears. The second
    // download differs only in trusting the server's own certificate, which shows that this was
    // the cause.
    const TransferResult untrusted = download(tls.url("/s1.ts"));
    QVERIFY(!untrusted.ok());
    QVERIFY(!untrusted.transient()); // a certificate does not get better by asking again
    QVERIFY(!QFile::exists(m_save));

    QVERIFY(download(tls.url("/s1.ts"), kNetworkTimeLimit, tls.certificate().toPem()).ok());
    QCOMPARE(readFile(m_save), QByteArray("over tls"));
}

QTEST_GUILESS_MAIN(TestDownloadToFile)
#include "tst_download_to_file.moc"

/*
 * Runs an HTTP client against a small server inside the same process and checks what a fetch
 * reports: status, message, body and final URL. Most tests register replies under paths on a local
 * server, fetch one through the helper below, and compare the result. Failures with no usable
 * answer, such as a refused port, a stall or a bad certificate, are expected as an ordinary result
 * with status 500, a message and no body. The data functions fill tables whose columns the test of
 * the same name reads back by name and type. Where the server's own counts matter, they are
 * checked after the fetch has ended.
 */
#include "closed_port.h"
#include "gzip.h"
#include "http/http_client.h"
#include "http/run_stop.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using vorltest::Reply;
using vorltest::TestServer;

namespace {

// Builds a new client per call, so no connection, limit or added certificate carries over from one
// fetch to the next. waitFor runs an event loop until the coroutine ends, which also lets the
// server in this process accept and answer; a plain blocking wait would leave it silent.
FetchResult fetch(const QString &url, std::chrono::milliseconds limit = kNetworkTimeLimit,
                  const QByteArray &trustedPem = {}) {
    HttpClient client;
    client.setTimeLimit(limit);
    // With no PEM given, the client keeps the trust it starts with, which the certificate tests
    // rely on.
    if (!trustedPem.isEmpty())
        client.trustCertificates(trustedPem);
    return QCoro::waitFor(client.fetchText(prepareUrl(url), RunStop()));
}

} // namespace

// Qt Test finds the private slots by name and runs a test once per row of its _data partner, so a
// pair has to keep matching names.
class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void statuses_data();
    void statuses();
    void redirects_data();
    void redirects();
    void networkFailures_data();
    void networkFailures();
    void refusedSchemes_data();
    void refusedSchemes();
    void decoding();
    void gzipBodyIsDecoded();
    void decodedBodyIsCapped();
    void stalledTransferGivesUp_data();
    void stalledTransferGivesUp();
    void tlsVerifiesCertificates();
    void systemCertificatesAreTrusted_data();
    void systemCertificatesAreTrusted();
    void requestCarriesNoHeadersOfOurOwn();
};

// The column names and types here must match the QFETCH lines in statuses(). hasBody has its own
// column because an empty text alone cannot tell an empty body from none at all.
void TestHttpClient::statuses_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hasBody");
    QTest::addColumn<QString>("body");

    QTest::newRow("200 playlist") << Reply::ok("#EXTM3U\ns1.ts\n", "application/vnd.apple.mpegurl")
                                  << 200 << "OK" << true << "#EXTM3U\ns1.ts\n";
    // The server does send "nope", but a 404 yields no body: hasBody is false and the text is
    // empty.
    QTest::newRow("404") << Reply::withStatus(404, "Not Found", "nope") << 404 << "Not Found"
                         << false << "";
    // A 204 counts as success, so it has a body that happens to be empty, unlike the 404 above.
    QTest::newRow("204 empty") << Reply::withStatus(204, "No Content") << 204 << "No Content"
                               << true << "";
    QTest::newRow("206 partial") << Reply::withStatus(206, "Partial Content", "abc") << 206
                                 << "Partial Content" << true << "abc";
    QTest::newRow("reason kept as sent")
        << Reply::withStatus(200, "Fine Thanks", "x") << 200 << "Fine Thanks" << true << "x";
    // An empty reason stays empty; no standard phrase is filled in for 503.
    QTest::newRow("empty reason") << Reply::withStatus(503, "") << 503 << "" << false << "";
    Reply json = Reply::ok("#EXTM3U\n", "application/json");
    const QString notJson = QStringLiteral("Invalid JSON at offset 0: illegal number");
    // The row takes its own copy of the reply, so setting json.status to 404 afterwards changes
    // only the next row. Here the server says 200, yet the parse error at offset 0 makes the
    // result a 500.
    QTest::newRow("json type, not json") << json << 500 << notJson << false << "";
    json.status = 404;
    QTest::newRow("404 json type, not json: body judged first")
        << json << 500 << notJson << false << "";
    // Nothing at all is accepted under the JSON type, although an empty text is not a JSON value;
    // it is not reported as a parse error.
    QTest::newRow("empty body, json type")
        << Reply::ok("", "application/json") << 200 << "OK" << true << "";
    // The type is matched without regard to case or parameters. The body is parsed and written out
    // again in compact form, so the space in [1, "a"] is gone from the expected text.
    QTest::newRow("json array") << Reply::ok("[1, \"a\"]", "Application/JSON; charset=utf-8") << 200
                                << "OK" << true << "[1,\"a\"]";
    // RFC 8259 §2: a JSON text is one value of any kind, a bare string too; never two.
    QTest::newRow("json string") << Reply::ok(" \"a\\u0062\" ", "application/json") << 200 << "OK"
                                 << true << "\"ab\"";
    // The first value, 1, parses; the comma after it is what fails the fetch, with a message other
    // than that for malformed JSON.
    QTest::newRow("json, two values") << Reply::ok("1, 2", "application/json") << 500
                                      << "Invalid JSON: expected one value" << false << "";
    // The same kind of array keeps its space here, which shows that the body was passed through
    // and not rewritten.
    QTest::newRow("json without its type stays text")
        << Reply::ok("[1, 2]") << 200 << "OK" << true << "[1, 2]";
    // "a\nb" would fail as JSON, so a 200 with the text unchanged proves that no parsing took
    // place.
    QTest::newRow("text/json is no json")
        << Reply::ok("a\nb", "text/json") << 200 << "OK" << true << "a\nb";

    // Interim answers are skipped; a body that is not framed as sent fails the fetch.
    const QByteArray playlist = "#EXTM3U\ns1.ts\ns2.ts\n";
    Reply hints = Reply::ok(playlist);
    hints.interim = "HTTP/1.1 103 Early Hints\r\nLink: </s1.ts>; rel=preload\r\n\r\n";
    QTest::newRow("103 Early Hints first") << hints << 200 << "OK" << true << QString(playlist);
    Reply broken = Reply::ok(playlist);
    broken.transfer = Reply::Transfer::BrokenChunked;
    QTest::newRow("bad chunk size")
        << broken << 500 << "Illegal or missing hexadecimal sequence in chunked-encoding" << false
        << "";
    // libcurl turns the negative length away itself, in its own words.
    const std::pair<QByteArray, QString> lengths[] = {
        {"-5", "Invalid Content-Length: value"},
        {"99999999999999999999999", "Invalid Content-Length \"99999999999999999999999\""}};
    // Both replies also stop after 10 of the playlist's 20 bytes. The expected messages speak of
    // the header and not of the missing half, so the length has to be rejected before the early
    // close is noticed. The second value has 23 digits, too many for a 64-bit integer.
    for (const auto &[length, message] : lengths) {
        Reply lying = Reply::ok(playlist);
        lying.headers.append({"Content-Length", length});
        lying.transfer = Reply::Transfer::CloseMidBody;
        lying.cutAfter = playlist.size() / 2;
        QTest::newRow("Content-Length " + length + ", half a body, close")
            << lying << 500 << message << false << "";
    }
}

// For rows without a body, bodyText() is expected to give an empty string, so it can be compared
// whatever hasBody() says.
void TestHttpClient::statuses() {
    QFETCH(Reply, reply);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, hasBody);
    QFETCH(QString, body);

    TestServer server;
    QVERIFY(server.listen());
    server.route("/list.m3u8", reply);
    const FetchResult result = fetch(server.url("/list.m3u8"));
    QCOMPARE(result.status, status);
    QCOMPARE(result.message, message);
    QCOMPARE(result.hasBody(), hasBody);
    QCOMPARE(result.bodyText(), body);
}

// The rows stand on both sides of the limit: five redirects in a row are followed, the sixth is
// not.
void TestHttpClient::redirects_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("status");
    QTest::newRow("one") << 1 << 200;
    QTest::newRow("five in a row") << 5 << 200;
    QTest::newRow("six in a row") << 6 << 500;
}

// Both outcomes at the limit cost six requests: five hops are five redirects plus the playlist,
// while six hops are the start plus five followed targets, the sixth redirect being read but not
// followed. Status and message tell them apart, not the count.
void TestHttpClient::redirects() {
    QFETCH(int, hops);
    QFETCH(int, status);

    TestServer server;
    QVERIFY(server.listen());
    server.route("/final/list.m3u8", Reply::ok("s1.ts\n"));
    server.redirectChain("/start", hops, "/final/list.m3u8");
    const FetchResult result = fetch(server.url("/start"));
    QCOMPARE(result.status, status);
    if (status == 200) {
        QCOMPARE(result.bodyText(), QStringLiteral("s1.ts\n"));
        QCOMPARE(result.finalUrl, QUrl(server.url("/final/list.m3u8")));
        // Each hop asked for once, over the one kept-alive connection of the playlist fetch.
        QCOMPARE(server.requests().size(), hops + 1);
        QCOMPARE(server.connectionCount(), 1);
    } else {
        QCOMPARE(result.message, QStringLiteral("Too many redirects: more than 5 in a row"));
        QVERIFY(!result.hasBody());
        QCOMPARE(server.requests().size(), 6);
    }
}

void TestHttpClient::networkFailures_data() {
    QTest::addColumn<QString>("url");     // %1 stands for a port that nobody listens on
    // These texts are regular expressions, hence the escaped dots, and the one for the refused
    // port allows any number of milliseconds because the time varies.
    QTest::addColumn<QString>("message"); // a pattern; %1 as above
    QTest::newRow("empty text") << ""
                                << "No host in URL \"\"";
    QTest::newRow("no scheme") << "example.invalid/live/list.m3u8"
                               << "No host in URL \"example\\.invalid/live/list\\.m3u8\"";
    QTest::newRow("refused port")
        << "http://127.0.0.1:%1/list.m3u8"
        << "Failed to connect to 127\\.0\\.0\\.1 port %1 after \\d+ ms: Couldn't connect to "
           "server";
}

void TestHttpClient::networkFailures() {
    QFETCH(QString, url);
    QFETCH(QString, message);
    const quint16 port = vorltest::closedPort();
    QVERIFY(port != 0);
    // QFETCH gives a local copy, so replace() may change it. Rows without %1 pass through
    // untouched, and the same port goes into the pattern below.
    const FetchResult result = fetch(url.replace("%1", QString::number(port)));
    QCOMPARE(result.status, 500);
    // Anchoring makes the pattern cover the whole message; otherwise extra text before or after it
    // would go unnoticed.
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(message.replace("%1", QString::number(port))));
    QVERIFY2(pattern.match(result.message).hasMatch(), qPrintable(result.message));
    QVERIFY(!result.hasBody());
}

void TestHttpClient::refusedSchemes_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("followedAs"); // the target as libcurl resolves the Location
    QTest::newRow("file") << "file:///etc/passwd"
                          << "file"
                          << "file:///etc/passwd";
    QTest::newRow("data") << "data:text/plain,s1.ts"
                          << "data"
                          << "data:text/plain,s1.ts";
    // The two forms differ here: resolving the target turns the single slash into two, so
    // list.m3u8 ends up as the host, with an empty path after it.
    QTest::newRow("qrc") << "qrc:/list.m3u8"
                         << "qrc"
                         << "qrc://list.m3u8/";
    QTest::newRow("ftp") << "ftp://127.0.0.1/list.m3u8"
                         << "ftp"
                         << "ftp://127.0.0.1/list.m3u8";
    // Named as every line names a URL: no password, nothing from the "?" on.
    QTest::newRow("ftp with a password and a token")
        << "ftp://bob:pw@127.0.0.1/list.m3u8?token=secret"
        << "ftp"
        << "ftp://127.0.0.1/list.m3u8";
}

// Neither a typed URL nor a redirect may make the program read a local resource.
void TestHttpClient::refusedSchemes() {
    QFETCH(QString, target);
    QFETCH(QString, scheme);
    QFETCH(QString, followedAs);

    // A typed URL is refused with a message that names only the scheme, while the redirect below
    // names the resolved target, so the two paths need separate expectations.
    const FetchResult typed = fetch(target);
    QCOMPARE(typed.status, 500);
    QCOMPARE(typed.message,
             QStringLiteral("Unsupported scheme \"%1\": only http and https URLs can be downloaded")
                 .arg(scheme));

    TestServer server;
    QVERIFY(server.listen());
    server.route("/jump", Reply::redirect(target.toUtf8()));
    const FetchResult redirected = fetch(server.url("/jump"));
    QCOMPARE(redirected.status, 500);
    QVERIFY(!redirected.hasBody());
    QCOMPARE(redirected.message,
             QStringLiteral("Redirect to \"%1\" refused: only http and https URLs can be fetched")
                 .arg(followedAs));
    // Only /jump was asked for, and once: the refusal causes no retry.
    QCOMPARE(server.requests().size(), 1);
}

void TestHttpClient::decoding() {
    TestServer server;
    QVERIFY(server.listen());
    // The literal is split because b is a hex digit and "\xffb" would be read as one escape. The
    // four bytes are a, FF, b, C3: FF is never valid in UTF-8 and C3 starts a pair that the end
    // cuts off, so each becomes U+FFFD. The latin1 charset in the header has no effect on the
    // decoding.
    server.route("/bad-utf8", Reply::ok(QByteArray("a\xff"
                                                   "b\xc3",
                                                   4),
                                        "text/plain; charset=latin1"));
    // "text/plain;" is 11 characters long, so the error at column 12 points just past the
    // semicolon, where a parameter should follow.
    server.route("/bad-type", Reply::ok("s1.ts", "text/plain;"));

    const FetchResult bad = fetch(server.url("/bad-utf8"));
    QCOMPARE(bad.status, 200);
    QCOMPARE(bad.bodyText(), QStringLiteral("a\uFFFDb\uFFFD"));

    const FetchResult badType = fetch(server.url("/bad-type"));
    QCOMPARE(badType.status, 500);
    QVERIFY2(
        badType.message.startsWith("Error on line 1, column 12: Invalid media type: expected "),
        qPrintable(badType.message));
    QVERIFY(badType.message.contains('\n'));
}

void TestHttpClient::gzipBodyIsDecoded() {
    TestServer server;
    QVERIFY(server.listen());
    Reply gzip = Reply::ok("#EXTM3U\ns1.ts\ns2.ts\n");
    gzip.transfer = Reply::Transfer::Gzip;
    server.route("/list.m3u8", gzip);
    // The copy keeps the playlist but replaces the transfer mode, so this route tests chunked
    // framing on its own, not gzip within chunks.
    Reply chunked = gzip;
    chunked.transfer = Reply::Transfer::Chunked;
    server.route("/chunked.m3u8", chunked);

    QCOMPARE(fetch(server.url("/list.m3u8")).bodyText(), QStringLiteral("#EXTM3U\ns1.ts\ns2.ts\n"));
    QCOMPARE(fetch(server.url("/chunked.m3u8")).bodyText(),
             QStringLiteral("#EXTM3U\ns1.ts\ns2.ts\n"));
}

// A small compressed answer can decode to any size: past a limit far above real playlists the
// fetch fails instead of taking the memory.
void TestHttpClient::decodedBodyIsCapped() {
    TestServer server;
    QVERIFY(server.listen());
    constexpr qint64 limit = 1 << 20; // the product's is 256 MiB
    // 4 MiB of one repeated byte compress to a few kilobytes, far below the 1 MiB limit, so only a
    // count of the decoded bytes can stop this reply. The body is compressed here and labelled by
    // hand.
    Reply bomb = Reply::ok(vorltest::gzipCompress(QByteArray(4 * limit, '#')));
    bomb.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
    server.route("/bomb.m3u8", bomb);
    server.route("/limit.m3u8", Reply::ok(QByteArray(limit, '#')));

    // The limit has to be set on the client, which fetch() offers no way to do. Using one client
    // for both requests also shows that it still works after a fetch was cut off.
    HttpClient client;
    client.setMaxPlaylistBytes(limit);
    const FetchResult result =
        QCoro::waitFor(client.fetchText(prepareUrl(server.url("/bomb.m3u8")), RunStop()));
    QCOMPARE(result.status, 500);
    QVERIFY(!result.hasBody());
    QVERIFY2(result.message.contains(QString::number(limit)), qPrintable(result.message));
    // A body of exactly 1048576 bytes passes, so the limit is the largest size allowed, not the
    // first one refused.
    QCOMPARE(QCoro::waitFor(client.fetchText(prepareUrl(server.url("/limit.m3u8")), RunStop()))
                 .text->size(),
             limit);
}

void TestHttpClient::stalledTransferGivesUp_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("message"); // a pattern
    Reply never;
    never.transfer = Reply::Transfer::NeverAnswer;
    // The "1 s" in these messages comes from the 1000 ms that stalledTransferGivesUp() passes; the
    // two have to change together.
    const QString nothing = QStringLiteral("No data received for 1 s; the transfer was given up");
    QTest::newRow("never answers") << never << nothing;
    Reply stall = Reply::ok("0123456789");
    stall.transfer = Reply::Transfer::StallAfterHeaders;
    QTest::newRow("head, then nothing") << stall << nothing;
    // 20 ms a byte: about 50 in the second, never the 1024 that count as progress.
    Reply trickle = Reply::ok(QByteArray(100, 'x'));
    // 100 bytes at 20 ms take about 2 s, so the body cannot be complete before the 1 s limit
    // judges it.
    trickle.transfer = Reply::Transfer::Trickle;
    trickle.trickleIntervalMs = 20;
    QTest::newRow("a byte now and then")
        << trickle << "Only \\d+ bytes received in 1 s; the transfer was given up";
    Reply cut = Reply::ok("0123456789");
    cut.transfer = Reply::Transfer::CloseMidBody;
    // Four of ten bytes are sent, which leaves the 6 in the expected message. The close itself
    // ends this fetch, not the time limit.
    cut.cutAfter = 4;
    QTest::newRow("closes mid-body") << cut << "transfer closed with 6 bytes remaining to read";
}

void TestHttpClient::stalledTransferGivesUp() {
    QFETCH(Reply, reply);
    QFETCH(QString, message);

    TestServer server;
    QVERIFY(server.listen());
    server.route("/list.m3u8", reply);
    const FetchResult result = fetch(server.url("/list.m3u8"), std::chrono::milliseconds(1000));
    QCOMPARE(result.status, 500);
    QVERIFY(!result.hasBody());
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(message));
    QVERIFY2(pattern.match(result.message).hasMatch(), qPrintable(result.message));
}

// One server answers both fetches, so the certificate handed to the second client is all that
// differs between failure and success.
void TestHttpClient::tlsVerifiesCertificates() {
    TestServer server;
    QVERIFY(server.listenTls());
    server.route("/list.m3u8", Reply::ok("s1.ts\n"));

    const FetchResult untrusted = fetch(server.url("/list.m3u8"));
    QCOMPARE(untrusted.status, 500);
    QCOMPARE(untrusted.message, QStringLiteral("SSL certificate problem: self-signed certificate"));
    QVERIFY(!untrusted.hasBody());

    const FetchResult trusted =
        fetch(server.url("/list.m3u8"), kNetworkTimeLimit, server.certificate().toPem());
    QCOMPARE(trusted.status, 200);
    QCOMPARE(trusted.bodyText(), QStringLiteral("s1.ts\n"));
}

void TestHttpClient::systemCertificatesAreTrusted_data() {
    QTest::addColumn<bool>("serverInFolder");
    QTest::addColumn<bool>("otherInFolder"); // another authority, so that the folder is hashed
    // In the last row the server's certificate is only in the bundle while the folder holds
    // another authority, so the fetch succeeds only if the folder does not keep the file from
    // being read.
    QTest::addColumn<bool>("serverInBundle");
    QTest::newRow("a hashed certificate folder") << true << false << false;
    QTest::newRow("a bundle file alone") << false << false << true;
    QTest::newRow("a bundle file beside a hashed folder") << false << true << true;
}

namespace {

// Copies a certificate into a folder under the name OpenSSL looks it up by.
bool addHashed(const QString &certificate, const QString &folder) {
    QProcess hash;
    // OpenSSL finds a certificate in a folder by the hash of its subject name, eight hex digits,
    // followed by a number that separates equal hashes; .0 is the first.
    hash.start("openssl", {"x509", "-subject_hash", "-noout", "-in", certificate});
    if (!hash.waitForFinished())
        return false;
    const QString name = QString::fromLatin1(hash.readAllStandardOutput().trimmed());
    // The exit code is not looked at; a failed command prints no hash and falls out on the length.
    // copy() does not overwrite, so a second certificate with the same hash returns false.
    return name.size() == 8 && QFile::copy(certificate, folder + '/' + name + ".0");
}

// Makes a self-signed certificate valid for one day. -nodes leaves the key unencrypted, so openssl
// does not stop to ask for a passphrase, and execute() gives a negative value if it cannot start
// or crashes, which also counts as failure.
bool makeOtherAuthority(const QString &certificate, const QString &key) {
    return QProcess::execute("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                                         "/CN=another authority", "-days", "1", "-keyout", key,
                                         "-out", certificate}) == 0;
}

} // namespace

// The system's store as OpenSSL finds it (SSL_CERT_DIR, SSL_CERT_FILE: both count, as for
// OpenSSL's own tools), pointed here at a store that holds the test server's certificate.
void TestHttpClient::systemCertificatesAreTrusted() {
    QFETCH(bool, serverInFolder);
    QFETCH(bool, otherInFolder);
    QFETCH(bool, serverInBundle);
    TestServer server;
    QVERIFY(server.listenTls());
    server.route("/list.m3u8", Reply::ok("s1.ts\n"));
    QTemporaryDir store;
    // Source files stay out of the store, so that what lies there is only what the row asks for.
    QTemporaryDir elsewhere;
    const QString serverPem = elsewhere.filePath("server.pem");
    QVERIFY(vorltest::writeFile(serverPem, server.certificate().toPem()));
    if (serverInFolder)
        QVERIFY(addHashed(serverPem, store.path()));
    if (otherInFolder) {
        const QString other = elsewhere.filePath("other.pem");
        QVERIFY(makeOtherAuthority(other, elsewhere.filePath("other.key")));
        QVERIFY(addHashed(other, store.path()));
    }
    // The bundle lies in the store folder, but its name is not a subject hash, so a folder lookup
    // does not find it; it counts only through SSL_CERT_FILE.
    const QString bundle = store.filePath("bundle.pem");
    if (serverInBundle)
        QVERIFY(QFile::copy(serverPem, bundle));
    const QByteArray savedDir = qgetenv("SSL_CERT_DIR");
    const QByteArray savedFile = qgetenv("SSL_CERT_FILE");
    // A failing QVERIFY returns from the function at once, so the variables are written back by a
    // scope guard; a step at the end would be skipped.
    const auto restore = qScopeGuard([&] {
        qputenv("SSL_CERT_DIR", savedDir);
        qputenv("SSL_CERT_FILE", savedFile);
    });
    qputenv("SSL_CERT_DIR", QFile::encodeName(store.path()));
    // Without a bundle the variable still has to be set, to a path with no file, or OpenSSL would
    // fall back to its built-in default and the machine's own bundle could take part.
    qputenv("SSL_CERT_FILE", QFile::encodeName(serverInBundle ? bundle : "/nonexistent"));

    const FetchResult trusted = fetch(server.url("/list.m3u8"));
    QVERIFY2(trusted.status == 200, qPrintable(trusted.message));
    // Emptying the store removes the bundle as well as the hashed files. The same request from a
    // new client must then fail, which proves that the first success came from this store.
    for (const QString &name : QDir(store.path()).entryList(QDir::Files))
        QFile::remove(store.filePath(name));
    QCOMPARE(fetch(server.url("/list.m3u8")).status, 500); // and nothing else is trusted
}

void TestHttpClient::requestCarriesNoHeadersOfOurOwn() {
    TestServer server;
    QVERIFY(server.listen());
    server.route("/a//b/list.m3u8", Reply::ok("x"));
    server.route("/a/b/list.m3u8", Reply::ok("y"));

    // The "//" repair applies only to a text that does not start with a lower-case scheme.
    QCOMPARE(fetch(server.url("/a//b/list.m3u8")).bodyText(), QStringLiteral("x"));
    // The upper-case scheme lets the repair take effect, so /a//b/ is asked for as /a/b/ and the
    // other route answers with y.
    QCOMPARE(fetch(server.url("/a//b/list.m3u8").replace("http:", "HTTP:")).bodyText(),
             QStringLiteral("y"));

    // This is the request of the first fetch above, the one whose path was left alone.
    const auto sent = server.requests().first();
    QCOMPARE(sent.method, QByteArray("GET"));
    QVERIFY(!sent.hasHeader("content-type"));
    // The playlist fetch sends the generic browser User-Agent, and takes compressed answers.
    QCOMPARE(sent.header("user-agent"), QByteArray("Mozilla/5.0"));
    QVERIFY(sent.header("accept-encoding").contains("gzip"));
}

// Creates a QCoreApplication without any GUI, which supplies the event handling that the waits and
// the server need. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"

/*
 * Runs an HttpClient against two test servers and reads back the headers that each of them
 * recorded. The client gets its headers through setRequestHeaders before its first request; they
 * come in two groups, one for every request and one of credentials bound to an origin. Both
 * servers are set up before each test and ended after it, and a test adds its routes before it
 * downloads.
 */
#include "http/download_to_file.h"
#include "http/http_client.h"
#include "http/run_stop.h"
#include "test_server.h"
#include "two_origins.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using vorltest::RecordedRequest;
using vorltest::Reply;
using vorltest::TestServer;

namespace {

// The origin may be a full address. The tests pass that of /list.m3u8, and /s1.ts on the same
// server still gets the credentials, so the path does not count.
RequestHeaders browserHeaders(const QString &origin) {
    RequestHeaders headers;
    headers.everywhere = {{"Referer", "https://player.example/watch"},
                          {"User-Agent", "Browser/1.0"},
                          {"sec-fetch-mode", "cors"}};
    headers.credentials = {{"Cookie", "session=s3cr3t"}, {"Authorization", "Bearer t0ken"}};
    headers.credentialOrigin = QUrl(origin);
    return headers;
}

// One of the two is enough for true, so a false result shows that both are absent, while a true
// one does not show that both were sent.
bool carriesCredentials(const RecordedRequest &request) {
    return request.hasHeader("cookie") || request.hasHeader("authorization");
}

} // namespace

// The headers of a request pasted from a browser go with every request of the run; credentials
// only to the origin they were pasted for, hop by hop.
class TestRequestHeaders : public vorltest::TwoOriginsTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyRequestCarriesThem();
    void credentialsStayWithTheirOrigin();
    void redirectElsewhereDropsCredentials();

private:
    // Blocks until the coroutine has finished, so the recorded requests can be read straight
    // afterwards.
    TransferResult download(HttpClient &client, const QString &url) {
        return QCoro::waitFor(
            downloadToFile(client, {QUrl(url)}, m_dir->filePath("temp/s.ts"), RunStop()));
    }
};

void TestRequestHeaders::init() {
    // If this fails, Qt Test skips the test function, which would otherwise use servers that are
    // not there.
    QVERIFY(startOrigins());
}

void TestRequestHeaders::cleanup() {
    endOrigins();
}

void TestRequestHeaders::everyRequestCarriesThem() {
    m_origin->route("/list.m3u8", Reply::ok("#EXTM3U\n"));
    m_origin->route("/s1.ts", Reply::ok("segment"));
    HttpClient client;
    client.setRequestHeaders(browserHeaders(m_origin->url("/list.m3u8")));

    // The playlist goes through fetchText and the segment through downloadToFile, so both ways of
    // sending a request are covered.
    QCOMPARE(
        QCoro::waitFor(client.fetchText(prepareUrl(m_origin->url("/list.m3u8")), RunStop())).status,
        200);
    QVERIFY(download(client, m_origin->url("/s1.ts")).ok());

    const QList<RecordedRequest> requests = m_origin->requests();
    // Also rules out a repeated request, and makes the last one the segment that is checked after
    // the loop.
    QCOMPARE(requests.size(), 2);
    for (const RecordedRequest &request : requests) {
        QCOMPARE(request.header("referer"), QByteArray("https://player.example/watch"));
        // The pasted one, in place of the playlist's own and on segments too.
        QCOMPARE(request.header("user-agent"), QByteArray("Browser/1.0"));
        QCOMPARE(request.header("sec-fetch-mode"), QByteArray("cors"));
        QCOMPARE(request.header("cookie"), QByteArray("session=s3cr3t"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer t0ken"));
    }
    // What the transfer manages stays its own.
    QCOMPARE(requests.last().header("accept-encoding"), QByteArray("identity"));
}

void TestRequestHeaders::credentialsStayWithTheirOrigin() {
    m_other->route("/s1.ts", Reply::ok("segment"));
    HttpClient client;
    client.setRequestHeaders(browserHeaders(m_origin->url("/list.m3u8")));

    QVERIFY(download(client, m_other->url("/s1.ts")).ok());
    const RecordedRequest request = m_other->requests().constFirst();
    QCOMPARE(request.header("referer"), QByteArray("https://player.example/watch"));
    QVERIFY(!carriesCredentials(request));
}

// There and back: the hop to another origin goes without them, the hop home with them again.
void TestRequestHeaders::redirectElsewhereDropsCredentials() {
    // The last hop needs a path of its own: sent back to /s1.ts, the client would go round in a
    // circle.
    m_origin->route("/s1.ts", Reply::redirect(m_other->url("/s1.ts").toUtf8()));
    m_other->route("/s1.ts", Reply::redirect(m_origin->url("/final.ts").toUtf8()));
    m_origin->route("/final.ts", Reply::ok("segment"));
    HttpClient client;
    client.setRequestHeaders(browserHeaders(m_origin->url("/list.m3u8")));

    QVERIFY(download(client, m_origin->url("/s1.ts")).ok());
    QVERIFY(carriesCredentials(m_origin->requestsTo("/s1.ts").constFirst()));
    const RecordedRequest elsewhere = m_other->requestsTo("/s1.ts").constFirst();
    QVERIFY(!carriesCredentials(elsewhere));
    QCOMPARE(elsewhere.header("referer"), QByteArray("https://player.example/watch"));
    // Credentials are decided anew at each hop; dropping them for good at the first foreign origin
    // would fail here.
    QVERIFY(carriesCredentials(m_origin->requestsTo("/final.ts").constFirst()));
}

// Provides an application object without a GUI, whose event loop the network code and the waiting
// coroutines need.
QTEST_GUILESS_MAIN(TestRequestHeaders)
#include "tst_request_headers.moc"

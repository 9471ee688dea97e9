#include "aes_cbc.h"
#include "log_lines/log_lines.h"
#include "page/my_home_page_state.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QTest>

using vorltest::aesCbcEncrypt;
using vorltest::readFile;
using vorltest::RecordedRequest;
using vorltest::Reply;
using vorltest::TestServer;

namespace {

const QByteArray kReferer = "https://player.example/watch?v=1";
const QByteArray kCookie = "session=c00k1e-v4lue";
const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

QByteArray media(const QByteArray &name, int size = 3000) {
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += '<' + name + '>';
    return bytes.left(size);
}

// "Copy as cURL" as Chrome writes it on Linux: one option a line.
QString chromeCopy(const QString &url) {
    return QStringLiteral("curl '%1' \\\n"
                          "  -H 'accept: */*' \\\n"
                          "  -H 'accept-language: en-US,en;q=0.9' \\\n"
                          "  -b '%2' \\\n"
                          "  -H 'origin: https://player.example' \\\n"
                          "  -H 'referer: %3' \\\n"
                          "  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0' \\\n"
                          "  --compressed")
        .arg(url, QString::fromLatin1(kCookie), QString::fromLatin1(kReferer));
}

bool fromTheBrowser(const RecordedRequest &request) {
    return request.header("referer") == kReferer && request.header("cookie") == kCookie;
}

} // namespace

// Streams that a server serves only to the browser that plays them: the request copied from the
// browser, pasted in place of the URL.
class TestPastedRun : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyRequestLooksLikeTheBrowsers();
    void cookiesStayWithTheirOrigin();
    void refusedCopiesRequestNothing_data();
    void refusedCopiesRequestNothing();
    void bareUrlRefusedSaysWhatToTry_data();
    void bareUrlRefusedSaysWhatToTry();

private:
    void run(const QString &text) {
        m_state->urlField.text = text;
        QCoro::waitFor(m_state->onDownload());
    }
    // No value of the pasted headers in a line, a file name or a folder name.
    void verifyNoValueShown() const;
    // Serves /show/list.m3u8 only to requests that carry the browser's Referer and Cookie: an
    // initialisation section, an AES-128 key and two segments.
    void serveGuardedStream();
};

void TestPastedRun::init() {
    QVERIFY(startRun());
}

void TestPastedRun::cleanup() {
    endRun();
}

void TestPastedRun::verifyNoValueShown() const {
    for (const QString &line : m_state->logLines) {
        for (const QByteArray &secret : {QByteArray("c00k1e"), QByteArray("player.example")})
            QVERIFY2(!line.contains(QString::fromLatin1(secret)), qPrintable(line));
    }
    QDirIterator entries(".", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QVERIFY2(!path.contains("c00k1e") && !path.contains("player"), qPrintable(path));
    }
}

void TestPastedRun::serveGuardedStream() {
    m_server->requireHeader("Referer", kReferer);
    m_server->requireHeader("Cookie", kCookie);
    const QByteArray iv(16, '\0');
    m_server->route("/show/key", Reply::ok(kKey));
    m_server->route("/show/init.mp4", Reply::ok(media("init", 600)));
    m_server->route("/show/s1.m4s", Reply::ok(aesCbcEncrypt(media("s1"), kKey, iv)));
    m_server->route("/show/s2.m4s", Reply::ok(aesCbcEncrypt(media("s2"), kKey, iv)));
    m_server->route("/show/list.m3u8",
                    Reply::ok(vorltest::vodPlaylist("#EXT-X-MAP:URI=\"init.mp4\"\n"
                                                    "#EXT-X-KEY:METHOD=AES-128,URI=\"key\",IV=0x"
                                                    "00000000000000000000000000000000\n"
                                                    "s1.m4s\ns2.m4s\n")));
}

void TestPastedRun::everyRequestLooksLikeTheBrowsers() {
    serveGuardedStream();

    run(chromeCopy(m_server->url("/show/list.m3u8")));

    QCOMPARE(readFile("temp/list.mp3"), media("init", 600) + media("s1") + media("s2"));
    QCOMPARE(m_state->logLines.at(1),
             QStringLiteral("Request headers from the pasted request: Accept, Accept-Language, "
                            "Cookie, Origin, Referer, User-Agent"));
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 5);
    for (const RecordedRequest &request : requests) {
        QVERIFY2(fromTheBrowser(request), request.target.constData());
        QVERIFY(request.header("user-agent").startsWith("Mozilla/5.0 (X11; Linux x86_64)"));
    }
    verifyNoValueShown();
}

// Segments on another origin get what the browser would send there: the Referer, not the
// Cookie; a redirect to another origin goes without it as well.
void TestPastedRun::cookiesStayWithTheirOrigin() {
    TestServer cdn;
    QVERIFY(cdn.listen());
    cdn.route("/s1.ts", Reply::ok(media("s1")));
    cdn.route("/s2.ts", Reply::ok(media("s2")));
    m_server->route("/moved/s2.ts", Reply::redirect(cdn.url("/s2.ts").toUtf8()));
    m_server->route("/list.m3u8", Reply::ok(vorltest::vodPlaylist(
                                      cdn.url("/s1.ts").toUtf8() + "\n" +
                                      m_server->url("/moved/s2.ts").toUtf8() + "\n")));

    run(chromeCopy(m_server->url("/list.m3u8")));

    QCOMPARE(readFile("temp/list.mp3"), media("s1") + media("s2"));
    QVERIFY(fromTheBrowser(m_server->requestsTo("/list.m3u8").constFirst()));
    QVERIFY(fromTheBrowser(m_server->requestsTo("/moved/s2.ts").constFirst()));
    QCOMPARE(cdn.requests().size(), 2);
    for (const RecordedRequest &request : cdn.requests()) {
        QCOMPARE(request.header("referer"), kReferer);
        QVERIFY2(!request.hasHeader("cookie"), request.target.constData());
    }
    verifyNoValueShown();
}

void TestPastedRun::refusedCopiesRequestNothing_data() {
    QTest::addColumn<QString>("copy"); // %1 stands for the playlist's URL
    QTest::addColumn<QString>("option"); // what the refusal names
    QTest::newRow("a body") << "curl '%1' -H 'cookie: c00k1e' --data-raw 'a=1'"
                            << "--data-raw";
    QTest::newRow("certificates unchecked") << "curl '%1' -b 'session=c00k1e' -k"
                                            << "-k";
    QTest::newRow("a fetch that posts")
        << "fetch(\"%1\", {\"headers\": {\"cookie\": \"c00k1e\"}, \"method\": \"POST\"});"
        << "its method";
    // The option's name is the paste's own text: it cannot draw the line the other way round.
    QTest::newRow("an unknown option with a direction control")
        << QStringLiteral("curl '%1' --fo\u202Eo") << "--fo is an option";
}

// One line naming what stops it; nothing is requested or written.
void TestPastedRun::refusedCopiesRequestNothing() {
    QFETCH(QString, copy);
    QFETCH(QString, option);
    serveGuardedStream();

    run(copy.arg(m_server->url("/show/list.m3u8")));

    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!QDir("temp").exists());
    QCOMPARE(m_state->logLines.size(), 2);
    QVERIFY2(m_state->logLines.last().contains(option), qPrintable(m_state->logLines.last()));
    QVERIFY(!m_state->logLines.last().contains(QChar(0x202E)));
    QVERIFY(!m_state->showProgress);
    verifyNoValueShown();
}

void TestPastedRun::bareUrlRefusedSaysWhatToTry_data() {
    QTest::addColumn<bool>("pasted");
    QTest::newRow("bare URL") << false;
    QTest::newRow("pasted request") << true;
}

// A 403 of a bare URL adds what to try; the same refusal of a pasted request does not.
void TestPastedRun::bareUrlRefusedSaysWhatToTry() {
    QFETCH(bool, pasted);
    m_server->requireHeader("Referer", "https://another.example/");
    const QString url = m_server->url("/show/list.m3u8");

    run(pasted ? chromeCopy(url) : url);

    const QString failed = QStringLiteral("download failed, errCode: 403, errMsg: Forbidden");
    QCOMPARE(m_state->logLines.last(), pasted ? failed : LogLines::browserRequestHint());
    QVERIFY(m_state->logLines.contains(failed));
}

QTEST_GUILESS_MAIN(TestPastedRun)
#include "tst_pasted_run.moc"

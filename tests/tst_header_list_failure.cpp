#include "http/download_to_file.h"
#include "http/http_client.h"
#include "http/run_stop.h"
#include "test_server.h"
#include "two_origins.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>

using vorltest::Reply;
using vorltest::TestServer;

namespace {

// The header whose append is made to fail: its line's beginning, and how many such appends go
// through first. Empty: every append goes through.
QByteArray g_failingHeader;
int g_appendsBeforeFailure = 0;

} // namespace

// The client's calls of curl_slist_append() come here: it is linked into this program, ahead of
// libcurl. An allocation failure cannot be brought about otherwise.
extern "C" curl_slist *curl_slist_append(curl_slist *list, const char *data) {
    using Append = curl_slist *(*)(curl_slist *, const char *);
    static const auto libcurls = reinterpret_cast<Append>(dlsym(RTLD_NEXT, "curl_slist_append"));
    if (!g_failingHeader.isEmpty() &&
        std::strncmp(data, g_failingHeader.constData(), size_t(g_failingHeader.size())) == 0 &&
        g_appendsBeforeFailure-- == 0)
        return nullptr;
    return libcurls(list, data);
}

// A header of the run's that cannot be added to a request fails the request, before anything of
// it is sent: a request without its cookie or its referer is never made.
class TestHeaderListFailure : public vorltest::TwoOriginsTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestIsNotSentWithoutAHeader_data();
    void requestIsNotSentWithoutAHeader();
};

void TestHeaderListFailure::init() {
    g_failingHeader.clear();
    QVERIFY(startOrigins());
}

void TestHeaderListFailure::cleanup() {
    g_failingHeader.clear();
    endOrigins();
}

void TestHeaderListFailure::requestIsNotSentWithoutAHeader_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("before");
    // The requests each server answers before the one that cannot be made.
    QTest::addColumn<int>("toOrigin");
    QTest::addColumn<int>("toOther");
    // s1.ts on the origin leads elsewhere, and from there back home to final.ts.
    QTest::newRow("the first header of the first hop") << QByteArray("Referer:") << 0 << 0 << 0;
    QTest::newRow("a credential of the first hop") << QByteArray("Cookie:") << 0 << 0 << 0;
    QTest::newRow("the hop to another origin") << QByteArray("Referer:") << 1 << 1 << 0;
    QTest::newRow("a credential of the hop home") << QByteArray("Cookie:") << 1 << 1 << 1;
}

void TestHeaderListFailure::requestIsNotSentWithoutAHeader() {
    QFETCH(QByteArray, header);
    QFETCH(int, before);
    QFETCH(int, toOrigin);
    QFETCH(int, toOther);
    m_origin->route("/s1.ts", Reply::redirect(m_other->url("/s1.ts").toUtf8()));
    m_other->route("/s1.ts", Reply::redirect(m_origin->url("/final.ts").toUtf8()));
    m_origin->route("/final.ts", Reply::ok("segment"));
    RequestHeaders headers;
    headers.everywhere = {{"Referer", "https://player.example/watch"}};
    headers.credentials = {{"Cookie", "session=s3cr3t"}};
    headers.credentialOrigin = QUrl(m_origin->url("/list.m3u8"));
    HttpClient client;
    client.setRequestHeaders(headers);
    g_failingHeader = header;
    g_appendsBeforeFailure = before;

    const TransferResult result = QCoro::waitFor(downloadToFile(
        client, {QUrl(m_origin->url("/s1.ts"))}, m_dir->filePath("temp/s.ts"), RunStop()));

    QVERIFY(result.failure);
    QCOMPARE(result.failure->kind, TransferFailure::Kind::Network);
    QCOMPARE(result.failure->detail, "The request's headers could not be put together (out of "
                                     "memory); nothing was sent");
    QCOMPARE(m_origin->requests().size(), toOrigin);
    QCOMPARE(m_other->requests().size(), toOther);
    QVERIFY(!QFile::exists(m_dir->filePath("temp/s.ts")));
}

QTEST_GUILESS_MAIN(TestHeaderListFailure)
#include "tst_header_list_failure.moc"

/*
 * Downloads from a loopback server by URLs that carry a user name and password, then searches the
 * log lines and the paths below the current folder for either word. Test texts hold the word PORT,
 * which withPort() replaces once the server has its port. A test routes its playlists, calls run()
 * and checks the lines it expects; verifyNothingShown() comes last. Segments need no route,
 * because init() installs a fallback that answers for them.
 */
#include "log_lines/log_lines.h"
#include "run_test_base.h"
#include "test_files.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using vorltest::RecordedRequest;
using vorltest::Reply;
using vorltest::vodPlaylist;

namespace {

const QString kUser = QStringLiteral("Us3rName");
const QString kPassword = QStringLiteral("S3cretPw");

} // namespace

// A user name and password in a URL, typed, listed or from a redirect, never reach a log line, a
// file or a folder name; nor does a query or a fragment name the output.
class TestCredentials : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void userInfoStaysHidden_data();
    void userInfoStaysHidden();
    void redirectToUserInfo();

private:
    // Takes its text by value because replace() changes it in place; each PORT in it is replaced.
    QString withPort(QString text) const {
        return text.replace("PORT", QString::number(m_server->port()));
    }
    void run(const QString &url);
    void verifyNothingShown() const;
};

void TestCredentials::init() {
    QVERIFY(startRun());
    // Segments answer with their own request target; "fail" ones with 404.
    m_server->fallback([](const RecordedRequest &request) {
        return request.target.contains("fail") ? Reply::withStatus(404, "Not Found")
                                               : Reply::ok('<' + request.target + '>');
    });
}

void TestCredentials::cleanup() {
    endRun();
}

void TestCredentials::run(const QString &url) {
    // The URL goes in through the field a user types in, so the run also covers what is logged
    // about the typed text.
    m_state->urlField.text = url;
    QCoro::waitFor(m_state->onDownload());
}

// A failed check returns from this function alone, not from the test that called it, so both tests
// call it as their last step.
void TestCredentials::verifyNothingShown() const {
    for (const QString &line : m_state->logLines)
        QVERIFY2(!line.contains(kUser) && !line.contains(kPassword), qPrintable(line));
    // Hidden entries and subfolders are included, because a segment's URL can turn into folder
    // names.
    QDirIterator it(QDir::currentPath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QVERIFY2(!path.contains(kUser) && !path.contains(kPassword), qPrintable(path));
    }
}

void TestCredentials::userInfoStaysHidden_data() {
    QTest::addColumn<QString>("typed"); // after "http://", PORT standing for the server's port
    QTest::addColumn<QByteArray>("playlist");
    QTest::addColumn<QString>("nameLine");
    QTest::addColumn<QString>("lastLine"); // its beginning
    QTest::addColumn<QString>("written");

    const QByteArray auth = (kUser + u':' + kPassword + u'@').toUtf8();
    QTest::newRow("typed URL without a path")
        << QString(auth + "127.0.0.1:PORT") << vodPlaylist("s1.ts\n") << "get file 127.0.0.1:PORT."
        << "out file: "
        << "temp/127.mp3";
    // One segment succeeds and one fails. The first shows the folders made from an absolute URL,
    // with "_" where the colons stood; the second shows the URL as the failure line prints it,
    // without the user name and password.
    QTest::newRow("segment lines")
        << QString(auth + "127.0.0.1:PORT/list.m3u8")
        << vodPlaylist("http://" + auth + "127.0.0.1:PORT/ok.ts\nhttp://" + auth +
                       "127.0.0.1:PORT/fail.ts\n")
        << "get file list.m3u8."
        << "Segment 2/2 (http://127.0.0.1:PORT/fail.ts) failed: HTTP 404 Not Found"
        << "temp/http_/127.0.0.1_PORT/ok.ts";
    // The one variant is the master's own URL, so nothing is saved; the empty last column skips
    // the file check.
    QTest::newRow("master playlist that leads back to itself")
        << QString(auth + "127.0.0.1:PORT/master.m3u8")
        << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://" + auth + "127.0.0.1:PORT/master.m3u8\n"
        << "get file master.m3u8."
        << LogLines::variantLeadsBack("http://127.0.0.1:PORT/master.m3u8") << "";
    // The fragment has a slash and a playlist name of its own. The name has to come from the path,
    // frag.m3u8, and not from evil.m3u8 behind the last slash.
    QTest::newRow("fragment holding a /") << "127.0.0.1:PORT/live/frag.m3u8#part/evil.m3u8"
                                          << vodPlaylist("s1.ts\n") << "get file frag.m3u8."
                                          << "out file: "
                                          << "temp/frag.mp3";
}

void TestCredentials::userInfoStaysHidden() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, playlist);
    QFETCH(QString, nameLine);
    QFETCH(QString, lastLine);
    QFETCH(QString, written);
    const QString url = withPort("http://" + typed);
    const QByteArray path = QUrl(url).path().toUtf8();
    // A URL without a path is requested as "/", so the route has to be given that name. QUrl's
    // path leaves the fragment out, as does the request.
    m_server->route(path.isEmpty() ? "/" : path,
                    Reply::ok(withPort(QString::fromUtf8(playlist)).toUtf8()));

    run(url);

    // value() gives an empty string when the log has fewer than two lines, so a short log fails
    // the comparison instead of stopping the program.
    QCOMPARE(m_state->logLines.value(1), withPort(nameLine));
    QVERIFY2(m_state->logLines.last().startsWith(withPort(lastLine)),
             qPrintable(m_state->logLines.last()));
    if (!written.isEmpty())
        QVERIFY2(QFile::exists(withPort(written)), qPrintable(withPort(written)));
    verifyNothingShown();
}

// Here the typed URL is plain and the user name and password arrive with the redirect, so hiding
// them in the typed text alone would not be enough. The segments are then resolved against the
// redirected URL.
void TestCredentials::redirectToUserInfo() {
    m_server->route(
        "/jump.m3u8",
        Reply::redirect(
            withPort("http://" + kUser + u':' + kPassword + "@127.0.0.1:PORT/list.m3u8").toUtf8()));
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("s1.ts\n/fail.ts\n")));

    run(m_server->url("/jump.m3u8"));

    // The line shows the segment as the playlist lists it, "/fail.ts", not as the full URL it
    // resolves to.
    QCOMPARE(m_state->logLines.last(),
             QStringLiteral("Segment 2/2 (/fail.ts) failed: HTTP 404 Not Found"));
    QVERIFY(QFile::exists("temp/s1.ts"));
    verifyNothingShown();
}

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"

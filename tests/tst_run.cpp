/*
 * Drives whole runs of the page's state without a window, against a local test server, and checks
 * the files, the log, the progress and the outcome they leave. A test sets up routes, then calls
 * run(), which types the URL, waits for the download to end and waits until its last state has
 * been drawn. init() starts from fresh state and records a snapshot at each redraw, so tests can
 * also check what was shown on the way. Tests that need to act while a run is under way call
 * onDownload() themselves. Paths are relative to the current folder, with output and segments
 * under temp/.
 */
#include "closed_port.h"
#include "http/http_client.h"
#include "log_lines/log_lines.h"
#include "page/my_home_page.h"
#include "page/my_home_page_state.h"
#include "run/run_outcome.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <new>

using vorltest::readFile;
using vorltest::Reply;
using vorltest::TestServer;
using vorltest::vodPlaylist;

namespace {

// What the page would have shown at one redraw. The values are copied, because the state goes on
// changing afterwards.
struct Drawn {
    QStringList log;
    bool showProgress;
    double progress;
};

// Length and letter both depend on n, so a lost, swapped or shortened segment shows in the merged
// bytes: 1 gives 1001 times 'b', 10 gives 1010 times 'k'.
QByteArray segmentBytes(int n) {
    return QByteArray(1000 + n, char('a' + n % 26));
}

// Bytes of another protocol after a 101 that was never asked for.
Reply switchingProtocols() {
    Reply reply = Reply::withStatus(101, "Switching Protocols", "not a segment");
    reply.transfer = Reply::Transfer::Raw;
    return reply;
}

// The log shows the full path, so the current folder is put in front. The separator before the
// size is a fullwidth comma, U+FF0C, and has to match exactly.
QString outLine(const QString &relativePath, const QString &size) {
    return QStringLiteral("out file: File: '") + QDir::toNativeSeparators(QDir::currentPath()) +
           QDir::separator() + relativePath + QStringLiteral("'\uFF0C size: ") + size;
}

// A client whose every transfer fails to allocate, as any step of a run may when memory runs out.
class ExhaustedClient final : public HttpClient {
public:
    // The co_await makes this a coroutine, so the exception is kept in the task and thrown again
    // at whoever awaits it, not at the call.
    QCoro::Task<TransferResult> transfer(const TransferRequest &, BodyTarget &,
                                         const RunStop &) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // thrown from a resumed frame
        throw std::bad_alloc();
    }
};

} // namespace

// The whole run driven headless, as the window drives it, against a loopback server.
class TestRun : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and each data row, so no row
    // sees the state of the one before.
    void init();
    void cleanup();

    void downloadsAndMergesInPlaylistOrder();
    void failedPlaylistFetch();
    void failedSegmentStopsTheRun_data();
    void failedSegmentStopsTheRun();
    void staleSegmentFileIsNeverMerged();
    void passingFaultsAreRetried();
    void queriesStayOutOfTheLog_data();
    void queriesStayOutOfTheLog();
    void typedQueryStaysOutOfTheLog();
    void fileSystemFailureEndsTheRun();
    void earlierOutputSurvivesUntilReplaced();
    void emptyPlaylistWritesNothing();
    void entriesResolveAgainstTheFinalUrl();
    void blanksAroundAnEntry_data();
    void blanksAroundAnEntry();
    void collidingEntriesKeepTheirOwnBytes();
    void foldersTheRunMadeAreRemoved();
    void folderLeftWhereASegmentGoes();
    void secondStartIsRefused();
    void nameComesFromTheFetchedText();
    void outcomeNamesTheFailure_data();
    void outcomeNamesTheFailure();
    void refusalsOfPlaylistAndSegmentAlike_data();
    void refusalsOfPlaylistAndSegmentAlike();
    void allocationFailureEndsTheRun();

private:
    void run(const QString &url);

    // The snapshots of the current test in the order they were drawn. One object serves all tests,
    // so init() empties the list.
    QList<Drawn> m_drawn;
};

void TestRun::init() {
    QVERIFY(startRun());
    // No frame to wait for: each step is drawn, so the tests see every share the run showed.
    m_state->setFrameInterval(std::chrono::nanoseconds(0));
    // Cleared before the connection is made, so the first entry is the first redraw of this test's
    // own run.
    m_drawn.clear();
    connect(m_state.get(), &MyHomePageState::redraw, this, [this] {
        m_drawn.append({m_state->logLines, m_state->showProgress, m_state->progress});
    });
}

void TestRun::cleanup() {
    endRun();
}

// Returning from onDownload() is not enough, since the last redraw may still be waiting in the
// event loop. The second wait ends when the newest snapshot holds the final log; the check for an
// empty list comes first because last() needs an entry.
void TestRun::run(const QString &url) {
    m_state->urlField.text = url;
    QCoro::waitFor(m_state->onDownload());
    QTRY_VERIFY(!m_drawn.isEmpty() && m_drawn.last().log == m_state->logLines);
}

void TestRun::downloadsAndMergesInPlaylistOrder() {
    QByteArray expected;
    QByteArray playlist = "#EXTM3U\r\n#EXT-X-TARGETDURATION:10\r\n";
    // This order is neither by number, 1 2 3 10, nor by name, 1 10 2 3, so a merge that sorted its
    // files would give other bytes. The lines end in CR LF; a CR left on a name would ask for a
    // route that does not exist.
    for (const int n : {1, 2, 10, 3}) {
        const QByteArray name = "seg" + QByteArray::number(n) + ".ts";
        m_server->route("/live/" + name, Reply::ok(segmentBytes(n), "video/mp2t"));
        playlist += "#EXTINF:10,\r\n" + name + "\r\n";
        expected += segmentBytes(n);
    }
    playlist += "#EXT-X-ENDLIST\r\n";
    m_server->route("/live/show.m3u8", Reply::ok(playlist, "application/vnd.apple.mpegurl"));
    // Decides the ending of the output. Tests that leave it alone get an .mp3.
    m_state->mp3Selected = false;

    // The query takes no part in the log line or in the output's name, which come out as show.m3u8
    // and show.mp4.
    run(m_server->url("/live/show.m3u8?v=2"));

    QCOMPARE(readFile("temp/show.mp4"), expected);
    // The four segment files are gone after the merge, and so is any file the output was built in.
    QCOMPARE(QDir("temp").entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"show.mp4"});
    // The size is that of all segments together: 1001 + 1002 + 1010 + 1003 = 4016 bytes, and 4016
    // / 1024 rounds to 3.92.
    const QStringList lines{"downloading...",         "get file show.m3u8.",
                            "analyse file...",        "download files...",
                            "download files done...", "Merge files...",
                            "Writing file...",        outLine("temp/show.mp4", "3.92 KB")};
    QCOMPARE(m_state->logLines, lines);
    QCOMPARE(m_state->doneCount, 4);
    QCOMPARE(m_state->progress, 1.0);
    QVERIFY(m_state->showProgress);

    // What the page showed along the way: the reset, then each segment's share as it came.
    QCOMPARE(m_drawn.first().log, QStringList{"downloading..."});
    QCOMPARE(m_drawn.first().progress, 0.0);
    QVERIFY(m_drawn.first().showProgress);
    QList<double> shown;
    for (const Drawn &drawn : m_drawn) {
        // A redraw for a new log line repeats the progress of the one before, so equal neighbours
        // are folded into one.
        if (shown.isEmpty() || shown.last() != drawn.progress)
            shown.append(drawn.progress);
    }
    // The bar climbs twice, over the downloads and then over the merge. The first climb is not
    // drawn at 1.0; the fourth step of the second one is what fills the bar.
    QCOMPARE(shown, (QList<double>{0.0, 0.25, 0.5, 0.75, 0.25, 0.5, 0.75, 1.0}));
    // One request for the playlist and one for each of the four segments, so nothing was fetched
    // twice.
    QCOMPARE(m_server->requests().size(), 5);
}

void TestRun::failedPlaylistFetch() {
    run(m_server->url("/missing.m3u8"));

    const QStringList lines{"downloading...", "download failed, errCode: 404, errMsg: Not Found"};
    QCOMPARE(m_state->logLines, lines);
    QVERIFY(!m_state->showProgress);
    QCOMPARE(m_state->progress, 0.0);
    QCOMPARE(m_state->doneCount, 0);
    // Just two redraws: the reset with the bar shown, then the failure line with the bar hidden.
    QCOMPARE(m_drawn.size(), 2);
    QVERIFY(m_drawn.first().showProgress);
    QVERIFY(!m_drawn.last().showProgress);
    // The folder must not be made before there is something to put in it.
    QVERIFY(!QDir("temp").exists());
}

void TestRun::failedSegmentStopsTheRun_data() {
    QTest::addColumn<Reply>("failing");
    QTest::addColumn<QString>("reason");
    // Counts requests, not retries: 4 is the first try and three more, 1 means that the failure is
    // final at once.
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("limitMs"); // of the run: a stall is waited out this long each time
    QTest::newRow("404: not retried")
        << Reply::withStatus(404, "Not Found") << "HTTP 404 Not Found" << 1 << 2000;
    QTest::newRow("403: not retried")
        << Reply::withStatus(403, "Forbidden") << "HTTP 403 Forbidden" << 1 << 2000;
    QTest::newRow("503: retried") << Reply::withStatus(503, "Service Unavailable")
                                  << "HTTP 503 Service Unavailable" << 4 << 2000;
    // The reply announces 50000 bytes and breaks off after 20000, which gives the 30000 in the
    // expected reason.
    Reply cut = Reply::ok(QByteArray(50000, 'x'));
    cut.transfer = Reply::Transfer::CloseMidBody;
    cut.cutAfter = 20000;
    QTest::newRow("body breaks off: retried")
        << cut << "transfer closed with 30000 bytes remaining to read" << 4 << 2000;
    // This row has a limit of its own, 1000 ms, because the reason names it as "1 s" and the
    // silence is waited out on all four tries.
    Reply stall;
    stall.transfer = Reply::Transfer::NeverAnswer;
    QTest::newRow("no answer: retried")
        << stall << "No data received for 1 s; the transfer was given up" << 4 << 1000;
    QTest::newRow("101 never asked for: not retried")
        << switchingProtocols() << "HTTP 101 Switching Protocols" << 1 << 2000;
    QTest::newRow("204: not retried")
        << Reply::withStatus(204, "No Content")
        << "HTTP 204 No Content: the answer carries no resource" << 1 << 2000;
}

void TestRun::failedSegmentStopsTheRun() {
    QFETCH(Reply, failing);
    QFETCH(QString, reason);
    QFETCH(int, tries);
    QFETCH(int, limitMs);
    m_state->setNetworkTimeLimit(std::chrono::milliseconds(limitMs));
    m_server->route("/s1.ts", Reply::ok(segmentBytes(1)));
    m_server->route("/s2.ts", failing);
    m_server->route("/s3.ts", Reply::ok(segmentBytes(3)));
    // The token on s2.ts must be sent but not logged, so the lines below name the segment without
    // it.
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("s1.ts\ns2.ts?token=secret\ns3.ts\n")));

    run(m_server->url("/list.m3u8"));

    // One line for each retry, then the failure line; after a 403, what to try.
    const bool refused = reason.startsWith(u"HTTP 403");
    // Four lines come before the segment's own, at 0 to 3. A 503 with 4 tries adds three retry
    // lines at 4 to 6 and the failure at 7, 8 in all; a 403 adds the failure at 4 and the hint at
    // 5.
    QCOMPARE(m_state->logLines.size(), 4 + tries + (refused ? 1 : 0));
    for (int retry = 1; retry < tries; ++retry) {
        // The shift gives the doubling wait, 1, 2 and 4 seconds for retries 1, 2 and 3.
        QCOMPARE(m_state->logLines.at(3 + retry),
                 QStringLiteral("Segment 2/3 (s2.ts): %1; trying again in %2 s (retry %3 of 3)")
                     .arg(reason)
                     .arg(1 << (retry - 1))
                     .arg(retry));
    }
    QCOMPARE(m_server->requestsTo("/s2.ts").size(), tries);
    QCOMPARE(m_state->logLines.at(3 + tries), "Segment 2/3 (s2.ts) failed: " + reason);
    if (refused)
        QCOMPARE(m_state->logLines.last(), LogLines::browserRequestHint());
    // Just s1.ts counts as done. A failed segment moves neither the count nor the bar, which stays
    // at one third.
    QCOMPARE(m_state->doneCount, 1);
    QCOMPARE(m_state->progress, 1.0 / 3);
    QVERIFY(m_state->showProgress);
    // Segments are fetched in turn, so the one after the failure is not asked for.
    QVERIFY(m_server->requestsTo("/s3.ts").isEmpty());
    // A failed run keeps the segments it has finished, unlike a run that merged.
    QCOMPARE(readFile("temp/s1.ts"), segmentBytes(1));
    QVERIFY(!QFile::exists("temp/s2.ts"));
    QVERIFY(!QFile::exists("temp/list.mp3"));
}

// A segment whose answer carries none fails before its save path is touched, so what an earlier
// run left there stays where it is and never reaches the output.
void TestRun::staleSegmentFileIsNeverMerged() {
    m_server->route("/s1.ts", Reply::ok(segmentBytes(1)));
    m_server->route("/s2.ts", switchingProtocols());
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("s1.ts\ns2.ts\n")));
    // The file stands exactly where s2.ts would be saved. A run that looked just at whether the
    // file exists would merge it.
    QVERIFY(QDir().mkpath("temp"));
    QVERIFY(vorltest::writeFile("temp/s2.ts", "left by an earlier run"));

    run(m_server->url("/list.m3u8"));

    QCOMPARE(m_state->logLines.last(),
             QStringLiteral("Segment 2/2 (s2.ts) failed: HTTP 101 Switching Protocols"));
    QVERIFY(!QFile::exists("temp/list.mp3"));
    QVERIFY(!QFile::exists("temp/list.mp3.part"));
    // Unchanged content shows that the path was neither emptied nor removed when the transfer
    // failed.
    QCOMPARE(readFile("temp/s2.ts"), QByteArray("left by an earlier run"));
}

void TestRun::passingFaultsAreRetried() {
    Reply busy = Reply::withStatus(503, "Service Unavailable");
    // The header must win over the policy's own first wait, so the first retry line below says 5
    // seconds and not 1.
    busy.headers.emplaceBack("Retry-After", "5");
    Reply cut = Reply::ok(segmentBytes(2));
    cut.transfer = Reply::Transfer::CloseMidBody;
    cut.cutAfter = 100;
    m_server->route("/s1.ts", Reply::ok(segmentBytes(1)));
    // The replies are used up in this order: a refusal, a body that stops after 100 of its 1002
    // bytes, then the whole segment.
    m_server->routeSequence("/s2.ts", {busy, cut, Reply::ok(segmentBytes(2))});
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("s1.ts\ns2.ts\n")));

    run(m_server->url("/list.m3u8"));

    // The whole second segment, without the 100 bytes of the broken transfer in front of it.
    QCOMPARE(readFile("temp/list.mp3"), segmentBytes(1) + segmentBytes(2));
    QCOMPARE(m_server->requestsTo("/s2.ts").size(), 3);
    const QStringList retries = m_state->logLines.filter("trying again");
    QCOMPARE(retries.size(), 2);
    QCOMPARE(retries[0], QStringLiteral("Segment 2/2 (s2.ts): HTTP 503 Service Unavailable; "
                                        "trying again in 5 s (retry 1 of 3)"));
    // This answer had no Retry-After, so the wait is the policy's own for a second retry, 2
    // seconds. The wait before it does not change that.
    QVERIFY2(retries[1].endsWith("; trying again in 2 s (retry 2 of 3)"), qPrintable(retries[1]));
    QCOMPARE(m_state->logLines.last(), outLine("temp/list.mp3", "1.96 KB"));
}

void TestRun::queriesStayOutOfTheLog_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("variant"); // the entry is a master playlist's variant
    QTest::addColumn<QString>("lastLine");
    // The reason quotes the address it refuses, query and all.
    QTest::newRow("refused address") << QByteArray("http:/s1.ts?token=secret") << false
                                     << "Segment 1/1 (http:/s1.ts) failed: No host in URL "
                                        "\"http:/s1.ts?\u2026\"";
    // The reason names where the server sent us, which carries a token of its own.
    QTest::newRow("redirect refused")
        << QByteArray("jump.ts?token=secret") << false
        << "Segment 1/1 (jump.ts) failed: Redirect to \"file:///etc/passwd\" refused: only http "
           "and https URLs can be fetched";
    // Qt's own reason for a URL it cannot parse repeats the URL, query and all.
    QTest::newRow("unparsable address")
        << QByteArray("http://h:99999/s.ts?token=secret") << false
        << "Segment 1/1 (http://h:99999/s.ts) failed: Invalid URL: Invalid port or port number out "
           "of range";
    // No server has answered here, as the address has no host to ask; the line shows 500 in such
    // cases.
    QTest::newRow("refused variant")
        << QByteArray("http:/v.m3u8?token=secret") << true
        << "The variant playlist could not be fetched, errCode: 500, errMsg: No host in URL "
           "\"http:/v.m3u8?\u2026\"";
    // A variant is refused by the rules of a segment.
    QTest::newRow("unparsable variant")
        << QByteArray("http://h:99999/v.m3u8?token=secret") << true
        << "The variant playlist could not be fetched, errCode: 500, errMsg: Invalid URL: Invalid "
           "port or port number out of range";
}

// A query can hold an access token, and log lines end up in bug reports.
void TestRun::queriesStayOutOfTheLog() {
    QFETCH(QByteArray, entry);
    QFETCH(bool, variant);
    QFETCH(QString, lastLine);
    m_server->route("/jump.ts", Reply::redirect("file:///etc/passwd?token=secret"));
    // A variant needs a master playlist around it, so the entry follows a stream line; otherwise
    // it stands as a segment.
    m_server->route("/list.m3u8",
                    Reply::ok(variant ? "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" + entry + '\n'
                                      : vodPlaylist(entry + '\n')));

    run(m_server->url("/list.m3u8"));

    QCOMPARE(m_state->logLines.last(), lastLine);
    // Goes through the whole log, since an earlier line could also give the token away.
    for (const QString &line : m_state->logLines)
        QVERIFY2(!line.contains("secret"), qPrintable(line));
}

void TestRun::typedQueryStaysOutOfTheLog() {
    // Ports end at 65535, so this URL cannot be parsed and nothing is sent. The name and password
    // before the host must be left out of the message as well as the query.
    run(QStringLiteral("http://bob:pw@h:99999/live.m3u8?token=secret"));

    QCOMPARE(m_state->logLines,
             QStringList({"downloading...",
                          "download failed, errCode: 500, errMsg: Invalid URL "
                          "\"http://h:99999/live.m3u8?…\": Invalid port or port number out of "
                          "range"}));
}

void TestRun::fileSystemFailureEndsTheRun() {
    m_server->route("/hd/s1.ts", Reply::ok(segmentBytes(1)));
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("hd/s1.ts\n")));
    // The segment needs a folder temp/hd, but a file has that name. The run must fail with its
    // reason and leave the file as it is, which the last check confirms.
    QVERIFY(vorltest::writeFile("temp/hd", "a file where a folder must go"));

    run(m_server->url("/list.m3u8"));

    QCOMPARE(m_state->logLines.last(),
             QStringLiteral("Segment 1/1 (hd/s1.ts) failed: Cannot create the folder temp/hd: "
                            "something other than a folder stands there"));
    QCOMPARE(readFile("temp/hd"), QByteArray("a file where a folder must go"));
}

void TestRun::earlierOutputSurvivesUntilReplaced() {
    QVERIFY(vorltest::writeFile("temp/list.mp3", "earlier output"));
    m_server->route("/s1.ts", Reply::ok(segmentBytes(1)));
    // The second entry has no route and fails with a 404, so this run ends before it can replace
    // the output.
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("s1.ts\nmissing.ts\n")));
    run(m_server->url("/list.m3u8"));
    QCOMPARE(readFile("temp/list.mp3"), QByteArray("earlier output"));

    // The new route takes the place of the old one for the same address, and the second run gets
    // through.
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("s1.ts\n")));
    run(m_server->url("/list.m3u8"));
    QCOMPARE(readFile("temp/list.mp3"), segmentBytes(1));
    // Sizes below 1024 are shown in bytes.
    QCOMPARE(m_state->logLines.last(), outLine("temp/list.mp3", "1001 Byte"));
}

void TestRun::emptyPlaylistWritesNothing() {
    m_server->route("/list.m3u8", Reply::ok("#EXTM3U\n#EXT-X-ENDLIST\n"));
    run(m_server->url("/list.m3u8"));
    // The log stops after the analysis: no download line appears, and temp/ is not made.
    QCOMPARE(m_state->logLines, (QStringList{"downloading...", "get file list.m3u8.",
                                             "analyse file...", LogLines::noSegments()}));
    QVERIFY(!QDir("temp").exists());
}

void TestRun::entriesResolveAgainstTheFinalUrl() {
    m_server->route("/old/list.m3u8", Reply::redirect("/new/dir/list.m3u8"));
    // The entries resolve against /new/dir/, where the redirect led, not /old/: a plain name stays
    // in the folder, "../" goes up to /new/, a leading slash starts from the root and a full URL
    // stands as it is. The first name contains "http" and is still relative.
    m_server->route("/new/dir/list.m3u8",
                    Reply::ok(vodPlaylist("seg_http_1.ts\n../up.ts\n/root.ts?x=1\n" +
                                          m_server->url("/full.ts").toUtf8() + "\n")));
    m_server->route("/new/dir/seg_http_1.ts", Reply::ok("1"));
    m_server->route("/new/up.ts", Reply::ok("2"));
    m_server->route("/root.ts?x=1", Reply::ok("3"));
    m_server->route("/full.ts", Reply::ok("4"));

    run(m_server->url("/old/list.m3u8"));

    // Each reply is a single digit, so the output shows that every address was the right one and
    // in what order they were merged.
    QCOMPARE(readFile("temp/list.mp3"), QByteArray("1234"));
}

void TestRun::blanksAroundAnEntry_data() {
    QTest::addColumn<QString>("line"); // %1 stands for the server's origin
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("savePath"); // %1 stands for the server's port

    QTest::newRow("leading") << "  s1.ts"
                             << "/live/s1.ts"
                             << "temp/s1.ts";
    QTest::newRow("trailing") << "s1.ts "
                              << "/live/s1.ts"
                              << "temp/s1.ts";
    QTest::newRow("both, with a query") << " s1.ts?v=2  "
                                        << "/live/s1.ts?v=2"
                                        << "temp/s1.ts";
    QTest::newRow("tabs") << "\t\ts1.ts \t"
                          << "/live/s1.ts"
                          << "temp/s1.ts";
    QTest::newRow("full URL, trailing") << "%1/other/s1.ts "
                                        << "/other/s1.ts"
                                        << "temp/http_/127.0.0.1_%1/other/s1.ts";
    QTest::newRow("full URL, leading") << " %1/other/s1.ts"
                                       << "/other/s1.ts"
                                       << "temp/http_/127.0.0.1_%1/other/s1.ts";
    // Not an entry at all: it never comes to stand for the playlist itself.
    QTest::newRow("blanks and tabs alone") << " \t "
                                           << ""
                                           << "";
}

// The address is the line without the blanks and tabs around it: that is what is requested, what
// the file is named after and what a failure line names.
void TestRun::blanksAroundAnEntry() {
    QFETCH(QString, line);
    QFETCH(QString, target);
    QFETCH(QString, savePath);
    // Rows with a full URL name the server's origin as %1, and their save path its port.
    const QString origin = m_server->url(QString());
    // Just lines with a marker go through arg(), which would print a warning for a text without
    // one.
    const QString entry = line.contains(u"%1") ? line.arg(origin) : line;
    m_server->route(target.toUtf8(), Reply::ok(segmentBytes(1)));
    // The second entry has no route and makes the run fail. That leaves the first segment's file
    // in place, where a finished merge would have removed it, so its save path can be checked. The
    // blanks around the second name test the failure line too.
    m_server->route("/live/list.m3u8",
                    Reply::ok(vodPlaylist(entry.toUtf8() + "\n\tmissing.ts \n")));

    run(m_server->url("/live/list.m3u8"));

    QStringList requested;
    for (const vorltest::RecordedRequest &request : m_server->requests())
        requested << QString::fromUtf8(request.target);
    QStringList expected{"/live/list.m3u8", target, "/live/missing.ts"};
    // The row made of blanks alone has an empty target, which stands for no request.
    expected.removeAll(QString());
    QCOMPARE(requested, expected);
    // All requests but the one for the playlist are segments. With an entry that gives 2 and
    // "Segment 2/2", for the row of blanks 1 and "Segment 1/1".
    const qsizetype count = expected.size() - 1;
    // arg() fills in both places marked %1 at once.
    QCOMPARE(m_state->logLines.last(),
             QStringLiteral("Segment %1/%1 (missing.ts) failed: HTTP 404 Not Found").arg(count));
    if (!savePath.isEmpty())
        QCOMPARE(readFile(savePath.contains(u"%1") ? savePath.arg(m_server->port()) : savePath),
                 segmentBytes(1));
}

void TestRun::collidingEntriesKeepTheirOwnBytes() {
    // Without their queries the first two entries have the same file name, and S1.ts is that same
    // name again where the file system ignores case.
    m_server->route("/s1.ts?v=1", Reply::ok("one"));
    m_server->route("/s1.ts?v=2", Reply::ok("two"));
    m_server->route("/S1.ts", Reply::ok("three"));
    // The first address is listed twice, so its bytes have to appear twice, in first and third
    // place.
    m_server->route("/list.m3u8",
                    Reply::ok(vodPlaylist("s1.ts?v=1\ns1.ts?v=2\ns1.ts?v=1\nS1.ts\n")));

    run(m_server->url("/list.m3u8"));

    QCOMPARE(readFile("temp/list.mp3"), QByteArray("onetwoonethree"));
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"list.mp3"});
}

void TestRun::foldersTheRunMadeAreRemoved() {
    // Left by the user or by an earlier run: none of them is the run's to remove.
    QVERIFY(QDir().mkpath("temp/keep"));
    // The run needs this folder too, for the segment with a full URL. It must remove the folders
    // it made inside and leave this one, empty as it was.
    QVERIFY(QDir().mkpath("temp/http_"));
    QVERIFY(vorltest::writeFile("temp/mine/note.txt", "the user's"));
    const QByteArray absolute = m_server->url("/v/1080p/s1.ts").toUtf8();
    m_server->route("/v/1080p/s1.ts", Reply::ok("1"));
    m_server->route("/hd/deep/s2.ts", Reply::ok("2"));
    m_server->route("/mine/s3.ts", Reply::ok("3"));
    // The three entries cover the cases: new folders within one that was there, folders that are
    // wholly new, and a file put into the user's own folder.
    m_server->route("/list.m3u8",
                    Reply::ok(vodPlaylist(absolute + "\nhd/deep/s2.ts\nmine/s3.ts\n")));

    run(m_server->url("/list.m3u8"));

    QCOMPARE(readFile("temp/list.mp3"), QByteArray("123"));
    // hd/ is gone because the run made it. keep/ stays although it is empty, so being empty is not
    // reason enough to remove a folder.
    QCOMPARE(QDir("temp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"http_", "keep", "list.mp3", "mine"}));
    QVERIFY(QDir("temp/http_").isEmpty());
    // The segment's file has been removed from the folder and the user's note has not.
    QCOMPARE(QDir("temp/mine").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"note.txt"});
}

// An earlier run left this folder where a segment's file goes now: the segment gets a free name.
void TestRun::folderLeftWhereASegmentGoes() {
    // The entry v/1080p has no file ending, so its save path is exactly this folder, and no file
    // can be written under that name.
    QVERIFY(QDir().mkpath("temp/v/1080p"));
    m_server->route("/v/1080p", Reply::ok("1"));
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("v/1080p\n")));

    run(m_server->url("/list.m3u8"));

    QVERIFY2(m_state->logLines.last().startsWith("out file: "),
             qPrintable(m_state->logLines.join('\n')));
    QCOMPARE(readFile("temp/list.mp3"), QByteArray("1"));
    QVERIFY(QDir("temp/v/1080p").exists());
}

void TestRun::secondStartIsRefused() {
    Reply slow = Reply::ok(vodPlaylist("s1.ts\n"));
    // The playlist arrives in small parts 20 ms apart, so the first run is still waiting for it
    // when the second start comes.
    slow.transfer = Reply::Transfer::Trickle;
    slow.trickleIntervalMs = 20;
    m_server->route("/list.m3u8", slow);
    m_server->route("/s1.ts", Reply::ok("a"));
    m_state->urlField.text = m_server->url("/list.m3u8");

    // The task starts at once and runs up to its first wait, so isRunning() is already true on the
    // next line. It must be kept, since the test waits for it further down.
    QCoro::Task<> first = m_state->onDownload();
    QVERIFY(m_state->isRunning());
    QCoro::waitFor(m_state->onDownload());
    // The refusal is added to the log of the first run and does not reset it.
    QCOMPARE(m_state->logLines, (QStringList{"downloading...", LogLines::alreadyRunning()}));
    QCoro::waitFor(first);
    QVERIFY(!m_state->isRunning());
    QCOMPARE(readFile("temp/list.mp3"), QByteArray("a"));
}

void TestRun::nameComesFromTheFetchedText() {
    m_server->route("/live/show.m3u8", Reply::ok(vodPlaylist("s1.ts\n")));
    m_server->route("/live/s1.ts", Reply::ok("a"));
    m_state->urlField.text = m_server->url("/live/show.m3u8");
    // The field is changed while the run waits for its playlist. The order matters: the text must
    // be read by the time onDownload() returns, and the name taken from it must hold to the end.
    QCoro::Task<> running = m_state->onDownload();
    m_state->urlField.text = QStringLiteral("http://elsewhere.invalid/other.m3u8");
    QCoro::waitFor(running);
    QCOMPARE(m_state->logLines.at(1), QStringLiteral("get file show.m3u8."));
    QCOMPARE(readFile("temp/show.mp3"), QByteArray("a"));
}

using Failure = RunOutcome::Failure;
using Kind = TransferFailure::Kind;
// Test columns store their values through Qt's meta types, so types that Qt does not know must be
// declared to it.
Q_DECLARE_METATYPE(std::optional<Kind>)
Q_DECLARE_METATYPE(RunOutcome::Failure)

void TestRun::outcomeNamesTheFailure_data() {
    QTest::addColumn<QString>("target"); // of the playlist; empty for a refused connection
    QTest::addColumn<Reply>("segment");  // s2.ts of three
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("line"); // that ended the run
    QTest::addColumn<std::optional<Kind>>("cause");
    const Reply good = Reply::ok("2");
    // The line is just a beginning, because the text that follows for a refused connection depends
    // on the platform. The test compares with startsWith() for this reason.
    QTest::newRow("playlist: connection refused")
        << "" << good << Failure::PlaylistFetch
        << "download failed, errCode: 500, errMsg: " << std::optional<Kind>(Kind::Network);
    QTest::newRow("playlist: 404, an answer")
        << "/missing.m3u8" << good << Failure::PlaylistFetch
        << "download failed, errCode: 404, errMsg: Not Found" << std::optional<Kind>(Kind::Status);
    QTest::newRow("segment: 404") << "/list.m3u8" << Reply::withStatus(404, "Not Found")
                                  << Failure::Download
                                  << "Segment 2/3 (s2.ts) failed: HTTP 404 Not Found"
                                  << std::optional<Kind>(Kind::Status);
    // The hint after a 403 is no part of the outcome.
    QTest::newRow("segment: 403, then the hint")
        << "/list.m3u8" << Reply::withStatus(403, "Forbidden") << Failure::Download
        << "Segment 2/3 (s2.ts) failed: HTTP 403 Forbidden" << std::optional<Kind>(Kind::Status);
    QTest::newRow("segment: 204")
        << "/list.m3u8" << Reply::withStatus(204, "No Content") << Failure::Download
        << "Segment 2/3 (s2.ts) failed: HTTP 204 No Content: the answer carries no resource"
        << std::optional<Kind>(Kind::Status);
    // No request failed here, so the outcome has no cause.
    QTest::newRow("no segments") << "/empty.m3u8" << good << Failure::NoSegments
                                 << LogLines::noSegments() << std::optional<Kind>();
}

// What a program driving the run decides on: the kind of failure, the line that said it, and
// the request's own failure behind it.
void TestRun::outcomeNamesTheFailure() {
    QFETCH(QString, target);
    QFETCH(Reply, segment);
    QFETCH(Failure, failure);
    QFETCH(QString, line);
    QFETCH(std::optional<Kind>, cause);
    m_server->route("/list.m3u8", Reply::ok(vodPlaylist("s1.ts\ns2.ts\ns3.ts\n")));
    m_server->route("/empty.m3u8", Reply::ok(vodPlaylist("")));
    m_server->route("/s1.ts", Reply::ok("1"));
    m_server->route("/s2.ts", segment);
    m_server->route("/s3.ts", Reply::ok("3"));
    // The handler below writes to this local by reference, so the run has to end before the test
    // returns. It stays empty if the signal does not come.
    std::optional<RunOutcome> outcome;
    connect(m_state.get(), &MyHomePageState::runEnded, this,
            [&outcome](const RunOutcome &ended) { outcome = ended; });

    run(target.isEmpty()
            ? QStringLiteral("http://127.0.0.1:%1/list.m3u8").arg(vorltest::closedPort())
            : m_server->url(target));

    QVERIFY(outcome);
    QCOMPARE(outcome->failure, failure);
    QVERIFY2(outcome->message.startsWith(line), qPrintable(outcome->message));
    // The outcome must carry the very line that was logged, so that a program and the log say the
    // same.
    QVERIFY(m_state->logLines.contains(outcome->message));
    // Compares the kinds as optionals, so that a missing cause is checked as well as a wrong one.
    QCOMPARE(outcome->cause ? std::optional<Kind>(outcome->cause->kind) : std::nullopt, cause);
    if (outcome->cause)
        QVERIFY(outcome->message.contains(outcome->cause->detail));
}

void TestRun::refusalsOfPlaylistAndSegmentAlike_data() {
    QTest::addColumn<bool>("playlist"); // the playlist refused, else its second segment
    QTest::addColumn<Reply>("refusal");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hint");
    // Gives the same three refusals to the playlist and to a segment. The row names are built from
    // both, so a failure shows which side it was on.
    for (const bool playlist : {true, false}) {
        const char *where = playlist ? "playlist" : "segment";
        QTest::addRow("%s: 401", where)
            << playlist << Reply::withStatus(401, "Unauthorized") << 401 << true;
        QTest::addRow("%s: 403", where)
            << playlist << Reply::withStatus(403, "Forbidden") << 403 << true;
        QTest::addRow("%s: 404", where)
            << playlist << Reply::withStatus(404, "Not Found") << 404 << false;
    }
    // The line shows 500, as for any body that cannot be read; the outcome keeps the 403.
    Reply unreadable = Reply::withStatus(403, "Forbidden", "{not json");
    unreadable.headers.append(
        std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    QTest::addRow("playlist: 403 whose JSON cannot be read") << true << unreadable << 403 << true;
}

// A refusal gives the same kind of outcome wherever it came from: its status, the request's
// failure behind it, and after a 401 or 403 of a bare URL, the hint on the line after.
void TestRun::refusalsOfPlaylistAndSegmentAlike() {
    QFETCH(bool, playlist);
    QFETCH(Reply, refusal);
    QFETCH(int, status);
    QFETCH(bool, hint);
    // When the playlist is the one refused, the segment routes below are not reached.
    m_server->route("/list.m3u8", playlist ? refusal : Reply::ok(vodPlaylist("s1.ts\ns2.ts\n")));
    m_server->route("/s1.ts", Reply::ok("1"));
    m_server->route("/s2.ts", refusal);
    std::optional<RunOutcome> outcome;
    connect(m_state.get(), &MyHomePageState::runEnded, this,
            [&outcome](const RunOutcome &ended) { outcome = ended; });

    run(m_server->url("/list.m3u8"));

    QVERIFY(outcome);
    QCOMPARE(outcome->failure, playlist ? Failure::PlaylistFetch : Failure::Download);
    // The status comes from the server's answer, not from the log line: in the row with unreadable
    // JSON the line says 500 and this says 403.
    QCOMPARE(outcome->status, status);
    QVERIFY(outcome->cause);
    QCOMPARE(outcome->cause->kind, Kind::Status);
    QVERIFY2(outcome->message.contains(outcome->cause->detail), qPrintable(outcome->message));
    const qsizetype line = m_state->logLines.indexOf(outcome->message);
    QVERIFY(line >= 0);
    // Nothing may follow the failure but the hint. A playlist refused with 403 logs its failure at
    // index 1 and the hint at 2, so the size is 3, which is 1 + 2; a segment's 404 stands at index
    // 4 and ends the log at 5.
    QCOMPARE(m_state->logLines.size(), line + (hint ? 2 : 1));
    if (hint)
        QCOMPARE(m_state->logLines.last(), LogLines::browserRequestHint());
}

// The run ends with its line, frees temp/ for the next one and tells the page it has ended, rather
// than leave the page waiting for ever on a run whose frames are gone.
void TestRun::allocationFailureEndsTheRun() {
    // Replaces the client before the run starts, so the request for the playlist is the one that
    // throws and the server needs no route.
    m_state->setClientMaker([] { return std::make_unique<ExhaustedClient>(); });
    // The spy has to exist before the run, or it would miss the signal.
    QSignalSpy ended(m_state.get(), &MyHomePageState::runEnded);

    run(m_server->url("/list.m3u8"));

    // Waits for the signal, and then wants exactly one: a page told twice would handle the same
    // end twice.
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<RunOutcome>().failure, RunOutcome::Failure::OutOfMemory);
    QVERIFY(!m_state->isRunning());
    QCOMPARE(m_state->logLines.last(), LogLines::outOfMemory());
    QVERIFY(!m_state->showProgress);
    // The lock file lies beside temp/. If it stayed behind, the next run could find the folder
    // still taken.
    QVERIFY(!QFile::exists("temp.lock"));
}

// Starts a core application without any window. The event loop it provides is what the coroutines,
// timers and network need to go on.
QTEST_GUILESS_MAIN(TestRun)
#include "tst_run.moc"


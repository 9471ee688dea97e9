/*
 * Carries out whole DownloadRun runs on scripted replies and compares the requests sent, the waits
 * taken, the lines and calls the page received, the outcome and the files left in temp/. For each
 * test init() enters an empty temporary folder and makes a new FakeNetwork, FakeRunClock and
 * RecordingRunPage; a test scripts replies by URL, calls run() and reads the records back.
 * Expected texts are put together by the helpers in the first namespace, so a change of wording is
 * made in one place. Segment bytes come from piece(), which makes the order of the segments
 * visible in the output.
 */
#include "aes_cbc.h"
#include "fake_http_client.h"
#include "fake_run_clock.h"
#include "recording_run_page.h"
#include "run/download_run.h"
#include "run/run_outcome.h"
#include "run/run_settings.h"
#include "test_files.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using vorltest::aesCbcEncrypt;
using vorltest::FakeHttpClient;
using vorltest::FakeNetwork;
using vorltest::FakeReply;
using vorltest::FakeRunClock;
using vorltest::readFile;
using vorltest::RecordingRunPage;
using vorltest::vodPlaylist;

// Lets the enum be a column type for addColumn and QFETCH. The macro has to stand at global scope,
// before the first use of the type in a column.
Q_DECLARE_METATYPE(RunOutcome::Failure)

namespace {

using Kind = TransferFailure::Kind;
using Failure = RunOutcome::Failure;

const QString kSite = QStringLiteral("https://media.test/show/");
// Wednesday: the Retry-After dates below are written against it.
const QDateTime kStart(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
// Both keys have the 16 bytes AES-128 needs and they differ in each byte, so a segment decrypted
// with the wrong one does not give the expected output.
const QByteArray kKey1 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kKey2 = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");

QString at(const QString &name) {
    return kSite + name;
}

// This and the next two helpers write a request the way FakeNetwork::requestLines() lists it: the
// kind of request, then the URL.
QString getPlaylist(const QString &url) {
    return QStringLiteral("playlist ") + url;
}
QString getMedia(const QString &url) {
    return QStringLiteral("media ") + url;
}
// The suffix marks a request whose body is changed on its way to the file, which here is the
// decryption.
QString getDecrypted(const QString &url) {
    return getMedia(url) + QStringLiteral(", transformed");
}

// 1 KiB that tells which piece it is, so a piece in the wrong place shows in the output.
QByteArray piece(const QString &name) {
    // Whole tags are added until 1024 bytes are reached, then the rest is cut. "<s1>" fits exactly
    // 256 times, while the 7 bytes of "<s2.ts>" end in a cut tag.
    QByteArray bytes;
    while (bytes.size() < 1024)
        bytes += '<' + name.toUtf8() + '>';
    return bytes.left(1024);
}

// A piece is exactly 1 KiB, so the count is the size in KB: 2 pieces give "2.00 KB". This holds
// below 1024 pieces, where the unit stays KB.
QString sizeOfPieces(qsizetype count) {
    return QStringLiteral("%1.00 KB").arg(count);
}

// The lines of a run up to the reading of its playlist. `name` is the file name in the typed URL,
// also when a redirect leads elsewhere.
QStringList opening(const QString &name = QStringLiteral("index.m3u8")) {
    return {QStringLiteral("downloading..."), QStringLiteral("get file %1.").arg(name),
            QStringLiteral("analyse file...")};
}

// Reads the current folder when called, so it gives the right path once init() has changed
// folders, not in a _data function.
QString absolute(const QString &relativePath) {
    return QDir::toNativeSeparators(QDir::currentPath()) + QDir::separator() + relativePath;
}

// The comma after the quote is the full-width U+FF0C, with no space before it; the comparison is
// exact, so an ordinary comma would not match.
QString outFileLine(const QString &output, const QString &sizeText) {
    return QStringLiteral("out file: File: '") + absolute(output) +
           QStringLiteral("'\uFF0C size: ") + sizeText;
}

// The lines from the last download on, for an output of `count` pieces.
QStringList mergeLines(const QString &output, qsizetype count) {
    // The last of these lines is also the outcome's message after a successful run.
    return {QStringLiteral("download files done..."), QStringLiteral("Merge files..."),
            QStringLiteral("Writing file..."), outFileLine(output, sizeOfPieces(count))};
}

// The page calls of a run that downloaded `downloaded` of `count` segments and merged `merged`.
QStringList progressCalls(qsizetype count, qsizetype downloaded, qsizetype merged = -1) {
    // Downloads are counted from 1 but merging from 0, so merged = 2 gives three calls, "merged
    // 0/2" to "merged 2/2". The default of -1 leaves the second loop without a turn: a run that
    // did not merge.
    QStringList calls{QStringLiteral("runStarted")};
    for (qsizetype i = 1; i <= downloaded; ++i)
        calls.append(QStringLiteral("downloaded %1/%2").arg(i).arg(count));
    for (qsizetype i = 0; i <= merged; ++i)
        calls.append(QStringLiteral("merged %1/%2").arg(i).arg(count));
    return calls;
}

// The four texts are put in by a single arg() call, which does not look for place markers inside
// them; a "%1" within a reason would stay as it is. "of 3" is the number of retries the default
// RunSettings allow.
QString retryLine(const QString &label, const QString &reason, int seconds, int retry) {
    return QStringLiteral("%1: %2; trying again in %3 s (retry %4 of 3)")
        .arg(label, reason, QString::number(seconds), QString::number(retry));
}

// Hidden files are listed as well, so that leftovers cannot escape a comparison. The list is
// sorted because QDirIterator promises no order.
QStringList filesUnder(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// Without an IV in the key tag, HLS takes the segment's media sequence number as a 16-byte
// big-endian number. Only the last byte is filled here, so sequence 1 is fifteen zero bytes and
// 01; numbers above 255 do not fit.
QByteArray sequenceIvOf(int sequence) {
    return QByteArray(15, '\0') + char(sequence);
}

} // namespace

// Whole runs against a scripted network and a clock that never waits: every request, every
// wait and every line of a run is known exactly, and no test sits out a retry.
class TestDownloadRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void passingFaultsAreRetried_data();
    void passingFaultsAreRetried();
    void retryAfterSetsTheWait_data();
    void retryAfterSetsTheWait();
    void eachRetryComesAfterItsWait();
    void keysAreFetchedOncePerUri_data();
    void keysAreFetchedOncePerUri();
    void unusableKeysEndTheRun_data();
    void unusableKeysEndTheRun();
    void masterLeadsToItsChoice_data();
    void masterLeadsToItsChoice();
    void mp4TakesTheAudioRenditionAlong_data();
    void mp4TakesTheAudioRenditionAlong();
    void masterThatLeadsNowhere_data();
    void masterThatLeadsNowhere();
    void collidingEntriesKeepTheirBytes_data();
    void collidingEntriesKeepTheirBytes();
    void keptFilesAreNotWrittenOver();
    void successReportsTheOutput_data();
    void successReportsTheOutput();
    void runsThatEndBeforeTheDownloads_data();
    void runsThatEndBeforeTheDownloads();
    void folderInUseWritesNothing();

private:
    // Runs the URL to its end with the scripted network, the fake clock and the recording page.
    RunOutcome run(const QString &url = at(QStringLiteral("index.m3u8")));
    void servePlaylist(const QString &url, const QByteArray &body);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_savedCurrent;
    // Holds the scripted replies and the list of requests. run() lends it to a new client, so it
    // has to stay alive for the whole run and is still there to be read afterwards.
    std::unique_ptr<FakeNetwork> m_network;
    // Starts at kStart and records the waits asked for, in milliseconds, without sitting them out.
    std::unique_ptr<FakeRunClock> m_clock;
    // Records the log lines and progress calls, and supplies the choices of a run, mp3 or mp4
    // among them.
    std::unique_ptr<RecordingRunPage> m_page;
};

// Runs before each data row as well, so the records of requests, waits and lines start empty for
// each of them.
void TestDownloadRun::init() {
    m_savedCurrent = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The run takes temp.lock and writes temp/ in the current folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_network = std::make_unique<FakeNetwork>();
    m_clock = std::make_unique<FakeRunClock>(kStart);
    m_page = std::make_unique<RecordingRunPage>();
}

// The folder is left before it is removed, since some platforms do not remove a process's current
// folder.
void TestDownloadRun::cleanup() {
    QDir::setCurrent(m_savedCurrent);
    m_dir.reset();
}

// The choices are read from m_page at this point, so a test sets m_page->mp3 before it calls this.
// waitFor() turns the event loop until the coroutine is done, which keeps the DownloadRun on the
// stack alive for the whole run.
RunOutcome TestDownloadRun::run(const QString &url) {
    RunSettings settings;
    settings.clock = m_clock.get();
    DownloadRun downloadRun(*m_page, settings, std::make_unique<FakeHttpClient>(*m_network));
    return QCoro::waitFor(downloadRun.run(m_page->choices(url)));
}

// Scripts a single answer, with the media type HLS playlists are served under.
void TestDownloadRun::servePlaylist(const QString &url, const QByteArray &body) {
    m_network->script(url, FakeReply::ok(body, "application/vnd.apple.mpegurl"));
}

// Waits are in milliseconds and double from retry to retry: 1000, 2000, 4000. A row has one wait
// fewer than attempts, because the first try goes out at once and nothing follows the last.
void TestDownloadRun::passingFaultsAreRetried_data() {
    QTest::addColumn<QList<FakeReply>>("replies"); // to the second segment, in turn
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QList<int>>("waits");
    QTest::addColumn<QStringList>("lines"); // between "download files..." and the merge
    QTest::addColumn<bool>("ok");

    const FakeReply good = FakeReply::ok(piece("s2"));
    const QString refused = QStringLiteral("Failed to connect to media.test port 443: Connection "
                                           "refused");
    const FakeReply down = FakeReply::fault(Kind::Network, refused);
    const FakeReply busy = FakeReply::error(503, QStringLiteral("Service Unavailable"));
    const QString cutOff = QStringLiteral("transfer closed with 524 bytes remaining to read");
    // 500 of the 1024 bytes arrive, which leaves the 524 that the message speaks of.
    const FakeReply cut = FakeReply::brokenBody(piece("s2").left(500), cutOff);
    const QString stall = QStringLiteral("No data received for 30 s; the transfer was given up");
    const FakeReply stalled = FakeReply::fault(Kind::TimeLimit, stall);
    const QString expired = QStringLiteral("SSL certificate problem: certificate has expired");
    const QString label = QStringLiteral("Segment 2/2 (s2.ts)");
    const QString http503 = QStringLiteral("HTTP 503 Service Unavailable");
    const QString failed = label + QStringLiteral(" failed: ");

    QTest::newRow("a network fault, then the segment")
        << QList<FakeReply>{down, good} << 2 << QList<int>{1000}
        << QStringList{retryLine(label, refused, 1, 1)} << true;
    // The second wait is twice the first, and both count as retries of the same segment.
    QTest::newRow("503 twice, then the segment")
        << QList<FakeReply>{busy, busy, good} << 3 << QList<int>{1000, 2000}
        << QStringList{retryLine(label, http503, 1, 1), retryLine(label, http503, 2, 2)} << true;
    // Different faults share one count of retries: the third fault waits 4 s although it is the
    // first 503.
    QTest::newRow("a broken body, a stall and a 503, then the segment")
        << QList<FakeReply>{cut, stalled, busy, good} << 4 << QList<int>{1000, 2000, 4000}
        << QStringList{retryLine(label, cutOff, 1, 1), retryLine(label, stall, 2, 2),
                       retryLine(label, http503, 4, 3)}
        << true;
    // One scripted reply serves all four attempts, since the network goes on giving the last reply
    // of a script. After the third retry the failure line takes the place of a fourth wait.
    QTest::newRow("503 after every retry")
        << QList<FakeReply>{busy} << 4 << QList<int>{1000, 2000, 4000}
        << QStringList{retryLine(label, http503, 1, 1), retryLine(label, http503, 2, 2),
                       retryLine(label, http503, 4, 3), failed + http503}
        << false;
    // A transfer that breaks off half way is retried as often as a refusal, and the partial bytes
    // must not stay in temp/.
    QTest::newRow("a broken body after every retry")
        << QList<FakeReply>{cut} << 4 << QList<int>{1000, 2000, 4000}
        << QStringList{retryLine(label, cutOff, 1, 1), retryLine(label, cutOff, 2, 2),
                       retryLine(label, cutOff, 4, 3), failed + cutOff}
        << false;
    // The good answer behind a lasting failure would show a retry that should not be.
    QTest::newRow("404 is not retried")
        << QList<FakeReply>{FakeReply::error(404, QStringLiteral("Not Found")), good} << 1
        << QList<int>{} << QStringList{failed + QStringLiteral("HTTP 404 Not Found")} << false;
    // A transport fault as in the first row, but of the kind Tls: the kind decides whether a retry
    // is made, not the lack of an HTTP status.
    QTest::newRow("a certificate problem is not retried")
        << QList<FakeReply>{FakeReply::fault(Kind::Tls, expired), good} << 1 << QList<int>{}
        << QStringList{failed + expired} << false;
}

void TestDownloadRun::passingFaultsAreRetried() {
    QFETCH(QList<FakeReply>, replies);
    QFETCH(int, attempts);
    QFETCH(QList<int>, waits);
    QFETCH(QStringList, lines);
    QFETCH(bool, ok);
    // The first segment is good in all rows, so a failure of the second shows what happens to a
    // segment finished before it.
    servePlaylist(at("index.m3u8"), vodPlaylist("s1.ts\ns2.ts\n"));
    m_network->script(at("s1.ts"), FakeReply::ok(piece("s1")));
    m_network->script(at("s2.ts"), replies);

    const RunOutcome outcome = run();

    // The first segment is expected once, however often the second is tried: a retry repeats the
    // failed request and not the run.
    QStringList requests{getPlaylist(at("index.m3u8")), getMedia(at("s1.ts"))};
    for (int i = 0; i < attempts; ++i)
        requests.append(getMedia(at("s2.ts")));
    QCOMPARE(m_network->requestLines(), requests);
    QCOMPARE(m_clock->waits(), waits);
    QStringList expectedLines = opening() << QStringLiteral("download files...") << lines;
    if (ok) {
        expectedLines += mergeLines("temp/index.mp4", 2);
        QCOMPARE(outcome.failure, Failure::None);
        // The pieces differ, so this also proves that they were joined in playlist order.
        QCOMPARE(readFile("temp/index.mp4"), piece("s1") + piece("s2"));
        // The segments and the resume record are gone once the output is complete.
        QCOMPARE(filesUnder("temp"), QStringList{"temp/index.mp4"});
        QCOMPARE(m_page->calls, progressCalls(2, 2, 2));
    } else {
        // Nothing of the failed segment stays, and no merge starts. The segment before it stays
        // whole, named in the resume record.
        QCOMPARE(outcome.failure, Failure::Download);
        QCOMPARE(outcome.outputPath, QString());
        QCOMPARE(filesUnder("temp"), (QStringList{"temp/index.mp4.resume", "temp/s1.ts"}));
        QCOMPARE(m_page->calls, progressCalls(2, 1));
    }
    QCOMPARE(m_page->lines, expectedLines);
    // The outcome carries the same text the page showed last, for a success as for a failure.
    QCOMPARE(outcome.message, expectedLines.last());
}

// kStart, the clock's time at the first request, is what the dates count from. Waits are in
// milliseconds.
void TestDownloadRun::retryAfterSetsTheWait_data() {
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("refusals"); // answers with Retry-After before the segment comes
    QTest::addColumn<QList<int>>("waits");

    // The server's 7 s replaces the 1 s that a first retry would otherwise wait.
    QTest::newRow("seconds") << QByteArray("7") << 1 << QList<int>{7000};
    // An hour is cut to the longest wait accepted, 60 s.
    QTest::newRow("seconds beyond a minute") << QByteArray("3600") << 1 << QList<int>{60000};
    // 12:00:30 is 30 s after the clock's start at 12:00:00.
    QTest::newRow("date") << QByteArray("Wed, 01 May 2024 12:00:30 GMT") << 1 << QList<int>{30000};
    // The limit of 60 s holds for dates as for seconds.
    QTest::newRow("date a day ahead")
        << QByteArray("Thu, 02 May 2024 12:00:00 GMT") << 1 << QList<int>{60000};
    // A date one minute before the start gives no wait rather than a negative one; the retry
    // itself still takes place.
    QTest::newRow("date gone by") << QByteArray("Wed, 01 May 2024 11:59:00 GMT") << 1
                                  << QList<int>{0};
    // Each wait is measured from the time of its own retry: the second finds the date reached.
    QTest::newRow("the same date twice")
        << QByteArray("Wed, 01 May 2024 12:00:30 GMT") << 2 << QList<int>{30000, 0};
    // A value that is neither a number nor a date is ignored, so the run's own doubling waits
    // apply.
    QTest::newRow("unreadable") << QByteArray("soon") << 2 << QList<int>{1000, 2000};
}

void TestDownloadRun::retryAfterSetsTheWait() {
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, refusals);
    QFETCH(QList<int>, waits);
    servePlaylist(at("index.m3u8"), vodPlaylist("s1.ts\n"));
    // A 429 is retried as a 503 is. The header is the same in all refusals of a row.
    const FakeReply busy =
        FakeReply::error(429, QStringLiteral("Too Many Requests"), {{"retry-after", retryAfter}});
    // Replies scripted one after another for a URL are given in turn: the refusals first, then the
    // segment.
    for (int i = 0; i < refusals; ++i)
        m_network->script(at("s1.ts"), busy);
    m_network->script(at("s1.ts"), FakeReply::ok(piece("s1")));

    const RunOutcome outcome = run();

    QCOMPARE(m_clock->waits(), waits);
    QStringList lines = opening() << QStringLiteral("download files...");
    // The line gives the wait in seconds, so 60000 becomes "60 s" and a date gone by "0 s". The
    // wait of retry n stands at index n - 1.
    for (int retry = 1; retry <= refusals; ++retry)
        lines.append(retryLine(QStringLiteral("Segment 1/1 (s1.ts)"),
                               QStringLiteral("HTTP 429 Too Many Requests"),
                               waits[retry - 1] / 1000, retry));
    lines += mergeLines("temp/index.mp4", 1);
    QCOMPARE(m_page->lines, lines);
    QStringList requests{getPlaylist(at("index.m3u8"))};
    // Counts up to and including `refusals`: each refusal costs one request, and the good answer
    // one more.
    for (int i = 0; i <= refusals; ++i)
        requests.append(getMedia(at("s1.ts")));
    QCOMPARE(m_network->requestLines(), requests);
    QCOMPARE(outcome.failure, Failure::None);
    QCOMPARE(readFile("temp/index.mp4"), piece("s1"));
}

// The wait its line announces stands between a try and the next: no request goes out while the
// clock runs, and each retry is sent once the wait has ended.
void TestDownloadRun::eachRetryComesAfterItsWait() {
    servePlaylist(at("index.m3u8"), vodPlaylist("s1.ts\n"));
    // Three different server errors, of which the first alone names a wait, and then the segment.
    m_network->script(at("s1.ts"), {FakeReply::error(503, QStringLiteral("Service Unavailable"),
                                                     {{"retry-after", "3"}}),
                                    FakeReply::error(502, QStringLiteral("Bad Gateway")),
                                    FakeReply::error(500, QStringLiteral("Internal Server Error")),
                                    FakeReply::ok(piece("s1"))});
    // Both lists hold the number of requests sent so far, taken when a wait begins and when it
    // ends. Equal entries mean that nothing went out in between.
    QList<qsizetype> requestsBeforeWait;
    QList<qsizetype> requestsAfterWait;
    // The hooks have to be set before run(), which returns after the last wait.
    m_clock->onWait = [&] { requestsBeforeWait.append(m_network->requestLines().size()); };
    m_clock->onWaitEnded = [&] { requestsAfterWait.append(m_network->requestLines().size()); };

    const RunOutcome outcome = run();

    QCOMPARE(outcome.failure, Failure::None);
    // The server's Retry-After, then our own waits for retries 2 and 3.
    QCOMPARE(m_clock->waits(), (QList<int>{3000, 2000, 4000}));
    // The playlist and the first try come before the first wait, one more try before each next.
    QCOMPARE(requestsBeforeWait, (QList<qsizetype>{2, 3, 4}));
    QCOMPARE(requestsAfterWait, requestsBeforeWait); // nothing is sent while a wait stands
    // One playlist and four tries of the segment: the last try came after the last wait.
    QCOMPARE(m_network->requestLines().size(), 5);
    const QStringList retries = m_page->lines.filter(QStringLiteral("trying again"));
    QCOMPARE(retries.size(), 3);
    // The announced seconds are compared with the wait the clock was really asked for, so a line
    // cannot promise one time while the run waits another.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(retries[i].contains(
                     QStringLiteral("; trying again in %1 s (").arg(m_clock->waits()[i] / 1000)),
                 qPrintable(retries[i]));
}

// Each row lists the requests in full and in order, so a key fetched twice or too early shows as
// an extra or misplaced entry.
void TestDownloadRun::keysAreFetchedOncePerUri_data() {
    QTest::addColumn<QByteArray>("lines");  // of the playlist, between its head and its end
    QTest::addColumn<QStringList>("keyOf"); // each segment's key file, empty in the clear
    QTest::addColumn<QStringList>("requests");

    // Neither tag has an IV attribute, which leaves the sequence number as the IV.
    const QByteArray k1 = "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\"\n";
    const QByteArray k2 = "#EXT-X-KEY:METHOD=AES-128,URI=\"k2.key\"\n";
    const QString playlist = getPlaylist(at("index.m3u8"));
    const QString key1 = getMedia(at("k1.key"));
    const QString key2 = getMedia(at("k2.key"));

    // A key tag holds for the segments after it until the next key tag, so one tag covers both and
    // the key is requested once.
    QTest::newRow("one key for two segments")
        << k1 + "s1.ts\ns2.ts\n"
        << QStringList{"k1.key", "k1.key"}
        << QStringList{playlist, key1, getDecrypted(at("s1.ts")), getDecrypted(at("s2.ts"))};
    // The second key is requested just before the first segment that needs it, not at the start of
    // the run.
    QTest::newRow("a new key URI")
        << k1 + "s1.ts\n" + k2 + "s2.ts\n"
        << QStringList{"k1.key", "k2.key"}
        << QStringList{playlist, key1, getDecrypted(at("s1.ts")), key2, getDecrypted(at("s2.ts"))};
    // The third segment needs the first key again after another has been in use: keys fetched
    // earlier are remembered, not just the latest.
    QTest::newRow("back to a key fetched before")
        << k1 + "s1.ts\n" + k2 + "s2.ts\n" + k1 + "s3.ts\n"
        << QStringList{"k1.key", "k2.key", "k1.key"}
        << QStringList{playlist,
                       key1,
                       getDecrypted(at("s1.ts")),
                       key2,
                       getDecrypted(at("s2.ts")),
                       getDecrypted(at("s3.ts"))};
    // METHOD=NONE ends the encryption, so the middle segment is requested without the decryption.
    // The key is still known when the tag returns for the third.
    QTest::newRow("a segment in the clear between two")
        << k1 + "s1.ts\n#EXT-X-KEY:METHOD=NONE\ns2.ts\n" + k1 + "s3.ts\n"
        << QStringList{"k1.key", "", "k1.key"}
        << QStringList{playlist, key1, getDecrypted(at("s1.ts")), getMedia(at("s2.ts")),
                       getDecrypted(at("s3.ts"))};
}

void TestDownloadRun::keysAreFetchedOncePerUri() {
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, keyOf);
    QFETCH(QStringList, requests);
    const QHash<QString, QByteArray> keys{{"k1.key", kKey1}, {"k2.key", kKey2}};
    servePlaylist(at("index.m3u8"), vodPlaylist(lines));
    // Both keys are scripted in each row; whether a key is used is settled by the comparison of
    // requests.
    for (auto key = keys.cbegin(); key != keys.cend(); ++key)
        m_network->script(at(key.key()), FakeReply::ok(key.value()));
    QByteArray output;
    // i is also the media sequence number: the count starts at 0, so s1.ts is encrypted with the
    // IV for 0 and s2.ts with the one for 1.
    for (int i = 0; i < keyOf.size(); ++i) {
        const QString name = QStringLiteral("s%1.ts").arg(i + 1);
        const QByteArray plain = piece(name);
        // No IV in the tags: each segment's media sequence number is its IV.
        const QByteArray sent =
            keyOf[i].isEmpty() ? plain : aesCbcEncrypt(plain, keys[keyOf[i]], sequenceIvOf(i));
        m_network->script(at(name), FakeReply::ok(sent));
        output += plain;
    }

    const RunOutcome outcome = run();

    QCOMPARE(m_network->requestLines(), requests);
    QCOMPARE(outcome.failure, Failure::None);
    // The output has to equal the plain bytes, including where a clear segment stands between two
    // encrypted ones.
    QCOMPARE(readFile("temp/index.mp4"), output);
    // Keys are kept in memory only.
    QCOMPARE(filesUnder("temp"), QStringList{"temp/index.mp4"});
    QCOMPARE(m_page->lines, opening() << QStringLiteral("download files...")
                                      << mergeLines("temp/index.mp4", keyOf.size()));
}

// The label names the segment that needs the key, the first of two. Key bodies of a wrong length
// are final at the first answer; a 503 is retried like that of a segment.
void TestDownloadRun::unusableKeysEndTheRun_data() {
    QTest::addColumn<FakeReply>("key");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QStringList>("lines"); // after "download files..."

    const QString label = QStringLiteral("Key for segment 1/2 (k1.key)");
    const QString failed = label + QStringLiteral(" failed: ");
    const QString http503 = QStringLiteral("HTTP 503 Service Unavailable");
    // One byte short, and the next row one byte too long: the length has to be exactly 16, and a
    // longer key is not cut to fit.
    QTest::newRow("15 bytes") << FakeReply::ok(kKey1.left(15)) << 1
                              << QStringList{failed + "The key is 15 bytes long; AES-128 needs 16"};
    QTest::newRow("17 bytes") << FakeReply::ok(kKey1 + 'x') << 1
                              << QStringList{failed + "The key is 17 bytes long; AES-128 needs 16"};
    // An empty body with status 200 is a delivered key of 0 bytes, so the line speaks of its
    // length and not of a failed request.
    QTest::newRow("empty") << FakeReply::ok({}) << 1
                           << QStringList{failed + "The key is 0 bytes long; AES-128 needs 16"};
    QTest::newRow("404") << FakeReply::error(404, QStringLiteral("Not Found")) << 1
                         << QStringList{failed + "HTTP 404 Not Found"};
    // One try and three retries, with the same waits as in the segment test.
    QTest::newRow("503 after every retry")
        << FakeReply::error(503, QStringLiteral("Service Unavailable")) << 4
        << QStringList{retryLine(label, http503, 1, 1), retryLine(label, http503, 2, 2),
                       retryLine(label, http503, 4, 3), failed + http503};
}

void TestDownloadRun::unusableKeysEndTheRun() {
    QFETCH(FakeReply, key);
    QFETCH(int, attempts);
    QFETCH(QStringList, lines);
    servePlaylist(at("index.m3u8"),
                  vodPlaylist("#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\"\ns1.ts\ns2.ts\n"));
    m_network->script(at("k1.key"), key);
    // The segment itself is in order, encrypted with the right key, so the key alone can end the
    // run.
    m_network->script(at("s1.ts"),
                      FakeReply::ok(aesCbcEncrypt(piece("s1"), kKey1, sequenceIvOf(0))));

    const RunOutcome outcome = run();

    // No segment is in the list: the key comes first, and without it the segment is not asked for.
    QStringList requests{getPlaylist(at("index.m3u8"))};
    for (int i = 0; i < attempts; ++i)
        requests.append(getMedia(at("k1.key")));
    QCOMPARE(m_network->requestLines(), requests);
    const QStringList expectedLines = opening() << QStringLiteral("download files...") << lines;
    QCOMPARE(m_page->lines, expectedLines);
    QCOMPARE(outcome.failure, Failure::Download);
    QCOMPARE(outcome.message, expectedLines.last());
    // With no download and no merge this is "runStarted" alone.
    QCOMPARE(m_page->calls, progressCalls(2, 0));
    // The folder itself must be missing, not just empty: nothing was there to be written yet.
    QVERIFY(!QDir("temp").exists());
}

namespace {

// A master playlist that is served from another place than the one typed.
const QString kTypedMaster = at(QStringLiteral("master.m3u8"));
const QString kMasterFrom = QStringLiteral("https://cdn.test/v2/master.m3u8");

// Shared by the masters whose best variant has these values; the wording of the bandwidth is the
// plain number, unlike the "2.5 Mbit/s" of the line that lists the offers.
const QString kHdChosen = QStringLiteral(
    "Master playlist: downloading its variant with the highest bandwidth (1280x720, 2500000 "
    "bit/s).");
// What the masters below offer.
const QString kOneHdOffered =
    QStringLiteral("Master playlist: 1 variant offered: 720p, 2.5 Mbit/s.");
// Built from the constant above it. Within one source file such constants are initialised in the
// order they are written, so the two must not change places.
const QString kOneHdWithEnglishOffered = kOneHdOffered + " Audio: \"English\".";
const QString kEnglishChosen =
    QStringLiteral("Master playlist: mp3 is chosen, so the audio alone is downloaded: the audio "
                   "rendition \"English\" of the variant with the highest bandwidth (DEFAULT=YES "
                   "in group \"aud\").");

} // namespace

// The output is named after the typed master in all rows, not after the index.m3u8 or en.m3u8 it
// leads to.
void TestDownloadRun::masterLeadsToItsChoice_data() {
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<QByteArray>("master");
    QTest::addColumn<QString>("chosen"); // the URL requested as the playlist to download
    QTest::addColumn<QStringList>("choiceLines");
    QTest::addColumn<QString>("output");

    // The highest bandwidth stands in the middle, so picking the first or the last entry would not
    // pass.
    const QByteArray variants = "#EXT-X-STREAM-INF:BANDWIDTH=500000,RESOLUTION=640x360\n"
                                "low/index.m3u8\n"
                                "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\n"
                                "hd/index.m3u8\n"
                                "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=960x540\n"
                                "mid/index.m3u8\n";
    // The same variants with a group of two audio renditions. The default one comes second, so
    // taking the first of the group would not pass either.
    const QByteArray withAudio =
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Commentary\",URI=\"audio/c.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,"
        "URI=\"audio/en.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=500000,RESOLUTION=640x360,AUDIO=\"aud\"\n"
        "low/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,AUDIO=\"aud\"\n"
        "hd/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=960x540,AUDIO=\"aud\"\n"
        "mid/index.m3u8\n";
    const QString hd = QStringLiteral("https://cdn.test/v2/hd/index.m3u8");

    // The offers are listed in playlist order and not by bandwidth.
    const QString offered = QStringLiteral("Master playlist: 3 variants offered: 360p, 500 kbit/s; "
                                           "720p, 2.5 Mbit/s; 540p, 900 kbit/s.");
    const QString offeredWithAudio =
        offered + QStringLiteral(" Audio: \"Commentary\"; \"English\".");
    QTest::newRow("the highest bandwidth") << false << "#EXTM3U\n" + variants << hd
                                           << QStringList{offered, kHdChosen} << "temp/master.mp4";
    // Without a rendition there is no audio to fetch by itself, so the best variant is downloaded,
    // under a name that ends in .mp3.
    QTest::newRow("mp3, but no audio to be had alone")
        << true << "#EXTM3U\n" + variants << hd << QStringList{offered, kHdChosen}
        << "temp/master.mp3";
    // The rendition's playlist takes the place of the variant's: the variant is not requested at
    // all.
    QTest::newRow("mp3 takes the audio rendition")
        << true << "#EXTM3U\n" + withAudio << QStringLiteral("https://cdn.test/v2/audio/en.m3u8")
        << QStringList{offeredWithAudio, kEnglishChosen} << "temp/master.mp3";
}

void TestDownloadRun::masterLeadsToItsChoice() {
    QFETCH(bool, mp3);
    QFETCH(QByteArray, master);
    QFETCH(QString, chosen);
    QFETCH(QStringList, choiceLines);
    QFETCH(QString, output);
    // Set before run(), which reads the page's choices when it starts.
    m_page->mp3 = mp3;
    m_network->script(kTypedMaster, FakeReply::ok(master).redirectedTo(kMasterFrom));
    // The chosen playlist is served from elsewhere again: its segments are relative to that.
    m_network->script(chosen, FakeReply::ok(vodPlaylist("s1.ts\ns2.ts\n"))
                                  .redirectedTo(QStringLiteral("https://edge.test/m/index.m3u8")));
    m_network->script(QStringLiteral("https://edge.test/m/s1.ts"), FakeReply::ok(piece("s1")));
    m_network->script(QStringLiteral("https://edge.test/m/s2.ts"), FakeReply::ok(piece("s2")));

    const RunOutcome outcome = run(kTypedMaster);

    // The list shows the URL that was asked for, not the one it was redirected to; the redirect
    // shows in the host of the segments that follow.
    QCOMPARE(m_network->requestLines(),
             (QStringList{getPlaylist(kTypedMaster), getPlaylist(chosen),
                          getMedia(QStringLiteral("https://edge.test/m/s1.ts")),
                          getMedia(QStringLiteral("https://edge.test/m/s2.ts"))}));
    QCOMPARE(m_page->lines, opening(QStringLiteral("master.m3u8"))
                                << choiceLines << QStringLiteral("download files...")
                                << mergeLines(output, 2));
    QCOMPARE(outcome.failure, Failure::None);
    QCOMPARE(readFile(output), piece("s1") + piece("s2"));
}

// The picture's pieces, then the sound's, each by the rules of any piece: a failure of the
// sound's ends the run as any failed segment does. Pieces that are no media cannot be joined:
// the picture is merged alone, with a line that says why.
void TestDownloadRun::mp4TakesTheAudioRenditionAlong_data() {
    // The reply to the last of the four segments is what sets the rows apart; the three before it
    // succeed.
    QTest::addColumn<FakeReply>("secondSound");
    QTest::addColumn<QStringList>("lastLines"); // from "download files..." on, but "out file"
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QStringList>("calls"); // the page's, after the downloads
    QTest::addColumn<QStringList>("files"); // left in temp/

    const QString notJoined = QStringLiteral(
        "The sound could not be added (the picture's segments are in no container an MP4 is made "
        "from: Invalid data found when processing input): the file holds the picture alone; "
        "choose mp3 to download the audio.");
    // The first "merged 0/2" comes from the attempt that is given up; the count then starts again
    // at 0 for the picture alone. The total is 2 because the sound's segments are not part of this
    // merge.
    QTest::newRow("no media: the picture alone")
        << FakeReply::ok(piece("a2"))
        << QStringList{"download files...", "download files done...", "Merge files...", notJoined,
                       "Writing file..."}
        << Failure::None
        << QStringList{"merged 0/2", "merged 0/2", "merged 1/2", "merged 2/2"}
        // The sound stays with the record that names it, for a run that can join it.
        << QStringList{"a1.aac", "a2.aac", "master.mp4", "master.mp4.resume"};
    // The label gains "Audio rendition:" and counts within the rendition, 2 of 2, although it is
    // the run's fourth segment. No merge call follows, and the finished segments stay with the
    // resume record.
    QTest::newRow("the sound's second segment fails")
        << FakeReply::error(404, QStringLiteral("Not Found"))
        << QStringList{"download files...", "Audio rendition: Segment 2/2 (a2.aac) failed: HTTP "
                                            "404 Not Found"}
        << Failure::Download << QStringList{}
        << QStringList{"a1.aac", "master.mp4.resume", "s1.ts", "s2.ts"};
}

void TestDownloadRun::mp4TakesTheAudioRenditionAlong() {
    QFETCH(FakeReply, secondSound);
    QFETCH(QStringList, lastLines);
    QFETCH(Failure, failure);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, files);
    m_page->mp3 = false;
    m_network->script(kTypedMaster,
                      FakeReply::ok("#EXTM3U\n"
                                    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\","
                                    "DEFAULT=YES,URI=\"audio/en.m3u8\"\n"
                                    "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,"
                                    "AUDIO=\"aud\"\nhd/index.m3u8\n"));
    // This master is answered without a redirect, so its entries resolve against the typed URL's
    // own folder.
    const QString picture = at(QStringLiteral("hd/index.m3u8"));
    const QString sound = at(QStringLiteral("audio/en.m3u8"));
    m_network->script(picture, FakeReply::ok(vodPlaylist("s1.ts\ns2.ts\n")));
    m_network->script(sound, FakeReply::ok(vodPlaylist("a1.aac\na2.aac\n")));
    // section() drops the folder, so "hd/s1.ts" is answered with piece("s1.ts").
    for (const QString name : {"hd/s1.ts", "hd/s2.ts", "audio/a1.aac"})
        m_network->script(at(name), FakeReply::ok(piece(name.section(u'/', 1))));
    m_network->script(at(QStringLiteral("audio/a2.aac")), secondSound);

    const RunOutcome outcome = run(kTypedMaster);

    // This line holds the absolute path of the current folder, which a _data function cannot know:
    // it runs before init() has made the folder. So it is added here.
    if (failure == Failure::None)
        lastLines << outFileLine("temp/master.mp4", sizeOfPieces(2));
    // Both playlists are fetched before the first segment, and the picture's segments are all
    // requested before the sound's.
    QCOMPARE(m_network->requestLines(),
             (QStringList{getPlaylist(kTypedMaster), getPlaylist(picture), getPlaylist(sound),
                          getMedia(at("hd/s1.ts")), getMedia(at("hd/s2.ts")),
                          getMedia(at("audio/a1.aac")), getMedia(at("audio/a2.aac"))}));
    QCOMPARE(m_page->lines,
             opening(QStringLiteral("master.m3u8"))
                 << kOneHdWithEnglishOffered << kHdChosen
                 << "The variant's audio is in a rendition of its own (\"English\", DEFAULT=YES "
                    "in group \"aud\"): "
                    "it is downloaded too, and the picture and the sound are "
                    "joined into one file."
                 << lastLines);
    QCOMPARE(outcome.failure, failure);
    // Progress counts picture and sound as one total of 2 + 2 segments; the failing row ends after
    // the third.
    const qsizetype downloaded = failure == Failure::None ? 4 : 3;
    QCOMPARE(m_page->calls, progressCalls(4, downloaded) + calls);
    QCOMPARE(QDir("temp").entryList(QDir::Files), files);
    // The file holds the picture's two pieces and none of the sound's.
    if (outcome.ok())
        QCOMPARE(readFile("temp/master.mp4"), piece("s1.ts") + piece("s2.ts"));
}

void TestDownloadRun::masterThatLeadsNowhere_data() {
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<QByteArray>("uri"); // of the variant, or of the mp3 choice's audio rendition
    QTest::addColumn<QStringList>("requests"); // after the master's
    QTest::addColumn<QString>("lastLine");

    const QString nested = QStringLiteral("https://cdn.test/v2/nested.m3u8");
    // The same four dead ends are tried for a variant and, with mp3 chosen, for an audio
    // rendition; just the subject of the message differs.
    for (const bool rendition : {false, true}) {
        const QByteArray suffix = rendition ? ", audio rendition" : "";
        const QString what = rendition ? QStringLiteral("The audio rendition's playlist")
                                       : QStringLiteral("The variant playlist");
        const QString leadsBack =
            what + QStringLiteral(" leads back to a playlist already fetched (%1); nothing was "
                                  "downloaded.");
        // Resolved against where the master came from, it is that very place.
        QTest::newRow("the master as served" + suffix)
            << rendition << QByteArray("master.m3u8") << QStringList{}
            << leadsBack.arg(kMasterFrom);
        // The typed URL counts as fetched too, although the master came from another place: both
        // addresses of a redirected playlist have to be remembered.
        QTest::newRow("the master as typed" + suffix)
            << rendition << kTypedMaster.toUtf8() << QStringList{} << leadsBack.arg(kTypedMaster);
        // The second playlist has to be requested to find out that it is a master; the run stops
        // there and does not look into it further.
        QTest::newRow("another master" + suffix)
            << rendition << QByteArray("nested.m3u8") << QStringList{getPlaylist(nested)}
            << what + QStringLiteral(" is a master playlist too; nested master playlists are not "
                                     "followed, nothing was downloaded.");
        // No reply is scripted for this URL, and the network answers such a request with 404. It
        // is asked for once.
        QTest::newRow("missing" + suffix)
            << rendition << QByteArray("missing.m3u8")
            << QStringList{getPlaylist(QStringLiteral("https://cdn.test/v2/missing.m3u8"))}
            << what + QStringLiteral(" could not be fetched, errCode: 404, errMsg: Not Found");
    }
}

void TestDownloadRun::masterThatLeadsNowhere() {
    QFETCH(bool, mp3);
    QFETCH(QByteArray, uri);
    QFETCH(QStringList, requests);
    QFETCH(QString, lastLine);
    m_page->mp3 = mp3;
    // With mp3 the uri under test goes to the audio rendition, and the variant's video.m3u8 is
    // there to make the master complete; it must not be requested. Without mp3 the uri is the
    // variant itself.
    const QByteArray master =
        mp3 ? "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,"
              "URI=\"" +
                  uri +
                  "\"\n#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,AUDIO=\"aud\"\n"
                  "video.m3u8\n"
            : "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\n" + uri + '\n';
    m_network->script(kTypedMaster, FakeReply::ok(master).redirectedTo(kMasterFrom));
    // Scripted in all rows but requested in one kind. Its entry points back to the master, so a
    // run that followed nested masters would go round in a circle.
    m_network->script(QStringLiteral("https://cdn.test/v2/nested.m3u8"),
                      FakeReply::ok("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmaster.m3u8\n"));

    const RunOutcome outcome = run(kTypedMaster);

    QCOMPARE(m_network->requestLines(), QStringList{getPlaylist(kTypedMaster)} << requests);
    // There is no "download files..." line: the run ends before it turns to segments.
    const QStringList lines = opening(QStringLiteral("master.m3u8"))
                              << (mp3 ? kOneHdWithEnglishOffered : kOneHdOffered)
                              << (mp3 ? kEnglishChosen : kHdChosen) << lastLine;
    QCOMPARE(m_page->lines, lines);
    QCOMPARE(outcome.failure, Failure::Playlist);
    QCOMPARE(outcome.message, lastLine);
    QCOMPARE(m_page->calls, QStringList{"runStarted"});
    // The refusal comes before any folder is made.
    QVERIFY(!QDir("temp").exists());
}

void TestDownloadRun::collidingEntriesKeepTheirBytes_data() {
    QTest::addColumn<QStringList>("entries");

    // The same URL, requested once for each time it is listed: a repeated entry is a segment of
    // its own in the output.
    QTest::newRow("the same line twice") << QStringList{"s.ts", "s.ts"};
    // These differ in the query alone, so a file name taken from the path would be the same for
    // both.
    QTest::newRow("one file under two queries") << QStringList{"s.ts?x=1", "s.ts?x=2"};
    QTest::newRow("folders and queries") << QStringList{"a/s.ts", "b/s.ts?x", "a/s.ts?y"};
    // On a file system that ignores case both names mean one file, and the second segment would
    // replace the first.
    QTest::newRow("names that differ in case only") << QStringList{"S.ts", "s.ts"};
    // "a" cannot be a file and the folder of "a/s.ts" at once, so one of them needs another place.
    QTest::newRow("a file where a folder is needed") << QStringList{"a", "a/s.ts", "a"};
    // Segments named like the output or its unfinished form must not be overwritten by the merge
    // while it still has to read them.
    QTest::newRow("the output's names") << QStringList{"index.mp4", "index.mp4.part", "index.mp3"};
}

void TestDownloadRun::collidingEntriesKeepTheirBytes() {
    QFETCH(QStringList, entries);
    servePlaylist(at("index.m3u8"), vodPlaylist(entries.join('\n').toUtf8() + '\n'));
    QStringList requests{getPlaylist(at("index.m3u8"))};
    QByteArray output;
    // The index is part of the text given to piece(), so even two equal entries have different
    // bytes and a swapped or repeated segment shows.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // One URL listed twice is answered twice, each time with other bytes.
        const QByteArray bytes = piece(QStringLiteral("%1 %2").arg(i).arg(entries[i]));
        m_network->script(at(entries[i]), FakeReply::ok(bytes));
        requests.append(getMedia(at(entries[i])));
        output += bytes;
    }

    const RunOutcome outcome = run();

    QCOMPARE(m_network->requestLines(), requests);
    QCOMPARE(outcome.failure, Failure::None);
    QCOMPARE(readFile("temp/index.mp4"), output);
    // Whatever names the segments were stored under, they are cleared away after the merge.
    QCOMPARE(filesUnder("temp"), QStringList{"temp/index.mp4"});
}

// Files an earlier run kept beside the output ("index~1.mp4", "index.sound.mp4") are no segment's
// to write over, though a playlist names them.
void TestDownloadRun::keptFilesAreNotWrittenOver() {
    const QStringList kept{"index~1.mp4", "index.sound.mp4"};
    QVERIFY(QDir().mkpath("temp"));
    // The contents name their file, so the last loop can tell an untouched file from one that
    // holds a segment's bytes.
    for (const QString &name : kept)
        QVERIFY(vorltest::writeFile("temp/" + name, "kept " + name.toUtf8()));
    // The playlist lists exactly the names that are already taken in temp/.
    servePlaylist(at("index.m3u8"), vodPlaylist(kept.join('\n').toUtf8() + '\n'));
    QByteArray output;
    for (const QString &name : kept) {
        m_network->script(at(name), FakeReply::ok(piece(name)));
        output += piece(name);
    }

    QCOMPARE(run().failure, Failure::None);
    QCOMPARE(readFile("temp/index.mp4"), output);
    // The output was made from the downloaded pieces while both files kept their old text, so the
    // segments were stored under other names.
    for (const QString &name : kept)
        QCOMPARE(readFile("temp/" + name), "kept " + name.toUtf8());
}

// The chosen format sets the ending of the output here and nothing else: the bytes are the same in
// all rows.
void TestDownloadRun::successReportsTheOutput_data() {
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("output");

    QTest::newRow("mp4") << false << false << "temp/index.mp4";
    QTest::newRow("mp3") << true << false << "temp/index.mp3";
    QTest::newRow("live") << false << true << "temp/index.mp4";
}

void TestDownloadRun::successReportsTheOutput() {
    QFETCH(bool, mp3);
    QFETCH(bool, live);
    QFETCH(QString, output);
    m_page->mp3 = mp3;
    // The entries have no durations, which is what makes the live row fall back on a fixed time
    // before its reload.
    const QByteArray entries = "s1.ts\ns2.ts\ns3.ts\n";
    // A live playlist is recorded until it ends: here at its first reload.
    if (live)
        m_network->script(at("index.m3u8"),
                          QList<FakeReply>{FakeReply::ok("#EXTM3U\n" + entries),
                                           FakeReply::ok(vodPlaylist(entries))});
    else
        servePlaylist(at("index.m3u8"), vodPlaylist(entries));
    // Each segment has one scripted piece, named after its file, for the comparison of the output.
    for (const char *name : {"s1.ts", "s2.ts", "s3.ts"})
        m_network->script(at(name), FakeReply::ok(piece(name)));

    const RunOutcome outcome = run();

    QStringList requests{getPlaylist(at("index.m3u8")), getMedia(at("s1.ts")),
                         getMedia(at("s2.ts")), getMedia(at("s3.ts"))};
    // The reload comes after the three segments. It lists the same three again, and none of them
    // is requested a second time.
    if (live)
        requests << getPlaylist(at("index.m3u8"));
    QCOMPARE(m_network->requestLines(), requests);
    QStringList lines = opening();
    // A recording writes its file without the lines about downloading and merging, so its list is
    // put together differently.
    if (live)
        lines << LogLines::recordingLive() << LogLines::streamEnded(0, 3)
              << QStringLiteral("Writing file...") << outFileLine(output, sizeOfPieces(3));
    else
        lines << QStringLiteral("download files...") << mergeLines(output, 3);
    QCOMPARE(m_page->lines, lines);
    // A live playlist has no known total, so no "downloaded i/n" or "merged i/n" call is made for
    // it.
    QCOMPARE(m_page->calls, live ? QStringList{"runStarted"} : progressCalls(3, 3, 3));
    QCOMPARE(outcome.failure, Failure::None);
    QCOMPARE(outcome.recording, live);
    QCOMPARE(outcome.message, lines.last());
    QCOMPARE(outcome.outputPath, absolute(output));
    // Three pieces of 1024 bytes: 3072 bytes, shown in the log as "3.00 KB".
    QCOMPARE(outcome.outputSize, qint64(3 * 1024));
    QCOMPARE(readFile(outcome.outputPath), piece("s1.ts") + piece("s2.ts") + piece("s3.ts"));
    QCOMPARE(filesUnder("temp"), QStringList{output});
    // Without a target duration or segment durations, the reload comes 10 s after the first.
    QCOMPARE(m_clock->waits(), live ? QList<int>{10000} : QList<int>{});
}

// The replies differ, but the common checks are the same: one request, no output path and no temp/
// folder.
void TestDownloadRun::runsThatEndBeforeTheDownloads_data() {
    QTest::addColumn<FakeReply>("playlist");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("calls");

    const QStringList started{"runStarted"};
    // The page hears of a failed fetch by a call of its own; a playlist that arrived but cannot be
    // used leaves "runStarted" as the only call.
    const QStringList fetchFailed{"runStarted", "playlistFailed"};
    FakeReply partial = FakeReply::ok(vodPlaylist("s1.ts\n"), "application/vnd.apple.mpegurl");
    partial.status = 206;
    partial.reason = QStringLiteral("Partial Content");

    QTest::newRow("404") << FakeReply::error(404, QStringLiteral("Not Found"))
                         << Failure::PlaylistFetch
                         << QStringList{"downloading...",
                                        "download failed, errCode: 404, errMsg: Not Found"}
                         << fetchFailed;
    // The body is a valid playlist, yet the run refuses it: status 206 says that it is just a part
    // of one.
    QTest::newRow("206") << partial << Failure::PlaylistFetch
                         << QStringList{"downloading...",
                                        "download failed, errCode: 206, errMsg: Partial Content"}
                         << fetchFailed;
    // Without an HTTP answer there is no status to show, so the line gives 500 together with the
    // transport's own message.
    QTest::newRow("no connection")
        << FakeReply::fault(Kind::Network, QStringLiteral("Could not resolve host: media.test"))
        << Failure::PlaylistFetch
        << QStringList{"downloading...",
                       "download failed, errCode: 500, errMsg: Could not resolve host: media.test"}
        << fetchFailed;
    // A proper playlist with tags but no entry; it has an outcome of its own, apart from a
    // playlist that cannot be read.
    QTest::newRow("no segments") << FakeReply::ok(vodPlaylist("#EXT-X-TARGETDURATION:10\n"))
                                 << Failure::NoSegments
                                 << (opening() << "The playlist lists no segment: there is "
                                                  "nothing to download.")
                                 << started;
    // The line quotes the start of the answer, "<html>", so the user can see that a web page came
    // instead.
    QTest::newRow("not HLS") << FakeReply::ok("<html>\n<body>moved</body>\n", "text/html")
                             << Failure::Playlist
                             << (opening() << "The answer is not an HLS playlist: it does not "
                                              "begin with #EXTM3U but with \"<html>\"; nothing "
                                              "was downloaded.")
                             << started;
    QTest::newRow("unsupported encryption")
        << FakeReply::ok(vodPlaylist("#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k.key\"\ns1.ts\n"))
        << Failure::Playlist
        << (opening() << "The segments are encrypted with the method \"SAMPLE-AES\", which is not "
                         "supported (only AES-128 is); nothing was downloaded.")
        << started;

    // Playlists that a guess would turn into a wrong file: refused before any segment request.
    const auto refused = [&](const QString &line) { return opening() << line; };
    // The gap tag belongs to the entry after it. Both entries have one, so nothing is left to
    // download and this counts as having no segments.
    QTest::newRow("every segment a gap")
        << FakeReply::ok(vodPlaylist("#EXT-X-GAP\n#EXTINF:4,\ns1.ts\n#EXT-X-GAP\ns2.ts\n"))
        << Failure::NoSegments
        << refused("All 2 segments of the playlist are marked as gaps (#EXT-X-GAP): there is no "
                   "media to download; nothing was downloaded.")
        << started;
    QTest::newRow("a range without offset after another resource")
        << FakeReply::ok(vodPlaylist("#EXT-X-BYTERANGE:100@0\na.ts\n#EXT-X-BYTERANGE:50\nb.ts\n"))
        << Failure::Playlist
        << refused("Playlist line 5: #EXT-X-BYTERANGE \"50\" gives no offset, but the segment "
                   "before it is no range of the same resource: where the range starts is "
                   "unknown; nothing was downloaded.")
        << started;
    // A segment without IV can fall back on its sequence number; an initialisation section has no
    // such number, so there is nothing to decrypt it with.
    QTest::newRow("a map under AES-128 without IV")
        << FakeReply::ok(vodPlaylist("#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n"
                                     "#EXT-X-MAP:URI=\"init.mp4\"\ns1.m4s\n"))
        << Failure::Playlist
        << refused("Playlist line 3: #EXT-X-MAP under an AES-128 #EXT-X-KEY without IV: the "
                   "initialisation section cannot be decrypted; nothing was downloaded.")
        << started;
    // The tag stands for four segments that are left out; downloading just s5.ts would give a file
    // that lacks its beginning.
    QTest::newRow("a delta update")
        << FakeReply::ok(vodPlaylist("#EXT-X-SKIP:SKIPPED-SEGMENTS=4\ns5.ts\n"))
        << Failure::Playlist
        << refused("Playlist line 2: #EXT-X-SKIP marks a playlist delta update that leaves "
                   "earlier segments out, so the playlist is incomplete; nothing was downloaded.")
        << started;
    // The lines name the variable; its value (a token here) never shows.
    QTest::newRow("an undefined variable")
        << FakeReply::ok(vodPlaylist("#EXT-X-DEFINE:NAME=\"token\",VALUE=\"s3cret\"\n"
                                     "s1.ts?t={$tokn}\n"))
        << Failure::Playlist
        << refused("Playlist line 3: the variable \"tokn\" is used, but no #EXT-X-DEFINE above "
                   "defines it; nothing was downloaded.")
        << started;
    // The two values differ, so either choice could be wrong. The line gives the name alone, and
    // its number is that of the second definition.
    QTest::newRow("a variable defined twice")
        << FakeReply::ok(vodPlaylist("#EXT-X-DEFINE:NAME=\"token\",VALUE=\"s3cret\"\n"
                                     "#EXT-X-DEFINE:NAME=\"token\",VALUE=\"s3cret2\"\n"
                                     "s1.ts?t={$token}\n"))
        << Failure::Playlist
        << refused("Playlist line 3: the variable \"token\" is defined twice; nothing was "
                   "downloaded.")
        << started;
}

void TestDownloadRun::runsThatEndBeforeTheDownloads() {
    QFETCH(FakeReply, playlist);
    QFETCH(Failure, failure);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, calls);
    // No segment is scripted: a request for one would show in the list of requests.
    m_network->script(at("index.m3u8"), playlist);

    const RunOutcome outcome = run();

    // A single request in all rows, the one without a connection included: the fetch of the
    // playlist is not retried here as that of a segment is.
    QCOMPARE(m_network->requestLines(), QStringList{getPlaylist(at("index.m3u8"))});
    QCOMPARE(m_page->lines, lines);
    QCOMPARE(m_page->calls, calls);
    QCOMPARE(outcome.failure, failure);
    QCOMPARE(outcome.message, lines.last());
    QCOMPARE(outcome.outputPath, QString());
    QVERIFY(!QDir("temp").exists());
}

// Holds the lock a run needs, as another run in the same folder would, and expects the run to step
// back before it does anything.
void TestDownloadRun::folderInUseWritesNothing() {
    // The relative name lies in the temporary folder init() made current, so real runs elsewhere
    // are not affected. The lock is held until this function returns, which covers the whole run.
    QLockFile other(QStringLiteral("temp.lock"));
    QVERIFY(other.tryLock(0));
    // The playlist is in order, so the lock is the one thing that can stop the run.
    servePlaylist(at("index.m3u8"), vodPlaylist("s1.ts\n"));

    const RunOutcome outcome = run();

    const QString line = QStringLiteral(
        "Another run is using temp/ in this folder (it holds temp.lock); nothing was downloaded. "
        "Wait for it to finish, or start this one in another folder.");
    QCOMPARE(m_page->lines, QStringList{line});
    QCOMPARE(outcome.failure, Failure::FolderInUse);
    QCOMPARE(outcome.message, line);
    // Not even "runStarted" is called: the lock is tried before the page is told of a run, and
    // before the network is asked.
    QCOMPARE(m_page->calls, QStringList{});
    QCOMPARE(m_network->requestLines(), QStringList{});
    QVERIFY(!QDir("temp").exists());
}

// Gives the tests a QCoreApplication, whose event loop QCoro::waitFor() needs; no display is
// required.
QTEST_GUILESS_MAIN(TestDownloadRun)
#include "tst_download_run.moc"

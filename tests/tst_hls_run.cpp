/*
 * Drives whole downloads through the page's state against a server inside the test and checks what
 * a run leaves: the file under temp/, the log lines and the requests the server recorded. A test
 * registers its answers on m_server first, then calls run(), which puts the URL in the page's
 * field and blocks until the download coroutine has ended, and only then compares. Paths such as
 * temp/ are relative, so they depend on the current folder while a test runs. Cases that differ in
 * data alone share one test body, fed row by row from the _data function of the same name.
 */
#include "aes_cbc.h"
#include "log_lines/log_lines.h"
#include "page/my_home_page.h"
#include "page/my_home_page_state.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using vorltest::aesCbcEncrypt;
using vorltest::readFile;
using vorltest::RecordedRequest;
using vorltest::Reply;
using vorltest::TestServer;

Q_DECLARE_METATYPE(Reply)

namespace {

// Both are 16 bytes long, the one length AES-128 takes. kKey2 served in place of kKey1 therefore
// passes the length check and fails only at the padding, which the row "wrong key" relies on.
const QByteArray kKey1 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kKey2 = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");

// Repeats the name in angle brackets and cuts the result to exactly size bytes, so that each part
// can be told from the others in a joined file. media("header", 100) is twelve whole "<header>" of
// 8 bytes each and then "<hea".
QByteArray media(const QByteArray &name, int size = 3000) {
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += '<' + name + '>';
    return bytes.left(size);
}

// The IV that HLS prescribes for a segment whose key tag has none: the media sequence number as a
// 16-byte big-endian value. Only the last byte is set, so n must lie between 0 and 255; 5 gives
// fifteen zero bytes and then 05.
QByteArray sequenceIvOf(int n) {
    return QByteArray(15, '\0') + char(n);
}

} // namespace

// Runs on the kinds of HLS playlists packagers make: master playlists, initialisation sections,
// AES-128 segments and byte ranges. Every output is compared byte for byte.
class TestHlsRun : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void masterPlaylistTakesTheHighestBandwidth();
    // Qt Test takes a slot ending in _data as the table for the slot of the same name, so the two
    // have to be renamed together.
    void variantsThatGoNowhere_data();
    void variantsThatGoNowhere();
    void audioInARenditionOfItsOwn_data();
    void audioInARenditionOfItsOwn();
    void initSectionsGoBeforeTheirSegments();
    void aes128SegmentsAreDecrypted();
    void encryptedInitSections();
    void unusableKeysEndTheRun_data();
    void unusableKeysEndTheRun();
    void unsupportedEncryptionIsRefusedBeforeAnyDownload();
    void byteRangesAreCutExactly_data();
    void byteRangesAreCutExactly();
    void rangeAnswerThatDoesNotFit_data();
    void rangeAnswerThatDoesNotFit();
    void livePlaylistSaysSo();
    void gapsAreLeftOut();
    void variablesInSegmentAndKeyUris();
    void variableImportedFromTheMaster();

private:
    void run(const QByteArray &path);
    void serve(const QByteArray &path, const QByteArray &playlist);
    // A file the server serves as a file server does, Range requests answered with 206.
    void serveFile(const QString &name, const QByteArray &bytes);
    // Stricter than an empty folder: temp/ itself must not exist. It suits runs that have to give
    // up before their first segment.
    bool nothingWritten() const { return !QDir("temp").exists(); }
};

// When startRun() fails, the check fails init() and Qt Test leaves out the test function instead
// of running it on a half-built setup.
void TestHlsRun::init() {
    QVERIFY(startRun());
}

void TestHlsRun::cleanup() {
    endRun();
}

void TestHlsRun::serve(const QByteArray &path, const QByteArray &playlist) {
    m_server->route(path, Reply::ok(playlist, "application/vnd.apple.mpegurl"));
}

void TestHlsRun::serveFile(const QString &name, const QByteArray &bytes) {
    QVERIFY(vorltest::writeFile("site/" + name, bytes));
    m_server->serveDirectory("site");
}

// waitFor() spins an event loop until the coroutine has finished, so the log and the files are
// final when this returns. Whatever the run may ask for must be registered before the call.
// mp3Selected is left as it stands; a test that wants an mp4 sets it to false first.
void TestHlsRun::run(const QByteArray &path) {
    m_state->urlField.text = m_server->url(QString::fromUtf8(path));
    QCoro::waitFor(m_state->onDownload());
}

// Two variants share the top bandwidth of 2500000, and the first of them in the playlist wins,
// though the second has the larger picture. The output is named after the master playlist,
// master.mp3, and not after the variant's index.m3u8. The variants not chosen must not even be
// asked for.
void TestHlsRun::masterPlaylistTakesTheHighestBandwidth() {
    serve("/show/master.m3u8?token=1",
          "#EXTM3U\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=500000,RESOLUTION=640x360\n"
          "low/index.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,CODECS=\"avc1,mp4a\"\n"
          "hd/index.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1920x1080\n"
          "same/index.m3u8\n");
    serve("/show/hd/index.m3u8", vorltest::vodPlaylist("a.ts\nb.ts\n"));
    m_server->route("/show/hd/a.ts", Reply::ok(media("a")));
    m_server->route("/show/hd/b.ts", Reply::ok(media("b")));

    run("/show/master.m3u8?token=1");

    QCOMPARE(readFile("temp/master.mp3"), media("a") + media("b"));
    QCOMPARE(m_state->logLines.mid(0, 6),
             (QStringList{"downloading...", "get file master.m3u8.", "analyse file...",
                          "Master playlist: 3 variants offered: 360p, 500 kbit/s; 720p, 2.5 "
                          "Mbit/s, avc1,mp4a; 1080p, 2.5 Mbit/s.",
                          "Master playlist: downloading its variant with the highest bandwidth "
                          "(1280x720, 2500000 bit/s).",
                          "download files..."}));
    QVERIFY(m_state->logLines.last().startsWith("out file: "));
    QVERIFY(m_server->requestsTo("/show/low/index.m3u8").isEmpty());
    QVERIFY(m_server->requestsTo("/show/same/index.m3u8").isEmpty());
}

// lastLine stays empty for the row "itself": its line holds the server's URL, and a data function
// runs before init(), so the test has to build that line. The other rows need nothing from the
// running server and state theirs in full.
void TestHlsRun::variantsThatGoNowhere_data() {
    QTest::addColumn<QByteArray>("variant");
    QTest::addColumn<bool>("rendition"); // the address is the mp3 choice's audio rendition
    QTest::addColumn<QString>("lastLine");

    // An audio rendition's playlist is checked as a variant's is.
    for (const bool rendition : {false, true}) {
        const QByteArray suffix = rendition ? ", audio rendition" : "";
        // The line names the URL, but not its query, which may hold a token.
        QTest::newRow("itself" + suffix)
            << QByteArray("master.m3u8?token=secret") << rendition << QString();
        QTest::newRow("another master" + suffix)
            << QByteArray("nested.m3u8") << rendition << LogLines::variantIsMaster(rendition);
        QTest::newRow("missing" + suffix)
            << QByteArray("missing.m3u8") << rendition
            << LogLines::variantFetchFailed(404, "Not Found", rendition);
        QTest::newRow("no playlist" + suffix)
            << QByteArray("page.html") << rendition
            << "The answer is not an HLS playlist: it does not begin with "
               "#EXTM3U but with \"<html>\"; nothing was downloaded.";
        QTest::newRow("file scheme" + suffix)
            << QByteArray("file:///etc/hosts") << rendition
            << LogLines::variantFetchFailed(
                   500, "Unsupported scheme \"file\": only http and https URLs can be downloaded",
                   rendition);
    }
}

void TestHlsRun::variantsThatGoNowhere() {
    QFETCH(QByteArray, variant);
    QFETCH(bool, rendition);
    QFETCH(QString, lastLine);
    // For a rendition the address under test moves from the variant line to the URI of an
    // #EXT-X-MEDIA tag, and the variant becomes video.m3u8. That one must not be asked for, as the
    // mp3 choice needs the audio alone.
    const QByteArray master =
        rendition
            ? "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"A\",DEFAULT=YES,URI=\"" +
                  variant + "\"\n#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nvideo.m3u8\n"
            : "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" + variant + '\n';
    serve("/master.m3u8", master);
    serve("/nested.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmaster.m3u8\n");
    m_server->route("/page.html", Reply::ok("<html>\n</html>\n", "text/html"));

    run("/master.m3u8?token=secret");

    if (lastLine.isEmpty())
        lastLine = LogLines::variantLeadsBack(m_server->url("/master.m3u8"), rendition);
    QCOMPARE(m_state->logLines.last(), lastLine);
    for (const QString &line : m_state->logLines)
        QVERIFY2(!line.contains("secret"), qPrintable(line));
    // The closing line is the sixth; a retry line before it would raise the count.
    QCOMPARE(m_state->logLines.size(), 6);
    QVERIFY(m_server->requests().size() <= 2); // the master, and the variant at most once
    QVERIFY(m_server->requestsTo("/video.m3u8").isEmpty());
    QVERIFY(nothingWritten());
}

// The two columns are the format while onDownload() is called and the format right after it has
// returned its task. Where they differ, in the last two rows, the outcome must follow the second.
void TestHlsRun::audioInARenditionOfItsOwn_data() {
    QTest::addColumn<bool>("mp3AtStart");
    QTest::addColumn<bool>("mp3");
    QTest::newRow("mp3") << true << true;
    QTest::newRow("mp4") << false << false;
    // The format counts as it stands when the master playlist is read.
    QTest::newRow("mp3 at the start, mp4 when the master is read") << true << false;
    QTest::newRow("mp4 at the start, mp3 when the master is read") << false << true;
}

// English is taken though Commentary comes first, because only English has DEFAULT=YES. Of the
// variants the one with 2500000 wins, and the blank behind its address must not become part of the
// URL.
void TestHlsRun::audioInARenditionOfItsOwn() {
    QFETCH(bool, mp3AtStart);
    QFETCH(bool, mp3);
    // A blank after the variant line, as some packagers leave one.
    serve("/show/master.m3u8",
          "#EXTM3U\n"
          "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Commentary\",URI=\"audio/c.m3u8\"\n"
          "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,"
          "URI=\"audio/en.m3u8\"\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=500000,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"aud\"\n"
          "low/index.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,"
          "mp4a.40.2\",AUDIO=\"aud\"\n"
          "hd/index.m3u8 \n");
    serve("/show/hd/index.m3u8", vorltest::vodPlaylist("v1.ts\nv2.ts\n"));
    serve("/show/audio/en.m3u8", vorltest::vodPlaylist("a1.aac\na2.aac\n"));
    for (const QByteArray name : {"hd/v1.ts", "hd/v2.ts", "audio/a1.aac", "audio/a2.aac"})
        m_server->route("/show/" + name, Reply::ok(media(name)));
    m_state->mp3Selected = mp3AtStart;
    m_state->urlField.text = m_server->url("/show/master.m3u8");

    // A QCoro task starts at once and runs up to its first wait, then hands control back here. The
    // next line thus changes the format after the start but before the master playlist's answer is
    // handled. run() would not do, since it returns only when the download is over.
    QCoro::Task<> running = m_state->onDownload();
    m_state->mp3Selected = mp3;
    QCoro::waitFor(running);

    const QString hd = QStringLiteral("Master playlist: downloading its variant with the highest "
                                      "bandwidth (1280x720, 2500000 bit/s).");
    const QStringList choice =
        mp3 ? QStringList{"Master playlist: mp3 is chosen, so the audio alone is downloaded: the "
                          "audio rendition \"English\" of the variant with the highest bandwidth "
                          "(DEFAULT=YES in group \"aud\")."}
            : QStringList{hd, "The variant's audio is in a rendition of its own (\"English\", "
                              "DEFAULT=YES in group \"aud\"): it is downloaded too, and the "
                              "picture and the sound are joined into one file."};
    // After the line of what the master offers.
    QCOMPARE(m_state->logLines.mid(4, choice.size() + 1),
             choice + QStringList{"download files..."});
    // These bytes are no media, so the sound cannot be joined: the picture stays alone.
    QCOMPARE(readFile(mp3 ? "temp/master.mp3" : "temp/master.mp4"),
             mp3 ? media("audio/a1.aac") + media("audio/a2.aac")
                 : media("hd/v1.ts") + media("hd/v2.ts"));
    // A failed join does not end the run: two more lines follow this one, and the picture is kept
    // as the output.
    if (!mp3) {
        QVERIFY(m_state->logLines.at(m_state->logLines.size() - 3)
                    .startsWith("The sound could not be added ("));
    }
    // The master, one media playlist and its two segments; for mp4 the sound's too.
    QCOMPARE(m_server->requests().size(), mp3 ? 4 : 7);
    // For mp4 the sound's segments stay with the record that names them, for a run that can join
    // them.
    QCOMPARE(QDir("temp").entryList(QDir::Files),
             mp3 ? QStringList{"master.mp3"}
                 : QStringList({"a1.aac", "a2.aac", "master.mp4", "master.mp4.resume"}));
}

void TestHlsRun::initSectionsGoBeforeTheirSegments() {
    // An init section with a byte range inside a bigger file, one without, then the first again:
    // each goes in front of the segments after its map.
    const QByteArray container = media("header", 100) + media("initA", 700) + media("rest", 50);
    // The map's range 700@100 means 700 bytes from offset 100, so bytes 100 to 799: exactly the
    // initA part between the 100 bytes of header and the 50 of rest. A cut one byte off would take
    // in a piece of a neighbour.
    serveFile("container.mp4", container);
    m_server->route("/initB.mp4", Reply::ok(media("initB", 500)));
    for (const QByteArray name : {"s1", "s2", "s3", "s4"})
        m_server->route("/" + name + ".m4s", Reply::ok(media(name)));
    serve("/fmp4.m3u8", "#EXTM3U\n#EXT-X-VERSION:7\n"
                        "#EXT-X-MAP:URI=\"container.mp4\",BYTERANGE=\"700@100\"\n"
                        "#EXTINF:1,\ns1.m4s\n#EXTINF:1,\ns2.m4s\n"
                        "#EXT-X-MAP:URI=\"initB.mp4\"\n"
                        "#EXTINF:1,\ns3.m4s\n"
                        "#EXT-X-MAP:URI=\"container.mp4\",BYTERANGE=\"700@100\"\n"
                        "#EXTINF:1,\ns4.m4s\n#EXT-X-ENDLIST\n");
    m_state->mp3Selected = false;

    run("/fmp4.m3u8");

    const QByteArray initA = media("initA", 700);
    QCOMPARE(readFile("temp/fmp4.mp4"), initA + media("s1") + media("s2") + media("initB", 500) +
                                            media("s3") + initA + media("s4"));
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"fmp4.mp4"});
    QCOMPARE(m_state->doneCount, 4); // segments count, init sections do not
    const QList<RecordedRequest> ranged = m_server->requestsTo("/container.mp4");
    // The range is fetched each time its map comes into force and not once per segment: s1 and s2
    // share one fetch, and s4 needs another because initB stood in between.
    QCOMPARE(ranged.size(), 2);
    QCOMPARE(ranged[0].header("Range"), QByteArray("bytes=100-799"));
}

void TestHlsRun::aes128SegmentsAreDecrypted() {
    // Key 1 with the sequence number as IV (the sequence starts at 5), then key 1 with an IV of
    // its own, then key 2, then the clear again.
    const QByteArray iv = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    // This key stands in two key tags, one without an IV and one with it. A single fetch can serve
    // both, since the IV belongs to the tag and not to the key.
    m_server->route("/keys/k1", Reply::ok(kKey1, "application/octet-stream"));
    m_server->route("/keys/k2?session=abc", Reply::ok(kKey2));
    m_server->route("/s1.ts", Reply::ok(aesCbcEncrypt(media("s1"), kKey1, sequenceIvOf(5))));
    // 4096 is a multiple of 16, so PKCS#7 padding adds a whole block that has to be taken off
    // again. The single byte of s3 is the other extreme: one block, of which 15 bytes are padding.
    m_server->route("/s2.ts", Reply::ok(aesCbcEncrypt(media("s2", 4096), kKey1, sequenceIvOf(6))));
    m_server->route("/s3.ts", Reply::ok(aesCbcEncrypt(media("s3", 1), kKey1, iv)));
    m_server->route("/s4.ts", Reply::ok(aesCbcEncrypt(media("s4"), kKey2, iv)));
    m_server->route("/s5.ts", Reply::ok(media("s5")));
    serve("/enc.m3u8",
          "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:5\n"
          "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k1\"\n"
          "#EXTINF:1,\ns1.ts\n#EXTINF:1,\ns2.ts\n"
          "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k1\",IV=0xa0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n"
          "#EXTINF:1,\ns3.ts\n"
          "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/"
          "k2?session=abc\",IV=0xA0A1A2A3A4A5A6A7A8A9AAABACADAEAF\n"
          "#EXTINF:1,\ns4.ts\n"
          "#EXT-X-KEY:METHOD=NONE\n"
          "#EXTINF:1,\ns5.ts\n#EXT-X-ENDLIST\n");

    run("/enc.m3u8");

    QCOMPARE(readFile("temp/enc.mp3"),
             media("s1") + media("s2", 4096) + media("s3", 1) + media("s4") + media("s5"));
    QCOMPARE(m_server->requestsTo("/keys/k1").size(), 1); // one fetch per key URI
    QCOMPARE(m_server->requestsTo("/keys/k2").size(), 1);
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"enc.mp3"});
}

void TestHlsRun::encryptedInitSections() {
    // The key in effect where a map stands applies to it, with the tag's IV (a map has no
    // sequence number to stand in for one); its segments use the same IV or their own number.
    const QByteArray iv = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");
    m_server->route("/k", Reply::ok(kKey1));
    m_server->route("/initA.mp4", Reply::ok(aesCbcEncrypt(media("initA", 600), kKey1, iv)));
    // IV=0x4 is shorter than 16 bytes and is filled with zeros on the left, which makes it equal
    // to sequenceIvOf(4). The sequence starts at 3, so s4 is number 4 and the tag and the number
    // agree there.
    m_server->route("/initB.mp4",
                    Reply::ok(aesCbcEncrypt(media("initB", 600), kKey1, sequenceIvOf(4))));
    // The second key tag has no IV, so s3 falls back to its own number, 3. That tag stands after
    // the first map and therefore leaves initA with the IV of the first tag.
    m_server->route("/s3.m4s", Reply::ok(aesCbcEncrypt(media("s3"), kKey1, sequenceIvOf(3))));
    m_server->route("/s4.m4s", Reply::ok(aesCbcEncrypt(media("s4"), kKey1, sequenceIvOf(4))));
    serve("/fmp4.m3u8", vorltest::vodPlaylist("#EXT-X-MEDIA-SEQUENCE:3\n"
                                              "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x"
                                              "0f0e0d0c0b0a09080706050403020100\n"
                                              "#EXT-X-MAP:URI=\"initA.mp4\"\n"
                                              "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n"
                                              "s3.m4s\n"
                                              "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x4\n"
                                              "#EXT-X-MAP:URI=\"initB.mp4\"\n"
                                              "s4.m4s\n"));

    run("/fmp4.m3u8");

    QCOMPARE(readFile("temp/fmp4.mp3"),
             media("initA", 600) + media("s3") + media("initB", 600) + media("s4"));
    QCOMPARE(m_server->requestsTo("/k").size(), 1);
}

void TestHlsRun::unusableKeysEndTheRun_data() {
    QTest::addColumn<QByteArray>("keyUri");
    QTest::addColumn<Reply>("keyReply");
    QTest::addColumn<QString>("lastLine");

    const QByteArray key = "k.bin";
    // A key's failure is reported for the segment that needs it first, here 1 of 2, and names the
    // URI as the playlist has it. Both values go in with one arg() call, so a "%1" within the
    // first would not be replaced by the second.
    const auto keyFailed = [](const QByteArray &uri, const QString &reason) {
        return QStringLiteral("Key for segment 1/2 (%1) failed: %2")
            .arg(QString::fromLatin1(uri), reason);
    };
    const QString scheme =
        QStringLiteral("Unsupported scheme \"%1\": only http and https URLs can be downloaded");
    const QByteArray dataUri = "data:;base64,AAECAwQFBgcICQoLDA0ODw==";
    const QByteArray fileUri = "file:///etc/passwd";

    QTest::newRow("missing key") << key << Reply::withStatus(404, "Not Found")
                                 << keyFailed(key, "HTTP 404 Not Found");
    // A login page sent as a success: 6 + 5 + 7 = 18 bytes, so its length gives it away.
    QTest::newRow("not a key") << key << Reply::ok("<html>login</html>")
                               << keyFailed(key, "The key is 18 bytes long; AES-128 needs 16");
    QTest::newRow("huge answer") << key << Reply::ok(QByteArray(100000, 'k'))
                                 << keyFailed(key, "The answer is larger than 4096 bytes");
    // In the next two rows the Reply is only a filler: the key URI does not lead to k.bin, and its
    // scheme is turned down.
    QTest::newRow("data URI") << dataUri << Reply() << keyFailed(dataUri, scheme.arg("data"));
    QTest::newRow("file URI") << fileUri << Reply() << keyFailed(fileUri, scheme.arg("file"));
    QTest::newRow("redirect to file")
        << key << Reply::redirect(fileUri)
        << keyFailed(key, "Redirect to \"file:///etc/passwd\" refused: only http and https URLs "
                          "can be fetched");
    // A key of the right length is accepted as such, and the failure shows only when the padding
    // of s1 is checked, so the line names the segment and not the key. Keys, IV and content are
    // fixed, so this wrong key breaks the padding in the same way in every run.
    QTest::newRow("wrong key") << key << Reply::ok(kKey2)
                               << "Segment 1/2 (s1.ts) failed: The segment could not be "
                                  "decrypted: the padding is wrong (wrong key or IV?)";
}

void TestHlsRun::unusableKeysEndTheRun() {
    QFETCH(QByteArray, keyUri);
    QFETCH(Reply, keyReply);
    QFETCH(QString, lastLine);
    m_server->route("/k.bin", keyReply);
    // The playlist sets no #EXT-X-MEDIA-SEQUENCE, so numbering starts at 0 and the IVs are those
    // of 0 and 1.
    m_server->route("/s1.ts", Reply::ok(aesCbcEncrypt(media("s1"), kKey1, sequenceIvOf(0))));
    m_server->route("/s2.ts", Reply::ok(aesCbcEncrypt(media("s2"), kKey1, sequenceIvOf(1))));
    serve("/enc.m3u8", vorltest::vodPlaylist("#EXT-X-KEY:METHOD=AES-128,URI=\"" + keyUri +
                                             "\"\ns1.ts\ns2.ts\n"));

    run("/enc.m3u8");

    QCOMPARE(m_state->logLines.last(), lastLine);
    QVERIFY(m_server->requestsTo("/s2.ts").isEmpty());
    // Neither the key nor undecryptable bytes are left on disk.
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList());
}

// s1.ts comes before the key tag and is in the clear, yet it is not fetched: the whole playlist is
// checked first. The one request counted is the playlist itself.
void TestHlsRun::unsupportedEncryptionIsRefusedBeforeAnyDownload() {
    serve("/sample.m3u8", vorltest::vodPlaylist("s1.ts\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\","
                                                "KEYFORMAT=\"identity\"\ns2.ts\n"));

    run("/sample.m3u8");

    QCOMPARE(m_state->logLines.last(), LogLines::unsupportedEncryption("SAMPLE-AES"));
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY(nothingWritten());
}

void TestHlsRun::byteRangesAreCutExactly_data() {
    QTest::addColumn<bool>("serverHonoursRange");
    QTest::newRow("206 answers") << true;
    QTest::newRow("Range ignored, whole resource sent") << false;
}

// Both rows must give the same file and the same Range headers. When the answer is the whole
// resource, the run has to cut the range out itself.
void TestHlsRun::byteRangesAreCutExactly() {
    QFETCH(bool, serverHonoursRange);
    const QByteArray all = media("all", 5000);
    if (serverHonoursRange) {
        serveFile("all.ts", all);
    } else {
        m_server->route("/all.ts", Reply::ok(all));
    }
    // A length without an offset goes on where the range before it ended: 1500 after 1000@0 starts
    // at 1000 and ends at 2499. 7@4993 takes the last seven of the 5000 bytes, and 300@2600 then
    // goes back, so the ranges are not one forward pass.
    serve("/ranges.m3u8", vorltest::vodPlaylist("#EXTINF:1,\n#EXT-X-BYTERANGE:1000@0\nall.ts\n"
                                                "#EXTINF:1,\n#EXT-X-BYTERANGE:1500\nall.ts\n"
                                                "#EXTINF:1,\n#EXT-X-BYTERANGE:7@4993\nall.ts\n"
                                                "#EXTINF:1,\n#EXT-X-BYTERANGE:300@2600\nall.ts\n"));

    run("/ranges.m3u8");

    QCOMPARE(readFile("temp/ranges.mp3"),
             all.mid(0, 1000) + all.mid(1000, 1500) + all.mid(4993, 7) + all.mid(2600, 300));
    QStringList asked;
    for (const RecordedRequest &request : m_server->requestsTo("/all.ts"))
        asked << QString::fromLatin1(request.header("Range"));
    QCOMPARE(asked,
             (QStringList{"bytes=0-999", "bytes=1000-2499", "bytes=4993-4999", "bytes=2600-2899"}));
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"ranges.mp3"});
}

void TestHlsRun::rangeAnswerThatDoesNotFit_data() {
    QTest::addColumn<QByteArray>("playlist");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("another part sent") << QByteArray("#EXT-X-BYTERANGE:100@200\nwrong.ts\n")
                                       << "Segment 1/1 (wrong.ts) failed: Asked for bytes "
                                          "200-299, the server sent \"bytes 0-99/5000\"";
    // short.ts holds 150 bytes. 100@100 begins inside it but would run to 199, leaving half a
    // segment; 100@1000 begins behind its end. Both have to fail instead of storing what there is.
    QTest::newRow("whole resource too short")
        << QByteArray("#EXT-X-BYTERANGE:100@100\nshort.ts\n")
        << "Segment 1/1 (short.ts) failed: Asked for bytes 100-199 of a resource that holds 150 "
           "bytes";
    QTest::newRow("beyond the whole resource")
        << QByteArray("#EXT-X-BYTERANGE:100@1000\nshort.ts\n")
        << "Segment 1/1 (short.ts) failed: Asked for bytes 1000-1099 of a resource that holds "
           "150 bytes";
}

void TestHlsRun::rangeAnswerThatDoesNotFit() {
    QFETCH(QByteArray, playlist);
    QFETCH(QString, lastLine);
    // The body has the 100 bytes that were asked for, so its length proves nothing; only
    // Content-Range shows that they are bytes 0-99 and not 200-299.
    Reply wrongPart = Reply::withStatus(206, "Partial Content", media("x", 100));
    wrongPart.headers.emplaceBack("Content-Range", "bytes 0-99/5000");
    m_server->route("/wrong.ts", wrongPart);
    m_server->route("/short.ts", Reply::ok(media("y", 150)));
    serve("/ranges.m3u8", vorltest::vodPlaylist(playlist));

    run("/ranges.m3u8");

    QCOMPARE(m_state->logLines.last(), lastLine);
    // entryList() is empty for a folder that does not exist as well, so this holds whether or not
    // temp/ was created.
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList());
}

void TestHlsRun::livePlaylistSaysSo() {
    m_server->route("/s1.ts", Reply::ok(media("s1")));
    m_server->route("/s2.ts", Reply::ok(media("s2")));
    // Without #EXT-X-ENDLIST the playlist counts as live and is loaded again for new segments. The
    // server keeps giving the same two, so each must be stored once and the run has to end by
    // itself.
    serve("/live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns1.ts\n#EXTINF:2,\ns2.ts\n");

    run("/live.m3u8");

    // Recorded until no new segment has come for a minute.
    QCOMPARE(m_state->logLines.mid(2, 2),
             (QStringList{"analyse file...", LogLines::recordingLive()}));
    QVERIFY(m_state->logLines.contains(LogLines::streamIdle(60, 4, 2)));
    QCOMPARE(readFile("temp/live.mp3"), media("s1") + media("s2"));
}

void TestHlsRun::gapsAreLeftOut() {
    // The server has the gap's resource: its bytes must still stay out of the file.
    for (const QByteArray name : {"s1", "s2", "s3"})
        m_server->route("/" + name + ".ts", Reply::ok(media(name)));
    serve("/gap.m3u8", vorltest::vodPlaylist("#EXTINF:4.004,\ns1.ts\n"
                                             "#EXT-X-GAP\n#EXTINF:4.004,\ns2.ts\n"
                                             "#EXTINF:4.004,\ns3.ts\n"));

    run("/gap.m3u8");

    QCOMPARE(m_state->logLines.mid(2, 3),
             (QStringList{"analyse file...",
                          "1 segment is marked as a gap (#EXT-X-GAP, 4.004 s): it holds no media "
                          "and is left out of the file.",
                          "download files..."}));
    QCOMPARE(readFile("temp/gap.mp3"), media("s1") + media("s3"));
    QVERIFY(m_server->requestsTo("/s2.ts").isEmpty());
    // The gap is taken out of the total as well: two of two give a progress of 1.0, where two of
    // three would stop short of it.
    QCOMPARE(m_state->doneCount, 2);
    QCOMPARE(m_state->progress, 1.0);
}

void TestHlsRun::variablesInSegmentAndKeyUris() {
    // The token comes from the playlist's own URL, the folder from a definition.
    const QByteArray token = "t0k3n-s3cret";
    m_server->route("/v1/keys/k.bin?token=" + token, Reply::ok(kKey1));
    m_server->route("/v1/s1.ts?token=" + token,
                    Reply::ok(aesCbcEncrypt(media("s1"), kKey1, sequenceIvOf(0))));
    m_server->route("/v1/s2.ts?token=" + token,
                    Reply::ok(aesCbcEncrypt(media("s2"), kKey1, sequenceIvOf(1))));
    // Variables are replaced before the address is resolved: {$dir}s1.ts becomes /v1/s1.ts, a path
    // from the server's root, with the token in its query. The key's URI is treated alike.
    serve(
        "/show.m3u8?token=" + token,
        vorltest::vodPlaylist("#EXT-X-DEFINE:QUERYPARAM=\"token\"\n"
                              "#EXT-X-DEFINE:NAME=\"dir\",VALUE=\"/v1/\"\n"
                              "#EXT-X-KEY:METHOD=AES-128,URI=\"{$dir}keys/k.bin?token={$token}\"\n"
                              "#EXTINF:1,\n{$dir}s1.ts?token={$token}\n"
                              "#EXTINF:1,\n{$dir}s2.ts?token={$token}\n"));

    run("/show.m3u8?token=" + token);

    QCOMPARE(readFile("temp/show.mp3"), media("s1") + media("s2"));
    QCOMPARE(m_server->requestsTo("/v1/keys/k.bin").size(), 1);
    QCOMPARE(m_server->requests().size(), 4); // the playlist, the key, two segments
    for (const QString &line : m_state->logLines)
        QVERIFY2(!line.contains(QString::fromLatin1(token)), qPrintable(line));
}

void TestHlsRun::variableImportedFromTheMaster() {
    const QByteArray token = "t0k3n-s3cret";
    // The variant's own address comes from a variable too: {$hd} becomes hd/index.m3u8. A master's
    // definition reaches the variant only through IMPORT, so without that tag {$token} would have
    // no value there.
    serve("/show/master.m3u8?token=" + token,
          "#EXTM3U\n"
          "#EXT-X-DEFINE:QUERYPARAM=\"token\"\n"
          "#EXT-X-DEFINE:NAME=\"hd\",VALUE=\"hd/index.m3u8\"\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=500000\nlow/index.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\n{$hd}\n");
    // Only the master's URL holds the token: the variant has it from the master alone.
    serve("/show/hd/index.m3u8",
          vorltest::vodPlaylist(
              "#EXT-X-DEFINE:IMPORT=\"token\"\n"
              "#EXTINF:1,\na.ts?token={$token}\n#EXTINF:1,\nb.ts?token={$token}\n"));
    m_server->route("/show/hd/a.ts?token=" + token, Reply::ok(media("a")));
    m_server->route("/show/hd/b.ts?token=" + token, Reply::ok(media("b")));

    run("/show/master.m3u8?token=" + token);

    QCOMPARE(readFile("temp/master.mp3"), media("a") + media("b"));
    QCOMPARE(m_state->logLines[4], QStringLiteral("Master playlist: downloading its variant with "
                                                  "the highest bandwidth (1280x720, 2500000 "
                                                  "bit/s)."));
    QCOMPARE(m_server->requests().size(), 4);
    for (const QString &line : m_state->logLines)
        QVERIFY2(!line.contains(QString::fromLatin1(token)), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestHlsRun)
#include "tst_hls_run.moc"

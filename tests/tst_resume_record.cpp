/*
 * Checks how a resume record is written, read back and refused, and when two downloads count as
 * the same stream. Lines made by the writer functions go through readResumeRecord(), which answers
 * with a record, a refusal text or the sign that the record belongs to another stream. The first
 * test makes its lines with those functions; the table tests mostly spell them out by hand, so
 * that they can hold what the writer would not produce. The last pair of tests builds an identity
 * from an output path, a URL and a parsed playlist, and compares the texts.
 */
#include "hls/hls_playlist.h"
#include "recovery/record/resume_record.h"
#include "recovery/record/stream_identity.h"

#include <QTest>

namespace {

// Both identities have the same form, 64 hexadecimal digits, so a record headed with kOther is
// turned away for its value and not for its shape.
const QByteArray kStream(64, 'a');
const QByteArray kOther(64, 'b');
// A SHA-256 digest is 32 bytes, hence 64 digits in the text form.
const QByteArray kSha = QByteArray(64, '0');

QByteArray head(const QByteArray &stream = kStream) {
    return recordHead(stream);
}

// Index and path go in as they are, without escaping, so a row can pass "-1" or "01" and must
// write percent escapes itself.
QByteArray piece(const QByteArray &index, const QByteArray &path) {
    return "piece " + index + " 10 " + kSha + ' ' + path + '\n';
}

} // namespace

// The record is read as outside input: what a run did not write is refused whole, and nothing of
// its text reaches the reason.
class TestResumeRecord : public QObject {
    Q_OBJECT

private slots:
    void writtenLinesReadBack() {
        // The name holds a blank, which also separates the fields of a line, a percent sign, which
        // also starts an escape, and a letter outside ASCII. All three must come back unchanged.
        const RecordedPiece first{4096, QByteArray(32, '\x11'), "temp/hd/a b%é.ts"};
        const RecordedPiece again{10, QByteArray(32, '\x22'), "temp/x.ts"};
        const RecordedMerge merge{"temp/show.mp4.part", 1, 4096};
        // Piece 3 is written twice with different sizes, 4096 and then 10, as happens when a
        // segment is fetched again. The record is appended to, so the reader has to settle the
        // repeat.
        const QByteArray text = recordHead(kStream) + pieceLine(0, first) + pieceLine(3, first) +
                                pieceLine(3, again) + mergedLine(merge);
        // The last argument is the number of segments. With 4 the valid indexes are 0 to 3, so
        // piece 3 is the highest one allowed.
        const RecordReading reading = readResumeRecord(text, kStream, 4);
        // Ends the test before the optional is dereferenced below, and prints the reason for the
        // refusal.
        QVERIFY2(reading.record, qPrintable(reading.refusal));
        QCOMPARE(reading.record->pieces.size(), 2);
        QCOMPARE(reading.record->pieces[0].savePath, first.savePath);
        QCOMPARE(reading.record->pieces[0].sha256, first.sha256);
        QCOMPARE(reading.record->pieces[3].size, 10); // the later line holds
        QCOMPARE(reading.record->merge->partPath, merge.partPath);
        QCOMPARE(reading.record->merge->length, 4096);
        // One line each: a name cannot break a line.
        QCOMPARE(pieceLine(0, first).count('\n'), 1);
    }

    void readings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("pieces"); // read, or -1 when refused
        QTest::addColumn<bool>("otherStream");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("head alone") << head() << 0 << false << QString();
        // The missing line break is what marks the last line as unfinished: it is dropped and
        // piece 0 is kept. The "short hash" row has the same kind of short digest with its line
        // break, and there the whole record is refused.
        QTest::newRow("last line cut short by a kill")
            << head() + piece("0", "temp/a.ts") + "piece 1 10 00" << 1 << false << QString();
        // The stream is compared before the lines after the head are judged, so "anything" does
        // not lead to a refusal text.
        QTest::newRow("another stream") << head(kOther) + "anything\n" << -1 << true << QString();
        QTest::newRow("empty") << QByteArray() << -1 << false << "it is not a resume record";
        // The first line, "vorl-resume 1" with its line break, is 14 bytes long. mid(14) cuts it
        // off and keeps the stream line, so just the version differs.
        QTest::newRow("other head")
            << "vorl-resume 2\n" + head().mid(14) << -1 << false << "it is not a resume record";
        QTest::newRow("stream not hex") << QByteArray("vorl-resume 1\nstream zz\n") << -1 << false
                                        << "its line 2 cannot be read";
        QTest::newRow("index past the count")
            << head() + piece("4", "temp/a.ts") << -1 << false << "its line 3 cannot be read";
        QTest::newRow("negative index")
            << head() + piece("-1", "temp/a.ts") << -1 << false << "its line 3 cannot be read";
        QTest::newRow("leading zero")
            << head() + piece("01", "temp/a.ts") << -1 << false << "its line 3 cannot be read";
        // The number is made of digits alone but exceeds 9223372036854775807, the largest signed
        // 64-bit value, so it must be refused and not wrap round.
        QTest::newRow("size too long")
            << head() + "piece 0 9999999999999999999 " + kSha + " temp/a.ts\n"
            << -1 << false << "its line 3 cannot be read";
        QTest::newRow("short hash") << head() + "piece 0 10 00 temp/a.ts\n"
                                    << -1 << false << "its line 3 cannot be read";
        QTest::newRow("unknown line") << head() + "rm -rf /\n"
                                      << -1 << false << "its line 3 cannot be read";
        QTest::newRow("dot dot") << head() + piece("0", "temp/../a.ts") << -1 << false
                                 << "it names a file outside temp/";
        // %2E is a dot. The path has to be checked after decoding, or this row would pass where
        // the plain one above fails.
        QTest::newRow("dot dot encoded") << head() + piece("0", "temp/%2E%2E/a.ts") << -1 << false
                                         << "it names a file outside temp/";
        QTest::newRow("absolute") << head() + piece("0", "/etc/passwd") << -1 << false
                                  << "it names a file outside temp/";
        QTest::newRow("temp itself")
            << head() + piece("0", "temp") << -1 << false << "it names a file outside temp/";
        // %5C is a backslash, which separates folders on Windows, so "..\a.ts" would climb out of
        // temp/ there.
        QTest::newRow("backslash") << head() + piece("0", "temp/..%5Ca.ts") << -1 << false
                                   << "it names a file outside temp/";
        QTest::newRow("line break in a name") << head() + piece("0", "temp/a%0A.ts") << -1 << false
                                              << "it names a file outside temp/";
        // The byte FF occurs in no valid UTF-8 text, so the name cannot be decoded without loss.
        QTest::newRow("not UTF-8")
            << head() + piece("0", "temp/%FF.ts") << -1 << false << "it names a file outside temp/";
        QTest::newRow("merge outside") << head() + "merged ../x.part 1 10\n"
                                       << -1 << false << "it names a file outside temp/";
        QTest::newRow("merge past the count") << head() + "merged temp/x.part 5 10\n"
                                              << -1 << false << "its line 3 cannot be read";
    }

    void readings() {
        QFETCH(QByteArray, text);
        QFETCH(int, pieces);
        QFETCH(bool, otherStream);
        QFETCH(QString, refusal);
        const RecordReading reading = readResumeRecord(text, kStream, 4);
        QCOMPARE(reading.otherStream, otherStream);
        QCOMPARE(reading.refusal, refusal);
        // A row with -1 expects no record at all, not an empty one; "head alone" expects a record
        // with 0 pieces.
        QCOMPARE(reading.record.has_value(), pieces >= 0);
        if (reading.record)
            QCOMPARE(reading.record->pieces.size(), pieces);
    }

    void sameStream_data() {
        QTest::addColumn<QString>("outputA");
        QTest::addColumn<QString>("urlA");
        QTest::addColumn<QString>("playlistA");
        QTest::addColumn<QString>("outputB");
        QTest::addColumn<QString>("urlB");
        QTest::addColumn<QString>("playlistB");
        QTest::addColumn<bool>("same");
        const QString out = "temp/show.mp4";
        const QString url = "https://cdn.example/v/show.m3u8?token=1";
        const QString list = "#EXTM3U\n#EXTINF:2,\na.ts?token=1\n#EXTINF:2,\nb.ts?token=1\n";
        // The token changes in the playlist's URL and in both entries. Servers hand out new tokens
        // for the same files, so queries must not count.
        QTest::newRow("new token everywhere")
            << out << url << list << out << "https://cdn.example/v/show.m3u8?token=2"
            << QString(list).replace("token=1", "token=2") << true;
        QTest::newRow("new sign-in in the URL")
            << out << url << list << out << "https://user:pw@cdn.example/v/show.m3u8" << list
            << true;
        QTest::newRow("other format")
            << out << url << list << "temp/show.mp3" << url << list << false;
        // The playlist text is the same, but its relative entries now resolve to /w/ and so name
        // other files.
        QTest::newRow("other folder on the server")
            << out << url << list << out << "https://cdn.example/w/show.m3u8?token=1" << list
            << false;
        QTest::newRow("one segment more")
            << out << url << list << out << url << list + "#EXTINF:2,\nc.ts\n"
            << false;
        // File and length agree, 10 bytes of a.ts, and just the offset moves from 0 to 10. The
        // bytes are different ones, so the offset has to count.
        QTest::newRow("another byte range")
            << out << url << "#EXTM3U\n#EXT-X-BYTERANGE:10@0\na.ts\n"
            << out << url << "#EXTM3U\n#EXT-X-BYTERANGE:10@10\na.ts\n"
            << false;
        QTest::newRow("another key")
            << out << url << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\na.ts\n"
            << out << url << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\na.ts\n"
            << false;
        // The key's address is treated like a segment's: "k" stays the same and its query is left
        // out.
        QTest::newRow("same key, new token")
            << out << url << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k?t=1\"\na.ts\n"
            << out << url << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k?t=2\"\na.ts\n"
            << true;
        QTest::newRow("another init section")
            << out << url << "#EXTM3U\n#EXT-X-MAP:URI=\"i1.mp4\"\na.m4s\n"
            << out << url << "#EXTM3U\n#EXT-X-MAP:URI=\"i2.mp4\"\na.m4s\n"
            << false;
    }

    void sameStream() {
        QFETCH(QString, outputA);
        QFETCH(QString, urlA);
        QFETCH(QString, playlistA);
        QFETCH(QString, outputB);
        QFETCH(QString, urlB);
        QFETCH(QString, playlistB);
        QFETCH(bool, same);
        // Takes the steps in the order the class needs: the output path on construction, then the
        // playlist with the URL its entries resolve against, then the text.
        const auto identity = [](const QString &output, const QString &url, const QString &text) {
            const PlaylistParse parse = parsePlaylist(text);
            StreamIdentity identity(output);
            identity.addPlaylist(QUrl(url), parse.media);
            return identity.text();
        };
        QCOMPARE(identity(outputA, urlA, playlistA) == identity(outputB, urlB, playlistB), same);
        // Equal texts alone would not show that the password from the sign-in row was kept out.
        QVERIFY(!identity(outputB, urlB, playlistB).contains("pw"));
    }
};

QTEST_GUILESS_MAIN(TestResumeRecord)
#include "tst_resume_record.moc"

#include "job/hls_playlist.h"
#include "job/playlist.h"

#include <QTest>

namespace {

using Kind = PlaylistParse::Kind;

QByteArray hex(const std::optional<QByteArray> &bytes) {
    return bytes ? bytes->toHex() : QByteArray("<none>");
}

} // namespace

class TestHlsPlaylist : public QObject {
    Q_OBJECT

private slots:
    void refusesWhatIsNoPlaylist_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");

        QTest::newRow("HTML") << "<!DOCTYPE html>\n<html>"
                              << "The answer is not an HLS playlist: it does not begin with "
                                 "#EXTM3U but with \"<!DOCTYPE html>\"; nothing was downloaded.";
        QTest::newRow("JSON error") << "{\"error\":\"expired\"}"
                                    << "The answer is not an HLS playlist: it does not begin with "
                                       "#EXTM3U but with \"{\"error\":\"expired\"}\"; nothing was "
                                       "downloaded.";
        QTest::newRow("bare lines") << "s1.ts\ns2.ts\n"
                                    << "The answer is not an HLS playlist: it does not begin with "
                                       "#EXTM3U but with \"s1.ts\"; nothing was downloaded.";
        QTest::newRow("header not first") << "\n#EXTM3U\ns1.ts"
                                          << "The answer is not an HLS playlist: it begins with a "
                                             "blank line instead of #EXTM3U; nothing was "
                                             "downloaded.";
        QTest::newRow("blank") << " \r\n\t\n"
                               << "The answer is not an HLS playlist: it is empty or blank; "
                                  "nothing was downloaded.";
        QTest::newRow("control characters") << QString("\x01\x02garbage\x7f")
                                            << "The answer is not an HLS playlist: it does not "
                                               "begin with #EXTM3U but with \"??garbage?\"; "
                                               "nothing was downloaded.";
    }

    void refusesWhatIsNoPlaylist() {
        QFETCH(QString, body);
        QFETCH(QString, error);
        const PlaylistParse parse = parsePlaylist(body);
        QCOMPARE(parse.kind, Kind::NotPlaylist);
        QCOMPARE(parse.error, error);
    }

    void plainPlaylistReadsAsBefore_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("tags and segments")
            << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ns1.ts\n#EXTINF:10,\ns2.ts\n";
        QTest::newRow("byte-order mark, CRLF, blanks")
            << "\uFEFF#EXTM3U\r\n#EXTINF:10,\r\ns1.ts\r\n\r\n  \n #not a tag\ns1.ts\r\n";
        QTest::newRow("no segment") << "#EXTM3U\n#EXT-X-ENDLIST";
    }

    void plainPlaylistReadsAsBefore() {
        QFETCH(QString, body);
        const PlaylistParse parse = parsePlaylist(body);
        QCOMPARE(parse.kind, Kind::Media);
        QStringList uris;
        for (const MediaSegment &segment : parse.media.segments) {
            uris << segment.uri;
            QVERIFY(!segment.range && !segment.key && !segment.map);
        }
        QCOMPARE(uris, segmentLines(body));
    }

    void completeOrLive_data() {
        QTest::addColumn<QString>("tags");
        QTest::addColumn<bool>("complete");
        QTest::newRow("ENDLIST") << "#EXT-X-ENDLIST\n" << true;
        QTest::newRow("VOD") << "#EXT-X-PLAYLIST-TYPE:VOD\n" << true;
        QTest::newRow("EVENT") << "#EXT-X-PLAYLIST-TYPE:EVENT\n" << false;
        QTest::newRow("neither") << "" << false;
    }

    void completeOrLive() {
        QFETCH(QString, tags);
        QFETCH(bool, complete);
        const PlaylistParse parse = parsePlaylist("#EXTM3U\n" + tags + "s1.ts\n");
        QCOMPARE(parse.kind, Kind::Media);
        QCOMPARE(parse.media.complete, complete);
    }

    void masterPlaylistVariants() {
        const PlaylistParse parse =
            parsePlaylist("#EXTM3U\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1."
                          "4d401e,mp4a.40.2\"\n"
                          "low/index.m3u8\n"
                          "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9000000,URI=\"iframes.m3u8\"\n"
                          "#EXT-X-STREAM-INF:CODECS=\"a,b\",BANDWIDTH=2000000,RESOLUTION=1280x720\n"
                          "hd/index.m3u8\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1920x1080\n"
                          "equal/index.m3u8\n"
                          "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=5000000\n"
                          "audio/index.m3u8\n");
        QCOMPARE(parse.kind, Kind::Master);
        QCOMPARE(parse.variants.size(), 4);
        QCOMPARE(parse.variants[0].bandwidth, 800000);
        QCOMPARE(parse.variants[0].resolution, QStringLiteral("640x360"));
        QCOMPARE(parse.variants[3].bandwidth, 0); // no BANDWIDTH counts as the lowest
        QCOMPARE(parse.variants[3].resolution, QString());
        // The quoted CODECS list holds a comma and must not end the attribute list.
        QCOMPARE(parse.variants[1].bandwidth, 2000000);
        QCOMPARE(parse.variants[bestVariant(parse.variants)].uri, QStringLiteral("hd/index.m3u8"));
    }

    void audioRenditions() {
        const PlaylistParse parse = parsePlaylist(
            "#EXTM3U\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English, main\",LANGUAGE=\"en\","
            "DEFAULT=YES,AUTOSELECT=YES,URI=\"audio/en.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",URI=\"s.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Muxed\",DEFAULT=NO,AUTOSELECT=yes\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"aud\","
            "SUBTITLES=\"subs\"\n"
            "video/index.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=64000\n"
            "plain/index.m3u8\n");
        QCOMPARE(parse.kind, Kind::Master);
        QCOMPARE(parse.audioRenditions.size(), 2); // subtitles are no audio
        const AudioRendition &main = parse.audioRenditions[0];
        QCOMPARE(main.groupId, QStringLiteral("aud"));
        QCOMPARE(main.name, QStringLiteral("English, main"));
        QCOMPARE(main.uri, QStringLiteral("audio/en.m3u8"));
        QVERIFY(main.isDefault && main.autoselect);
        const AudioRendition &muxed = parse.audioRenditions[1];
        QCOMPARE(muxed.uri, QString());
        QVERIFY(!muxed.isDefault && !muxed.autoselect); // enumerated strings are upper case
        QCOMPARE(parse.variants[0].codecs, QStringLiteral("avc1.4d401e,mp4a.40.2"));
        QCOMPARE(parse.variants[0].audioGroup, QStringLiteral("aud"));
        QCOMPARE(parse.variants[1].codecs, QString());
        QCOMPARE(parse.variants[1].audioGroup, QString());
    }

    void masterWithoutVariantIsRefused() {
        const PlaylistParse parse =
            parsePlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n");
        QCOMPARE(parse.kind, Kind::Unusable);
        QCOMPARE(parse.error, QStringLiteral("The master playlist lists no variant stream; nothing "
                                             "was downloaded."));
    }

    void byteRanges() {
        const PlaylistParse parse = parsePlaylist("#EXTM3U\n"
                                                  "#EXT-X-BYTERANGE:100@0\n"
                                                  "all.ts\n"
                                                  "#EXT-X-BYTERANGE:50\n"
                                                  "all.ts\n"
                                                  "#EXT-X-BYTERANGE:70\n"
                                                  "other.ts\n"
                                                  "#EXT-X-BYTERANGE:25\n"
                                                  "all.ts\n"
                                                  "whole.ts\n"
                                                  "#EXT-X-BYTERANGE:10@1000\n"
                                                  "all.ts\n");
        QCOMPARE(parse.kind, Kind::Media);
        const QList<MediaSegment> &s = parse.media.segments;
        QCOMPARE(s.size(), 6);
        const auto range = [&](int i) {
            return s[i].range
                       ? QStringLiteral("%1@%2").arg(s[i].range->length).arg(s[i].range->offset)
                       : QStringLiteral("whole");
        };
        QCOMPARE(range(0), QStringLiteral("100@0"));
        QCOMPARE(range(1), QStringLiteral("50@100")); // right after the last range of all.ts
        QCOMPARE(range(2), QStringLiteral("70@0"));   // first range of its own resource
        QCOMPARE(range(3), QStringLiteral("25@150")); // other.ts in between does not count
        QCOMPARE(range(4), QStringLiteral("whole"));  // a range applies to one segment only
        QCOMPARE(range(5), QStringLiteral("10@1000"));
    }

    void keysAndIvs() {
        const PlaylistParse parse = parsePlaylist(
            "#EXTM3U\n"
            "#EXT-X-MEDIA-SEQUENCE:7\n"
            "clear.ts\n"
            "#EXT-X-MEDIA-SEQUENCE:1\n" // too late to number anything
            "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n"
            "a.ts\n"
            "b.ts\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys/k2?t=1,2\",IV=0x0102\n"
            "c.ts\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"k3\",IV=0XFFEEDDCCBBAA99887766554433221100,"
            "KEYFORMAT=\"identity\"\n"
            "d.ts\n"
            "#EXT-X-KEY:METHOD=NONE\n"
            "e.ts\n");
        QCOMPARE(parse.kind, Kind::Media);
        const MediaPlaylist &m = parse.media;
        QCOMPARE(m.keys.size(), 3);
        QCOMPARE(m.keys[0].uri, QStringLiteral("k1.bin"));
        QVERIFY(!m.keys[0].iv);
        QCOMPARE(m.keys[1].uri, QStringLiteral("https://keys/k2?t=1,2"));
        QCOMPARE(hex(m.keys[1].iv), QByteArray("00000000000000000000000000000102"));
        QCOMPARE(hex(m.keys[2].iv), QByteArray("ffeeddccbbaa99887766554433221100"));

        QList<qint64> sequences;
        QList<int> keys;
        for (const MediaSegment &segment : m.segments) {
            sequences << segment.sequence;
            keys << (segment.key ? int(*segment.key) : -1);
        }
        QCOMPARE(sequences, (QList<qint64>{7, 8, 9, 10, 11, 12}));
        QCOMPARE(keys, (QList<int>{-1, 0, 0, 1, 2, -1}));
    }

    void initSections() {
        const PlaylistParse parse =
            parsePlaylist("#EXTM3U\n"
                          "#EXT-X-MEDIA-SEQUENCE:3\n"
                          "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x1\n"
                          "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n"
                          "s1.m4s\n"
                          "s2.m4s\n"
                          "#EXT-X-KEY:METHOD=NONE\n"
                          "#EXT-X-MAP:URI=\"init2.mp4\"\n"
                          "s3.m4s\n");
        QCOMPARE(parse.kind, Kind::Media);
        const MediaPlaylist &m = parse.media;
        QCOMPARE(m.maps.size(), 2);
        QCOMPARE(m.maps[0].uri, QStringLiteral("init.mp4"));
        QVERIFY(m.maps[0].range);
        QCOMPARE(m.maps[0].range->length, 720);
        QCOMPARE(m.maps[0].key, std::optional<qsizetype>(0));
        QCOMPARE(m.maps[0].sequence, 3);
        QVERIFY(!m.maps[1].range && !m.maps[1].key);
        QCOMPARE(m.maps[1].sequence, 5);
        QCOMPARE(m.segments[0].map, std::optional<qsizetype>(0));
        QCOMPARE(m.segments[1].map, std::optional<qsizetype>(0));
        QCOMPARE(m.segments[2].map, std::optional<qsizetype>(1));
    }

    void unusablePlaylists_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");

        QTest::newRow("SAMPLE-AES")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\ns1.ts\n"
            << "The segments are encrypted with the method \"SAMPLE-AES\", which is not "
               "supported (only AES-128 is); nothing was downloaded.";
        QTest::newRow("later segment under an unknown method")
            << "#EXTM3U\ns1.ts\n#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k\"\ns2.ts\n"
            << "The segments are encrypted with the method \"SAMPLE-AES-CTR\", which is not "
               "supported (only AES-128 is); nothing was downloaded.";
        QTest::newRow("AES-128 for a DRM key format")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"skd://"
               "x\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\ns1.ts\n"
            << "The segments are encrypted with the method \"AES-128 with KEYFORMAT "
               "com.apple.streamingkeydelivery\", which is not supported (only AES-128 is); "
               "nothing was downloaded.";
        QTest::newRow("encrypted init section")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXT-X-MAP:URI=\"i.mp4\"\n"
            << "The segments are encrypted with the method \"SAMPLE-AES\", which is not "
               "supported (only AES-128 is); nothing was downloaded.";
        QTest::newRow("key without URI")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\ns1.ts\n"
            << "Playlist line 2: #EXT-X-KEY with METHOD=AES-128 has no URI; nothing was "
               "downloaded.";
        QTest::newRow("IV too long")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV="
               "0x000102030405060708090a0b0c0d0e0f10\ns1.ts\n"
            << "Playlist line 2: invalid IV \"0x000102030405060708090a0b0c0d0e0f10\": expected 0x "
               "and up to 32 hex digits; nothing was downloaded.";
        QTest::newRow("IV not hex")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xZZ\ns1.ts\n"
            << "Playlist line 2: invalid IV \"0xZZ\": expected 0x and up "
               "to 32 hex digits; nothing was downloaded.";
        QTest::newRow("byte range not a number")
            << "#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:abc\ns1.ts\n"
            << "Playlist line 4: invalid #EXT-X-BYTERANGE \"abc\": expected <length>[@<offset>] "
               "with a length above 0; nothing was downloaded.";
        QTest::newRow("empty byte range")
            << "#EXTM3U\n#EXT-X-BYTERANGE:0@10\ns1.ts\n"
            << "Playlist line 3: invalid #EXT-X-BYTERANGE \"0@10\": expected <length>[@<offset>] "
               "with a length above 0; nothing was downloaded.";
        QTest::newRow("byte range beyond 63 bits")
            << "#EXTM3U\n#EXT-X-BYTERANGE:99999999999999999999@0\ns1.ts\n"
            << "Playlist line 3: invalid #EXT-X-BYTERANGE \"99999999999999999999@0\": expected "
               "<length>[@<offset>] with a length above 0; nothing was downloaded.";
        QTest::newRow("map without URI") << "#EXTM3U\n#EXT-X-MAP:BYTERANGE=\"10@0\"\ns1.m4s\n"
                                         << "Playlist line 2: #EXT-X-MAP has no URI; nothing was "
                                            "downloaded.";
    }

    void unusablePlaylists() {
        QFETCH(QString, body);
        QFETCH(QString, error);
        const PlaylistParse parse = parsePlaylist(body);
        QCOMPARE(parse.kind, Kind::Unusable);
        QCOMPARE(parse.error, error);
    }

    void keyMethodNoneBeforeAnySegmentIsFine() {
        const PlaylistParse parse = parsePlaylist(
            "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXT-X-KEY:METHOD=NONE\ns1.ts\n");
        QCOMPARE(parse.kind, Kind::Media);
        QVERIFY(!parse.media.segments[0].key);
    }
};

QTEST_APPLESS_MAIN(TestHlsPlaylist)
#include "tst_hls_playlist.moc"

/*
 * Feeds playlist text to parsePlaylist() and checks the structure it returns, with no network or
 * file involved. A parse is a media playlist, a master playlist, text that is no playlist, or an
 * unusable playlist; for the last two, LogLines::whyRefused() turns the refusal into the sentence
 * compared here. Data tables supply the body and, for variables, the query and the master's
 * variables, while helpers flatten the result into string lists for one comparison. Segments point
 * to keys and maps by index, so the tests check both the lists and the indexes.
 */
#include "hls/hls_playlist.h"
#include "hls/playlist.h"
#include "log_lines/playlist_lines.h"

#include <QTest>

namespace {

using Kind = PlaylistParse::Kind;

QByteArray hex(const std::optional<QByteArray> &bytes) {
    return bytes ? bytes->toHex() : QByteArray("<none>");
}

QStringList segmentUris(const PlaylistParse &parse) {
    QStringList uris;
    for (const MediaSegment &segment : parse.media.segments)
        uris << segment.uri;
    return uris;
}

// Every address a parse holds, in one list: segments, keys, maps, variants, renditions.
QStringList addresses(const PlaylistParse &parse) {
    // The order is fixed, segments first and renditions last, and the kinds after the segments
    // carry a prefix, so one QCOMPARE finds a wrong address as well as one filed under the wrong
    // kind.
    QStringList uris;
    for (const MediaSegment &segment : parse.media.segments)
        uris << segment.uri;
    for (const SegmentKey &key : parse.media.keys)
        uris << QStringLiteral("key ") + key.uri + QStringLiteral(" iv ") + hex(key.iv);
    for (const InitSection &map : parse.media.maps) {
        uris << QStringLiteral("map ") + map.uri +
                    (map.range
                         ? QStringLiteral(" %1@%2").arg(map.range->length).arg(map.range->offset)
                         : QString());
    }
    for (const Variant &variant : parse.variants)
        uris << QStringLiteral("variant ") + variant.uri;
    for (const Rendition &rendition : parse.audioRenditions)
        uris << QStringLiteral("rendition ") + rendition.uri;
    return uris;
}

// "name=value" pairs; {"-"} for a playlist not reached through a master playlist.
std::optional<PlaylistVariables> masterVariables(const QStringList &pairs) {
    // No master and a master that defines nothing are different inputs: {"-"} gives nullopt, an
    // empty list gives an empty set of variables. IMPORT is refused for different reasons without
    // a master and with one that lacks the name.
    if (pairs == QStringList{"-"})
        return std::nullopt;
    PlaylistVariables variables;
    // Splits at the first equals sign and keeps later ones in the value: "a=b=c" gives the name a
    // and the value "b=c".
    for (const QString &pair : pairs)
        variables.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return variables;
}

// What variables hold in the tables below: no refusal may show it.
constexpr auto kSecret = "s3cret";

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
        // A line end ahead of the header is enough to refuse the text, although the header
        // follows: the first line alone decides.
        QTest::newRow("header not first") << "\n#EXTM3U\ns1.ts"
                                          << "The answer is not an HLS playlist: it begins with a "
                                             "blank line instead of #EXTM3U; nothing was "
                                             "downloaded.";
        QTest::newRow("blank") << " \r\n\t\n"
                               << "The answer is not an HLS playlist: it is empty or blank; "
                                  "nothing was downloaded.";
        // Each of the three control characters, 0x01, 0x02 and 0x7f, is shown as a question mark,
        // so the message stays printable.
        QTest::newRow("control characters") << QString("\x01\x02garbage\x7f")
                                            << "The answer is not an HLS playlist: it does not "
                                               "begin with #EXTM3U but with \"??garbage?\"; "
                                               "nothing was downloaded.";
        // The user-info goes before the line is cut: cut first, a long password would lose the
        // "@" that marks it as one.
        const QString password = QString("p").repeated(70);
        QTest::newRow("a long password") << "https://user:" + password + "@h/x"
                                         << "The answer is not an HLS playlist: it does not "
                                            "begin with #EXTM3U but with \"https://h/x\"; "
                                            "nothing was downloaded.";
    }

    void refusesWhatIsNoPlaylist() {
        QFETCH(QString, body);
        QFETCH(QString, error);
        // NotPlaylist is kept for text without the header; a text that has the header but cannot
        // be used gives Unusable, as the tables further down expect.
        const PlaylistParse parse = parsePlaylist(body);
        QCOMPARE(parse.kind, Kind::NotPlaylist);
        QCOMPARE(LogLines::whyRefused(parse.refusal), error);
    }

    void plainPlaylistSegments_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("uris");
        QTest::newRow("tags and segments")
            << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ns1.ts\n#EXTINF:10,\ns2.ts\n"
            << QStringList{"s1.ts", "s2.ts"};
        // The byte-order mark before the header is skipped, and the repeated s1.ts stays in the
        // list twice. The line " #not a tag" begins with a blank, so its # makes no tag and the
        // line counts as a segment.
        QTest::newRow("byte-order mark, CRLF, blanks")
            << "\uFEFF#EXTM3U\r\n#EXTINF:10,\r\ns1.ts\r\n\r\n  \n #not a tag\ns1.ts\r\n"
            << QStringList{"s1.ts", " #not a tag", "s1.ts"};
        QTest::newRow("no segment") << "#EXTM3U\n#EXT-X-ENDLIST" << QStringList{};
        // Tags that inform a player, serve low latency or steer to other servers change no byte.
        QTest::newRow("tags left alone")
            << "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-INDEPENDENT-SEGMENTS\n"
               "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=1.0\n"
               "#EXT-X-PART-INF:PART-TARGET=0.33334\n"
               "#EXT-X-PROGRAM-DATE-TIME:2024-05-01T12:00:00.000Z\n"
               "#EXT-X-DATERANGE:ID=\"ad\",START-DATE=\"2024-05-01T12:00:00Z\"\n"
               "#EXTINF:4.0,\ns1.ts\n#EXT-X-DISCONTINUITY\n"
               "#EXT-X-PART:DURATION=0.33334,URI=\"s2.part1.ts\",INDEPENDENT=YES\n"
               "#EXTINF:4.0,\ns2.ts\n"
               "#EXT-X-PART:DURATION=0.33334,URI=\"s3.part1.ts\"\n"
               "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s3.part2.ts\"\n"
               "#EXT-X-RENDITION-REPORT:URI=\"../audio/index.m3u8\",LAST-MSN=2\n"
            << QStringList{"s1.ts", "s2.ts"};
    }

    // Without tags that add to a segment, the segments are the plain lines and nothing more.
    void plainPlaylistSegments() {
        QFETCH(QString, body);
        QFETCH(QStringList, uris);
        const PlaylistParse parse = parsePlaylist(body);
        QCOMPARE(parse.kind, Kind::Media);
        // A tag that is left alone must not leave a range, key or map behind, since each of these
        // would change which bytes are fetched or how they are decrypted.
        for (const MediaSegment &segment : parse.media.segments)
            QVERIFY(!segment.range && !segment.key && !segment.map);
        QCOMPARE(segmentUris(parse), uris);
    }

    void segmentUrisArePlainLines_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("entries");

        QTest::newRow("LF line ends") << "s1.ts\ns2.ts\n" << QStringList{"s1.ts", "s2.ts"};
        QTest::newRow("no final line end") << "s1.ts\ns2.ts" << QStringList{"s1.ts", "s2.ts"};
        QTest::newRow("tags dropped")
            << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ns1.ts\n#EXT-X-ENDLIST\n"
            << QStringList{"s1.ts"};
        QTest::newRow("CRLF line ends") << "#EXTM3U\r\n#EXTINF:10,\r\ns1.ts\r\n\r\ns2.ts\r\n"
                                        << QStringList{"s1.ts", "s2.ts"};
        QTest::newRow("CR at the very end") << "s1.ts\ns2.ts\r" << QStringList{"s1.ts", "s2.ts"};
        // From "a\r\r\n" the LF and one CR are taken off, which leaves "a\r". Taking off both CRs
        // would change the address.
        QTest::newRow("only one CR belongs to the line end")
            << "a\r\r\nb" << QStringList{"a\r", "b"};
        QTest::newRow("CR inside a line") << "a\rb\n" << QStringList{"a\rb"};
        QTest::newRow("blank and tab lines") << "a\n \t \n\t\r\n  \nb" << QStringList{"a", "b"};
        QTest::newRow("# only at the start counts")
            << " #x\na#b\n#c\n\t#d" << QStringList{" #x", "a#b", "\t#d"};
        QTest::newRow("blanks around kept")
            << "  s1.ts  \n\ts2.ts\t" << QStringList{"  s1.ts  ", "\ts2.ts\t"};
        // A line counts as blank when it holds nothing but spaces and tabs. Testing with
        // QString::trimmed() would not do here: it also strips vertical tabs, form feeds and
        // no-break spaces and would lose these three entries.
        QTest::newRow("other white space is text")
            << "\v\n\f\n\u00a0" << QStringList{"\v", "\f", "\u00a0"};
        QTest::newRow("duplicates stay") << "s.ts\ns.ts\n" << QStringList{"s.ts", "s.ts"};
        QTest::newRow("full URLs with queries") << "https://cdn/a.ts?t=1\n"
                                                << QStringList{"https://cdn/a.ts?t=1"};
        QTest::newRow("empty body") << "" << QStringList{};
        QTest::newRow("only line ends") << "\n\r\n\n" << QStringList{};
        QTest::newRow("only tags") << "#EXTM3U\n#EXT-X-ENDLIST" << QStringList{};
    }

    // A media playlist's segments are its lines that are neither blank nor tags, as written.
    void segmentUrisArePlainLines() {
        QFETCH(QString, body);
        QFETCH(QStringList, entries);
        // Bodies without the header get it in front, because parsePlaylist() refuses a text
        // without it; the rows that have one stay as they are, so the header is not doubled.
        const QString playlist =
            body.startsWith(QStringLiteral("#EXTM3U")) ? body : QStringLiteral("#EXTM3U\n") + body;
        const PlaylistParse parse = parsePlaylist(playlist);
        QCOMPARE(parse.kind, Kind::Media);
        QCOMPARE(segmentUris(parse), entries);
    }

    void completeOrLive_data() {
        QTest::addColumn<QString>("tags");
        QTest::addColumn<bool>("complete");
        QTest::newRow("ENDLIST") << "#EXT-X-ENDLIST\n" << true;
        QTest::newRow("VOD") << "#EXT-X-PLAYLIST-TYPE:VOD\n" << true;
        // An event playlist may still grow, so this type alone does not make it complete; it
        // counts as live, like a playlist with neither tag.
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
        // Five tags carry stream attributes, but the I-frame entry is no variant: it has no URI
        // line after it, and its 9000000 would otherwise win the choice below.
        QCOMPARE(parse.variants.size(), 4);
        QCOMPARE(parse.variants[0].bandwidth, std::optional<double>(800000));
        QCOMPARE(parse.variants[0].resolution, QStringLiteral("640x360"));
        QCOMPARE(parse.variants[3].bandwidth, std::nullopt); // ranks after every BANDWIDTH
        QCOMPARE(parse.variants[3].averageBandwidth, std::optional<double>(5000000));
        QCOMPARE(parse.variants[3].resolution, QString());
        // The quoted CODECS list holds a comma and must not end the attribute list.
        QCOMPARE(parse.variants[1].bandwidth, std::optional<double>(2000000));
        // Two variants share the highest BANDWIDTH, 2000000; the earlier one wins although the
        // later has the larger picture. The entry with only AVERAGE-BANDWIDTH=5000000 is not
        // chosen, as the average does not stand in for a missing BANDWIDTH.
        QCOMPARE(parse.variants[bestVariant(parse.variants)].uri, QStringLiteral("hd/index.m3u8"));
    }

    void audioRenditions() {
        const PlaylistParse parse = parsePlaylist(
            "#EXTM3U\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English, main\",LANGUAGE=\"en\","
            "DEFAULT=YES,AUTOSELECT=YES,URI=\"audio/en.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",URI=\"s.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Deutsch (forced)\","
            "LANGUAGE=\"de-AT\",FORCED=YES,URI=\"forced.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC\",INSTREAM-ID=\"CC1\"\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Muxed\",DEFAULT=NO,AUTOSELECT=yes\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"aud\","
            "SUBTITLES=\"subs\"\n"
            "video/index.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=64000\n"
            "plain/index.m3u8\n");
        QCOMPARE(parse.kind, Kind::Master);
        QCOMPARE(parse.audioRenditions.size(), 2); // subtitles are no audio
        const Rendition &main = parse.audioRenditions[0];
        QCOMPARE(main.groupId, QStringLiteral("aud"));
        QCOMPARE(main.name, QStringLiteral("English, main"));
        QCOMPARE(main.uri, QStringLiteral("audio/en.m3u8"));
        QCOMPARE(main.language, QStringLiteral("en"));
        QVERIFY(main.isDefault && main.autoselect && !main.forced);
        const Rendition &muxed = parse.audioRenditions[1];
        // An audio rendition without a URI is kept with an empty address: in HLS its sound is part
        // of the variant's own stream, so there is nothing more to fetch for it.
        QCOMPARE(muxed.uri, QString());
        QVERIFY(!muxed.isDefault && !muxed.autoselect); // enumerated strings are upper case
        QCOMPARE(parse.variants[0].codecs, QStringLiteral("avc1.4d401e,mp4a.40.2"));
        QCOMPARE(parse.variants[0].audioGroup, QStringLiteral("aud"));
        QCOMPARE(parse.variants[1].codecs, QString());
        QCOMPARE(parse.variants[1].audioGroup, QString());
        // Subtitles are a group of their own; closed captions live inside the picture.
        QCOMPARE(parse.subtitleRenditions.size(), 2);
        QCOMPARE(parse.subtitleRenditions[0].language, QString());
        QCOMPARE(parse.subtitleRenditions[1].language, QStringLiteral("de-AT"));
        QVERIFY(parse.subtitleRenditions[1].forced);
        QCOMPARE(parse.subtitleRenditions[1].uri, QStringLiteral("forced.m3u8"));
        QCOMPARE(parse.variants[0].subtitlesGroup, QStringLiteral("subs"));
    }

    void masterWithoutVariantIsRefused() {
        // The line after #EXT-X-STREAM-INF is a tag and no URI line, so the variant never gets an
        // address and the list stays empty. The stream tag still marks the text as a master
        // playlist, which is why it is not read as a media playlist without segments.
        const PlaylistParse parse =
            parsePlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n");
        QCOMPARE(parse.kind, Kind::Unusable);
        QCOMPARE(LogLines::whyRefused(parse.refusal),
                 QStringLiteral("The master playlist lists no variant stream; nothing "
                                "was downloaded."));
    }

    // Ranges without an offset go on from the segment before: 100@0 ends at byte 100, so the next
    // 50 bytes start at 100 and the 25 after them at 150. A segment of another resource, or one
    // without a range, breaks the chain; unusablePlaylists_data() holds the cases refused for it.
    void byteRanges() {
        const PlaylistParse parse = parsePlaylist("#EXTM3U\n"
                                                  "#EXT-X-BYTERANGE:100@0\n"
                                                  "all.ts\n"
                                                  "#EXT-X-BYTERANGE:50\n"
                                                  "all.ts\n"
                                                  "#EXT-X-BYTERANGE:25\n"
                                                  " all.ts\n"
                                                  "#EXT-X-BYTERANGE:70@0\n"
                                                  "other.ts\n"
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
        QCOMPARE(range(1), QStringLiteral("50@100")); // right after the segment before
        QCOMPARE(range(2), QStringLiteral("25@150")); // the same resource, blanks aside
        QCOMPARE(range(3), QStringLiteral("70@0"));
        QCOMPARE(range(4), QStringLiteral("whole")); // a range applies to one segment only
        QCOMPARE(range(5), QStringLiteral("10@1000"));
    }

    void variablesAreReplaced_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("master");
        QTest::addColumn<QStringList>("uris");

        const QStringList none{"-"};
        // The comma is part of the quoted VALUE and must not end it: both uses of {$t} turn into
        // a,b. The second segment shows that a line without references comes through unchanged.
        QTest::newRow("NAME and VALUE in URI lines")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"path\",VALUE=\"https://cdn.test/v1/\"\n"
               "#EXT-X-DEFINE:NAME=\"t\",VALUE=\"a,b\"\n{$path}s1.ts?t={$t}&u={$t}\ns2.ts\n"
            << "" << none << QStringList{"https://cdn.test/v1/s1.ts?t=a,b&u=a,b", "s2.ts"};
        // References work in the unquoted IV too: 0x{$iv} becomes 0x0102, which is padded on the
        // left with zeros to 16 bytes.
        QTest::newRow("key URI and IV")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"k\",VALUE=\"keys/k1\"\n"
               "#EXT-X-DEFINE:NAME=\"iv\",VALUE=\"0102\"\n"
               "#EXT-X-KEY:METHOD=AES-128,URI=\"{$k}.bin?t=1\",IV=0x{$iv}\ns1.ts\n"
            << "" << none
            << QStringList{"s1.ts", "key keys/k1.bin?t=1 iv 00000000000000000000000000000102"};
        QTest::newRow("map URI and BYTERANGE")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"init\",VALUE=\"init-v1\"\n"
               "#EXT-X-DEFINE:NAME=\"size\",VALUE=\"720\"\n"
               "#EXT-X-MAP:URI=\"{$init}.mp4\",BYTERANGE=\"{$size}@0\"\ns1.m4s\n"
            << "" << none << QStringList{"s1.m4s", "map init-v1.mp4 720@0"};
        // The value is taken from the query undecoded: %2F and %3D would otherwise turn into / and
        // = inside the new address. A parameter without an equals sign, e, is defined with an
        // empty value and gives "e=".
        QTest::newRow("QUERYPARAM, still percent-encoded")
            << "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"token\"\n#EXT-X-DEFINE:QUERYPARAM=\"e\"\n"
               "s1.ts?token={$token}&e={$e}\n"
            << "v=2&token=ab%2Fc%3D&e" << none << QStringList{"s1.ts?token=ab%2Fc%3D&e="};
        QTest::newRow("IMPORT from the master")
            << "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"base\"\n{$base}s1.ts\n"
            << "" << QStringList{"base=https://cdn.test/", "other=x"}
            << QStringList{"https://cdn.test/s1.ts"};
        // The VALUE is filled in where it is defined, so b already holds v1/x when the URI line
        // uses it.
        QTest::newRow("a VALUE made of another variable")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"v1\"\n"
               "#EXT-X-DEFINE:NAME=\"b\",VALUE=\"{$a}/x\"\n{$b}/s1.ts\n"
            << "" << none << QStringList{"v1/x/s1.ts"};
        // A value is put in as it is, never read again for references.
        QTest::newRow("a value that looks like a reference")
            << "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"v\"\ns{$v}.ts\n"
            << "" << QStringList{"v={$undefined}"} << QStringList{"s{$undefined}.ts"};
        // An empty name, a blank in the name, a missing closing brace and a missing opening brace
        // make no reference and are left as text, without a refusal. In {{$v}} just the inner part
        // is a reference, so the outer braces remain around the 1.
        QTest::newRow("text that is no reference")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"v\",VALUE=\"1\"\n{$}a.ts\n{$a b}.ts\n{$v\n"
               "{{$v}}.ts\n$v.ts\n"
            << "" << none << QStringList{"{$}a.ts", "{$a b}.ts", "{$v", "{1}.ts", "$v.ts"};
        QTest::newRow("master: variant and rendition URIs")
            << "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"t\"\n"
               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"A\",URI=\"audio.m3u8?t={$t}\"\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nhd.m3u8?t={$t}\n"
            << "t=xyz" << none
            << QStringList{"variant hd.m3u8?t=xyz", "rendition audio.m3u8?t=xyz"};
    }

    void variablesAreReplaced() {
        QFETCH(QString, body);
        QFETCH(QString, query);
        QFETCH(QStringList, master);
        QFETCH(QStringList, uris);
        const PlaylistParse parse = parsePlaylist(body, {query, masterVariables(master)});
        QVERIFY2(LogLines::whyRefused(parse.refusal).isEmpty(),
                 qPrintable(LogLines::whyRefused(parse.refusal)));
        QCOMPARE(addresses(parse), uris);
    }

    void masterVariablesGoToTheMediaPlaylist() {
        const PlaylistParse parse =
            parsePlaylist("#EXTM3U\n"
                          "#EXT-X-DEFINE:NAME=\"cdn\",VALUE=\"https://c/\"\n"
                          "#EXT-X-DEFINE:QUERYPARAM=\"t\"\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=1\nhd.m3u8\n",
                          {QStringLiteral("t=1"), std::nullopt});
        QCOMPARE(parse.kind, Kind::Master);
        // The parse hands on the finished values, so the variable from the query arrives as t=1
        // and a media playlist can import it without knowing the master's URL.
        QCOMPARE(parse.variables, (PlaylistVariables{{"cdn", "https://c/"}, {"t", "1"}}));
    }

    void variableRefusals_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("master");
        QTest::addColumn<QString>("error");

        const QStringList none{"-"};
        const QString secret = kSecret;
        const QString define = "#EXT-X-DEFINE:NAME=\"token\",VALUE=\"" + secret + "\"\n";
        const auto line = [](int line, const QString &what) {
            return QStringLiteral("Playlist line %1: %2; nothing was downloaded.")
                .arg(line)
                .arg(what);
        };
        // The name tok is the beginning of the defined name token and still counts as undefined:
        // names are compared whole.
        QTest::newRow("undefined in a URI line")
            << "#EXTM3U\n" + define + "s1.ts?t={$tok}\n"
            << "" << none
            << line(3, "the variable \"tok\" is used, but no #EXT-X-DEFINE above defines it");
        QTest::newRow("undefined in a key URI")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k?t={$token}\"\ns1.ts\n"
            << "" << none
            << line(2, "the variable \"token\" is used, but no #EXT-X-DEFINE above defines it");
        QTest::newRow("names are case-sensitive")
            << "#EXTM3U\n" + define + "s1.ts?t={$Token}\n"
            << "" << none
            << line(3, "the variable \"Token\" is used, but no #EXT-X-DEFINE above defines it");
        QTest::newRow("defined after its use")
            << "#EXTM3U\ns1.ts?t={$token}\n" + define << "" << none
            << line(2, "the variable \"token\" is used, but no #EXT-X-DEFINE above defines it");
        QTest::newRow("undefined in a master's variant line")
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhd.m3u8?t={$token}\n"
            << "" << none
            << line(3, "the variable \"token\" is used, but no #EXT-X-DEFINE above defines it");
        const QString noUri = "a URI line holds no URI once its variables are filled in";
        // The filled-in line is refused, not skipped as a line blank from the start would be:
        // skipping it would silently drop a segment and leave a hole in the result.
        QTest::newRow("a value that empties a URI line")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"none\",VALUE=\"\"\ns1.ts\n{$none}\n"
            << "" << none << line(4, noUri);
        QTest::newRow("a value that leaves only blanks")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"gap\",VALUE=\" \t\"\n{$gap}\n"
            << "" << none << line(3, noUri);
        // The VALUE #x/ gives a line that begins with #, which would read as a tag if it were
        // looked at again. It is refused, and the message does not show the token in it.
        QTest::newRow("a value that makes a URI line a tag")
            << "#EXTM3U\n" + define +
                   "#EXT-X-DEFINE:NAME=\"base\",VALUE=#x/\n{$base}s1.ts?t={$token}\n"
            << "" << none << line(4, noUri);
        QTest::newRow("a value that makes a variant line a tag")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"v\",VALUE=\"#EXT-X-ENDLIST\"\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=1\n{$v}\n"
            << "" << none << line(4, noUri);
        // A second definition is refused instead of replacing the first. The rows after this one
        // show that it makes no difference whether one of the two comes from the query or from the
        // master.
        QTest::newRow("defined twice")
            << "#EXTM3U\n" + define + "#EXT-X-DEFINE:NAME=\"token\",VALUE=\"" + secret +
                   "2\"\ns1.ts\n"
            << "" << none << line(3, "the variable \"token\" is defined twice");
        QTest::newRow("defined twice, once from the query")
            << "#EXTM3U\n" + define + "#EXT-X-DEFINE:QUERYPARAM=\"token\"\ns1.ts\n"
            << "token=" + secret + "q" << none
            << line(3, "the variable \"token\" is defined twice");
        QTest::newRow("defined twice, once imported")
            << "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"token\"\n" + define + "s1.ts\n"
            << "" << QStringList{"token=" + secret + "m"}
            << line(3, "the variable \"token\" is defined twice");
        // The query does hold a token, but IMPORT does not look there: its one source is the
        // master playlist.
        QTest::newRow("IMPORT without a master")
            << "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"token\"\ns1.ts\n"
            << "token=" + secret << none
            << line(2, "the variable \"token\" is to be imported, but the playlist was not "
                       "reached through a master playlist");
        QTest::newRow("IMPORT of what the master lacks")
            << "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"token\"\ns1.ts\n"
            << "" << QStringList{"other=" + secret}
            << line(2, "the variable \"token\" is to be imported, but the master playlist does "
                       "not define it");
        QTest::newRow("QUERYPARAM missing")
            << "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"token\"\ns1.ts\n"
            << "tokens=" + secret << none
            << line(2, "the variable \"token\" is to come from the playlist URL's query, which "
                       "has no parameter of that name");
        // Refused even though both values are the same: the count decides, not whether the values
        // agree.
        QTest::newRow("QUERYPARAM twice in the query")
            << "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"token\"\ns1.ts\n"
            << "token=" + secret + "&token=" + secret << none
            << line(2, "the variable \"token\" is to come from the playlist URL's query, which "
                       "has that parameter more than once");
        QTest::newRow("NAME without VALUE")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"token\"\ns1.ts\n"
            << "" << none << line(2, "#EXT-X-DEFINE of the variable \"token\" has no VALUE");
        // The master does define the token, so the refusal comes from the two attributes in one
        // tag and not from a failed import.
        QTest::newRow("NAME and IMPORT")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"token\",VALUE=\"" + secret +
                   "\",IMPORT=\"token\"\ns1.ts\n"
            << "" << QStringList{"token=" + secret}
            << line(2, "#EXT-X-DEFINE needs exactly one of NAME, IMPORT and QUERYPARAM");
        QTest::newRow("no name at all")
            << "#EXTM3U\n#EXT-X-DEFINE:VALUE=\"" + secret + "\"\ns1.ts\n"
            << "" << none
            << line(2, "#EXT-X-DEFINE needs exactly one of NAME, IMPORT and QUERYPARAM");
        QTest::newRow("not a variable name")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"a.b\",VALUE=\"" + secret + "\"\ns1.ts\n"
            << "" << none
            << line(2, "#EXT-X-DEFINE NAME=\"a.b\" is no variable name (letters, digits, \"-\" "
                       "and \"_\" only)");
        // A refusal quotes what the playlist wrote, not what a variable made of it.
        QTest::newRow("no references in enumerated strings")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"m\",VALUE=\"AES-128\"\n"
               "#EXT-X-KEY:METHOD={$m},URI=\"k\"\ns1.ts\n"
            << "" << none
            << "The segments are encrypted with the method \"{$m}\", which is not supported "
               "(only AES-128 is); nothing was downloaded.";
        QTest::newRow("a method quoted around a variable")
            << "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"m\"\n"
               "#EXT-X-KEY:METHOD=\"{$m}\",URI=\"k\"\ns1.ts\n"
            << "" << QStringList{"m=" + secret}
            << "The segments are encrypted with the method \"{$m}\", which is not supported "
               "(only AES-128 is); nothing was downloaded.";
        QTest::newRow("a key format made of a variable")
            << "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"kf\"\n"
               "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"{$kf}\"\ns1.ts\n"
            << "" << QStringList{"kf=" + secret}
            << "The segments are encrypted with the method \"AES-128 with KEYFORMAT {$kf}\", "
               "which is not supported (only AES-128 is); nothing was downloaded.";
        // The attribute becomes 0xs3cret, which is no hex number; the message goes back to the
        // text as written, with {$iv} in it.
        QTest::newRow("an IV made bad by a variable")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"iv\",VALUE=\"" + secret +
                   "\"\n"
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x{$iv}\ns1.ts\n"
            << "" << none << line(3, "invalid IV \"0x{$iv}\": expected 0x and up to 32 hex digits");
        QTest::newRow("a map range made bad by a variable")
            << "#EXTM3U\n" + define + "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"{$token}\"\ns1.m4s\n"
            << "" << none
            << line(3, "invalid #EXT-X-MAP BYTERANGE \"{$token}\": expected <length>[@<offset>] "
                       "with a length above 0");
    }

    // Variables carry tokens: a refusal names the variable and never shows its value.
    void variableRefusals() {
        QFETCH(QString, body);
        QFETCH(QString, query);
        QFETCH(QStringList, master);
        QFETCH(QString, error);
        const PlaylistParse parse = parsePlaylist(body, {query, masterVariables(master)});
        QCOMPARE(parse.kind, Kind::Unusable);
        QCOMPARE(LogLines::whyRefused(parse.refusal), error);
        QVERIFY(!LogLines::whyRefused(parse.refusal).contains(QLatin1String(kSecret)));
    }

    void filledInVariablesAreBounded_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("maxText");       // 0: the program's own bound
        QTest::addColumn<qint64>("playlistSlack"); // beyond the body's size; -1: the program's
        QTest::addColumn<QString>("error");        // empty: taken; "%1": the bound it names
        QTest::addColumn<qint64>("uriChars");      // of the one segment, when taken

        // The text goes in last, so a "%1" inside it survives both arg() calls; the test puts the
        // playlist's bound there.
        const auto line = [](int line, const QString &what) {
            return QStringLiteral("Playlist line %1: %2; nothing was downloaded.")
                .arg(line)
                .arg(what);
        };
        // Each value holds 50 copies of the one before: a few lines that would fill gigabytes.
        const auto explosion = [](int levels) {
            // v0 holds 100 characters, v1 50 times that, 5000, v2 250000 and v3 12500000. Six
            // levels would reach 100 * 50^6, about 1.6 trillion characters, from seven
            // definitions.
            QString body =
                "#EXTM3U\n#EXT-X-DEFINE:NAME=\"v0\",VALUE=\"" + QString(100, u'x') + "\"\n";
            for (int level = 1; level <= levels; ++level) {
                body += QStringLiteral("#EXT-X-DEFINE:NAME=\"v%1\",VALUE=\"").arg(level) +
                        QStringLiteral("{$v%1}").arg(level - 1).repeated(50) + "\"\n";
            }
            return body + QStringLiteral("#EXTINF:4,\ns{$v%1}.ts\n").arg(levels);
        };
        const QString tooLong = "the variable \"%1\" makes a text longer than %2 characters once "
                                "filled in";
        const QString tooLongPlaylist =
            "the variable \"%1\" makes the playlist longer than %2 characters once filled in";
        const QString mib = QString::number(kMaxFilledInChars);
        QTest::newRow("six levels of 50 copies") << explosion(6) << qint64(0) << qint64(-1)
                                                 << line(5, tooLong.arg("v2", mib)) << qint64(0);
        QTest::newRow("three levels of 50 copies") << explosion(3) << qint64(0) << qint64(-1)
                                                   << line(5, tooLong.arg("v2", mib)) << qint64(0);
        // v2 has 100 * 50 * 50 = 250000 characters, and the URI line adds the s in front and .ts
        // behind: 4 more.
        QTest::newRow("two levels of 50 copies are taken")
            << explosion(2) << qint64(0) << qint64(-1) << "" << qint64(250000 + 4);

        const QString secret = kSecret;
        // The value is exactly as long as the bound allows and ends in the secret, so a message
        // that showed its end would be caught. Its beginning is a long run of x, which the last
        // check of the test looks for.
        const QString mibValue = "#EXTM3U\n#EXT-X-DEFINE:NAME=\"big\",VALUE=\"" +
                                 QString(kMaxFilledInChars - secret.size(), u'x') + secret + "\"\n";
        // The bound itself is allowed: the line holds nothing but the reference, so the filled-in
        // text is exactly kMaxFilledInChars long.
        QTest::newRow("a MiB filled in") << mibValue + "{$big}\n"
                                         << qint64(0) << qint64(-1) << "" << kMaxFilledInChars;
        QTest::newRow("a MiB and a character before it")
            << mibValue + "s{$big}\n"
            << qint64(0) << qint64(-1) << line(3, tooLong.arg("big", mib)) << qint64(0);
        // Text after the last reference counts too. A check made just when a value is put in would
        // miss this character.
        QTest::newRow("a MiB and a character after it")
            << mibValue + "{$big}s\n"
            << qint64(0) << qint64(-1) << line(3, tooLong.arg("big", mib)) << qint64(0);

        const QString ten = "#EXTM3U\n#EXT-X-DEFINE:NAME=\"ten\",VALUE=\"0123456789\"\n";
        // With a bound of 10 the ten characters of {$ten} fit exactly; the next row adds a full
        // stop, which makes 11 and is refused on the line of its definition.
        QTest::newRow("a value of the bound")
            << ten + "#EXT-X-DEFINE:NAME=\"t\",VALUE=\"{$ten}\"\n{$t}\n"
            << qint64(10) << qint64(-1) << "" << qint64(10);
        QTest::newRow("a value a character past the bound")
            << ten + "#EXT-X-DEFINE:NAME=\"t\",VALUE=\"{$ten}.\"\n{$t}\n"
            << qint64(10) << qint64(-1) << line(3, tooLong.arg("ten", "10")) << qint64(0);
        // One {$ten} would fit into 15 characters, two make 20: the bound holds for the whole
        // attribute text and not for each value by itself.
        QTest::newRow("an attribute past the bound")
            << ten + "#EXT-X-MAP:URI=\"{$ten}{$ten}\"\ns1.m4s\n"
            << qint64(15) << qint64(-1) << line(3, tooLong.arg("ten", "15")) << qint64(0);
        // The address has 3 + 10 + 3 = 16 characters, more than the bound of 10, and is taken: the
        // bound is for texts with variables in them, not for what the playlist spells out itself.
        QTest::newRow("a text of the bound without references is no concern")
            << ten + "s1-0123456789.ts\n"
            << qint64(10) << qint64(-1) << "" << qint64(16);

        // "{$ten}" is 6 characters and stands for 10: each reference adds 4 to the playlist.
        QTest::newRow("a playlist that reaches its bound")
            << ten + "{$ten}/{$ten}\n"
            << qint64(0) << qint64(8) << "" << qint64(21);
        // Two references add 2 * 4 = 8 characters, one more than the 7 of slack. The message keeps
        // a "%1" here, because the bound depends on the length of the body and is worked out in
        // the test.
        QTest::newRow("a playlist a character past its bound")
            << ten + "{$ten}/{$ten}\n"
            << qint64(0) << qint64(7) << line(3, tooLongPlaylist.arg("ten", "%1")) << qint64(0);
        // Each {$e} takes 4 characters away and {$ten} adds 4, so the sum is -8 + 4 = -4 and the
        // playlist ends up shorter than its body. It is taken even with no slack at all.
        QTest::newRow("values that shorten the playlist leave it room")
            << "#EXTM3U\n#EXT-X-DEFINE:NAME=\"e\",VALUE=\"\"\n"
               "#EXT-X-DEFINE:NAME=\"ten\",VALUE=\"0123456789\"\n{$e}{$e}{$ten}\n"
            << qint64(0) << qint64(0) << "" << qint64(10);
    }

    // What filling in variables may make is bounded, and refused before it is made: one line that
    // names the variable and never shows its value.
    void filledInVariablesAreBounded() {
        QFETCH(QString, body);
        QFETCH(qint64, maxText);
        QFETCH(qint64, playlistSlack);
        QFETCH(QString, error);
        QFETCH(qint64, uriChars);
        PlaylistSource source;
        if (maxText > 0)
            source.maxFilledInChars = maxText;
        // The mark for the default is -1 and not 0, since 0 is a slack the table uses: the
        // filled-in playlist may then be just as long as the body.
        if (playlistSlack != -1)
            source.maxFilledInPlaylistChars = body.size() + playlistSlack;
        const PlaylistParse parse = parsePlaylist(body, source);
        if (error.isEmpty()) {
            QCOMPARE(LogLines::whyRefused(parse.refusal), QString());
            QCOMPARE(parse.kind, Kind::Media);
            QCOMPARE(parse.media.segments.size(), 1);
            QCOMPARE(parse.media.segments.first().uri.size(), uriChars);
            return;
        }
        QCOMPARE(parse.kind, Kind::Unusable);
        // The rows about the playlist's size carry a "%1"; the others have their bound already and
        // would make arg() warn about a missing place marker.
        QCOMPARE(LogLines::whyRefused(parse.refusal),
                 error.contains(u"%1") ? error.arg(source.maxFilledInPlaylistChars) : error);
        QVERIFY(!LogLines::whyRefused(parse.refusal).contains(QLatin1String(kSecret)));
        // Ten x in a row occur in the values of v0 and big, so this catches a message that quotes
        // the beginning of a value, where the secret does not show.
        QVERIFY(!LogLines::whyRefused(parse.refusal).contains(QLatin1String("xxxxxxxxxx")));
    }

    // The segments are numbered from 10 before any is taken out: s1 is 10, s2 11, s3 12 and s4 13.
    // #EXT-X-GAP applies to the next segment, whether it stands before or after that segment's
    // #EXTINF.
    void gapsAreMarkedAndTakenOut() {
        PlaylistParse parse = parsePlaylist("#EXTM3U\n"
                                            "#EXT-X-MEDIA-SEQUENCE:10\n"
                                            "#EXT-X-MAP:URI=\"init.mp4\"\n"
                                            "#EXTINF:4.004,\n#EXT-X-GAP\ns1.m4s\n"
                                            "#EXTINF:4,\ns2.m4s\n"
                                            "#EXT-X-GAP\n#EXTINF:2.5,title\ns3.m4s\n"
                                            "#EXTINF:4,\ns4.m4s\n");
        QCOMPARE(parse.kind, Kind::Media);
        QList<bool> gaps;
        QList<double> durations;
        for (const MediaSegment &segment : parse.media.segments) {
            gaps << segment.gap;
            durations << segment.duration;
        }
        QCOMPARE(gaps, (QList<bool>{true, false, true, false}));
        QCOMPARE(durations, (QList<double>{4.004, 4, 2.5, 4}));

        // Changes the media playlist in place and returns what it removed: s1 with 4.004 s and s3
        // with 2.5 s, together 6.504 s.
        const LeftOutGaps leftOut = takeOutGaps(parse.media);
        QCOMPARE(leftOut.count, 2);
        QCOMPARE(leftOut.seconds, 6.504);
        const QList<MediaSegment> &s = parse.media.segments;
        QCOMPARE(s.size(), 2);
        QCOMPARE(s[0].uri, QStringLiteral("s2.m4s"));
        QCOMPARE(s[0].sequence, 11); // the numbers stay those of the playlist: IVs depend on them
        // Taking out s1 must leave the map in place even though s1 was the first segment to use
        // it; s2 still needs that init section.
        QCOMPARE(s[0].map, std::optional<qsizetype>(0));
        QCOMPARE(s[1].uri, QStringLiteral("s4.m4s"));
        QCOMPARE(s[1].sequence, 13);
    }

    void variantBandwidths_data() {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<double>("bandwidth"); // -1: none
        QTest::addColumn<double>("average");   // -1: none

        QTest::newRow("integers") << "BANDWIDTH=800000,AVERAGE-BANDWIDTH=600000" << 800000.0
                                  << 600000.0;
        QTest::newRow("decimal fractions")
            << "BANDWIDTH=7680000.6,AVERAGE-BANDWIDTH=1500000.25" << 7680000.6 << 1500000.25;
        // Digits followed by a bare point are accepted, while .5 in a row below is not: a digit
        // has to come first.
        QTest::newRow("point without fraction") << "BANDWIDTH=7680000." << 7680000.0 << -1.0;
        QTest::newRow("missing") << "RESOLUTION=1x1" << -1.0 << -1.0;
        QTest::newRow("empty") << "BANDWIDTH=,AVERAGE-BANDWIDTH=" << -1.0 << -1.0;
        QTest::newRow("words") << "BANDWIDTH=high,AVERAGE-BANDWIDTH=.5" << -1.0 << -1.0;
        QTest::newRow("signs and exponents")
            << "BANDWIDTH=-5,AVERAGE-BANDWIDTH=1e6" << -1.0 << -1.0;
        QTest::newRow("infinity and NaN") << "BANDWIDTH=inf,AVERAGE-BANDWIDTH=nan" << -1.0 << -1.0;
        // 400 nines exceed the largest double, about 1.8e308, and give no value instead of
        // infinity, which would rank above every real bandwidth.
        QTest::newRow("beyond a double") << "BANDWIDTH=" + QString(400, u'9') << -1.0 << -1.0;
    }

    void variantBandwidths() {
        QFETCH(QString, attributes);
        QFETCH(double, bandwidth);
        QFETCH(double, average);
        const PlaylistParse parse =
            parsePlaylist("#EXTM3U\n#EXT-X-STREAM-INF:" + attributes + "\nv.m3u8\n");
        // A bandwidth that cannot be read costs the variant just that value; the variant stays in
        // the list and the playlist usable.
        QCOMPARE(parse.kind, Kind::Master);
        const Variant &variant = parse.variants[0];
        QCOMPARE(variant.bandwidth.value_or(-1), bandwidth);
        QCOMPARE(variant.averageBandwidth.value_or(-1), average);
    }

    // Keys are listed in the order of their tags and segments refer to them by index. METHOD=NONE
    // adds no entry and ends the use of the key before it, so four #EXT-X-KEY tags give three
    // keys.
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
        // Without an IV attribute the field stays empty: HLS then derives the IV from the
        // segment's sequence number, which differs between a.ts and b.ts although they share this
        // key.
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
        // clear.ts is 7 and the numbers go up by one from there. The second #EXT-X-MEDIA-SEQUENCE
        // comes after a segment and is ignored; had it counted, a.ts would be 1 and be decrypted
        // with a wrong IV.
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
        // The map belongs to the key that stands above it, like a segment. This key has an IV of
        // its own, which a map needs: one under a key without an IV is refused.
        QCOMPARE(m.maps[0].key, std::optional<qsizetype>(0));
        // A map takes the number of the segment that follows it: the first stands before s1,
        // number 3, the second before s3, number 5.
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
        // One segment that cannot be decrypted makes the whole playlist unusable, even though
        // s1.ts before it is clear.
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
        // No segment follows, so the refusal comes from the map alone: an init section under an
        // unsupported key counts as use of that key.
        QTest::newRow("encrypted init section")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXT-X-MAP:URI=\"i.mp4\"\n"
            << "The segments are encrypted with the method \"SAMPLE-AES\", which is not "
               "supported (only AES-128 is); nothing was downloaded.";
        QTest::newRow("key without URI")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\ns1.ts\n"
            << "Playlist line 2: #EXT-X-KEY with METHOD=AES-128 has no URI; nothing was "
               "downloaded.";
        // 17 bytes make 34 hex digits, two more than the 32 of an AES block; the IV is refused
        // rather than cut.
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
        // The length is above 9223372036854775807, the largest signed 64-bit number, and is
        // refused instead of wrapping around.
        QTest::newRow("byte range beyond 63 bits")
            << "#EXTM3U\n#EXT-X-BYTERANGE:99999999999999999999@0\ns1.ts\n"
            << "Playlist line 3: invalid #EXT-X-BYTERANGE \"99999999999999999999@0\": expected "
               "<length>[@<offset>] with a length above 0; nothing was downloaded.";
        QTest::newRow("map without URI") << "#EXTM3U\n#EXT-X-MAP:BYTERANGE=\"10@0\"\ns1.m4s\n"
                                         << "Playlist line 2: #EXT-X-MAP has no URI; nothing was "
                                            "downloaded.";
        const QString noOffset = "gives no offset, but the segment before it is no range of the "
                                 "same resource: where the range starts is unknown; nothing was "
                                 "downloaded.";
        QTest::newRow("first range without offset")
            << "#EXTM3U\n#EXT-X-BYTERANGE:70\nall.ts\n"
            << "Playlist line 3: #EXT-X-BYTERANGE \"70\" " + noOffset;
        // The range before ended at byte 100, but of all.ts; going on from there in other.ts would
        // fetch the wrong bytes.
        QTest::newRow("range without offset after another resource")
            << "#EXTM3U\n#EXT-X-BYTERANGE:100@0\nall.ts\n#EXT-X-BYTERANGE:70\nother.ts\n"
            << "Playlist line 5: #EXT-X-BYTERANGE \"70\" " + noOffset;
        // A segment without a range covers the whole resource and gives no end to go on from, even
        // though the resource is the same.
        QTest::newRow("range without offset after the whole resource")
            << "#EXTM3U\nall.ts\n#EXT-X-BYTERANGE:70\nall.ts\n"
            << "Playlist line 4: #EXT-X-BYTERANGE \"70\" " + noOffset;
        // Segments pass on an end, maps do not: the map's 700 bytes from the same file do not make
        // the next range start at 700.
        QTest::newRow("range without offset after a map's range")
            << "#EXTM3U\n#EXT-X-MAP:URI=\"all.mp4\",BYTERANGE=\"700@0\"\n"
               "#EXT-X-BYTERANGE:70\nall.mp4\n"
            << "Playlist line 4: #EXT-X-BYTERANGE \"70\" " + noOffset;
        // A segment could fall back on its sequence number for the IV; the map under such a key is
        // refused instead.
        QTest::newRow("map under AES-128 without IV")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXT-X-MAP:URI=\"i.mp4\"\ns1.m4s\n"
            << "Playlist line 3: #EXT-X-MAP under an AES-128 #EXT-X-KEY without IV: the "
               "initialisation section cannot be decrypted; nothing was downloaded.";
        // The tag stands for ten segments that are not listed; downloading the rest would give a
        // file that lacks them.
        QTest::newRow("delta update")
            << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:100\n#EXT-X-SKIP:SKIPPED-SEGMENTS=10\n"
               "s110.ts\n"
            << "Playlist line 3: #EXT-X-SKIP marks a playlist delta update that leaves earlier "
               "segments out, so the playlist is incomplete; nothing was downloaded.";
    }

    void unusablePlaylists() {
        QFETCH(QString, body);
        QFETCH(QString, error);
        const PlaylistParse parse = parsePlaylist(body);
        QCOMPARE(parse.kind, Kind::Unusable);
        QCOMPARE(LogLines::whyRefused(parse.refusal), error);
    }

    // An unsupported method is refused when a segment or map uses it, not when its tag is read.
    // Here METHOD=NONE replaces it before s1.ts, so the playlist is usable and s1.ts has no key.
    void keyMethodNoneBeforeAnySegmentIsFine() {
        const PlaylistParse parse = parsePlaylist(
            "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXT-X-KEY:METHOD=NONE\ns1.ts\n");
        QCOMPARE(parse.kind, Kind::Media);
        QVERIFY(!parse.media.segments[0].key);
    }
};

// No QCoreApplication is created: the parser works on strings and needs no event loop. A test
// added here that needs one has to change this macro.
QTEST_APPLESS_MAIN(TestHlsPlaylist)
#include "tst_hls_playlist.moc"

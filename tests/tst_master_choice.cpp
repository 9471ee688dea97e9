/*
 * Checks how one variant or audio rendition is picked from an HLS master playlist for mp3 or mp4
 * output, and what the log says about the pick. Each row supplies playlist text, which goes
 * through parsePlaylist and then chooseFromMaster; the resulting choice is compared field by field
 * and, in most tests, turned into log lines by LogLines::choiceLines. The playlists are built in
 * memory, so no server or file is involved. A separate table covers the codec test that decides
 * whether a variant is audio alone.
 */
#include "hls/master_choice.h"
#include "log_lines/log_lines.h"

#include <QTest>

namespace {

// Two video variants whose audio group holds `renditions`, and the lines after them.
QString master(const QString &renditions, const QString &more = {}) {
    // The 900000 variant stands before the 2000000 one, so taking the first listed variant instead
    // of the best gives sd/index.m3u8 and fails. Both variants name the group "aud" whether or not
    // `renditions` defines it, which lets rows test a group that is named but absent.
    return "#EXTM3U\n" + renditions +
           "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\","
           "AUDIO=\"aud\"\nsd/index.m3u8\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40."
           "2\",AUDIO=\"aud\"\nhd/index.m3u8\n" +
           more;
}

// The line expected whenever the hd variant is downloaded. Rows that add a second line, on joined
// audio, put it after this one, and the lists are compared in order.
const QString kHd = LogLines::variantChosen(QStringLiteral("1280x720"), 2000000);

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data. Values are
// streamed into a row in the order of its addColumn calls, and QFETCH finds them by column name
// and type, so a new column needs a change in all three places.
class TestMasterChoice : public QObject {
    Q_OBJECT

private slots:
    // The rule these rows fix: the list is split at commas, blanks around an entry do not count,
    // and the answer is true only if every entry is an audio codec. One video, subtitle or empty
    // entry makes it false.
    void isAudioOnly_data() {
        QTest::addColumn<QString>("codecs");
        QTest::addColumn<bool>("audioOnly");
        QTest::newRow("AAC") << "mp4a.40.2" << true;
        QTest::newRow("AAC and AC-3, blanks") << "mp4a.40.5, ac-3" << true;
        QTest::newRow("E-AC-3, Opus, FLAC") << "ec-3,Opus,fLaC" << true;
        QTest::newRow("video and audio") << "avc1.4d401e,mp4a.40.2" << false;
        QTest::newRow("video alone") << "hvc1.1.6.L93.B0" << false;
        QTest::newRow("audio and subtitles") << "mp4a.40.2,wvtt" << false;
        // Without codecs nothing is known about the variant, so it does not count as audio alone.
        QTest::newRow("none given") << "" << false;
        QTest::newRow("empty entry") << "mp4a.40.2," << false;
        // "mp4ax" begins with "mp4a", so a bare prefix comparison would accept it; the code has to
        // match up to the dot.
        QTest::newRow("code as a prefix only") << "mp4ax.40.2" << false;
    }

    void isAudioOnly() {
        QFETCH(QString, codecs);
        QFETCH(bool, audioOnly);
        // The :: is needed because the slot has the same name and hides the free function inside
        // the class.
        QCOMPARE(::isAudioOnly(codecs), audioOnly);
    }

    void chooseFromMaster_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("rendition");
        QTest::addColumn<QStringList>("lines");

        // Each wrong rule gives a different wrong answer here: taking the first of the group, or
        // the first with AUTOSELECT, gives en/a.m3u8, and taking a default without looking at its
        // group gives other.m3u8. Only the default within "aud" gives de/a.m3u8.
        const QString groups = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\","
                               "AUTOSELECT=YES,URI=\"en/a.m3u8\"\n"
                               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",NAME=\"Other\","
                               "DEFAULT=YES,URI=\"other.m3u8\"\n"
                               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch\","
                               "DEFAULT=YES,URI=\"de/a.m3u8\"\n";
        QTest::newRow("mp3: the default of the variant's group")
            << master(groups) << true << "de/a.m3u8" << true
            << QStringList{
                   LogLines::audioRenditionChosen("Deutsch", {}, "aud", LogLines::Picked::Default)};
        // For mp4 the uri stays the variant's and `rendition` stays false; the separate audio
        // shows only as the second log line.
        QTest::newRow("mp4: the variant, and a line on its audio")
            << master(groups) << false << "hd/index.m3u8" << false
            << QStringList{kHd,
                           LogLines::audioJoined("Deutsch", {}, "aud", LogLines::Picked::Default)};

        // B is listed second, so it can win only through AUTOSELECT, which ranks below a default
        // and above list order.
        const QString noDefault = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"A\","
                                  "URI=\"a.m3u8\"\n"
                                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"B\","
                                  "AUTOSELECT=YES,URI=\"b.m3u8\"\n";
        QTest::newRow("mp3: AUTOSELECT without a default")
            << master(noDefault) << true << "b.m3u8" << true
            << QStringList{
                   LogLines::audioRenditionChosen("B", {}, "aud", LogLines::Picked::Autoselect)};
        const QString neither = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"A\","
                                "URI=\"a.m3u8\"\n"
                                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"B\","
                                "URI=\"b.m3u8\"\n";
        QTest::newRow("mp3: the first of the group")
            << master(neither) << true << "a.m3u8" << true
            << QStringList{LogLines::audioRenditionChosen("A", {}, "aud", LogLines::Picked::First)};

        // Without a URI the default rendition is the audio inside the variant.
        const QString muxedDefault = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Main\","
                                     "DEFAULT=YES\n"
                                     "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Comment\","
                                     "URI=\"comment.m3u8\"\n";
        // "Comment" is the only rendition with a URI, but being fetchable does not make it the
        // choice: the default is "Main", so the variant that carries it is downloaded.
        QTest::newRow("mp3: default audio in the variant")
            << master(muxedDefault) << true << "hd/index.m3u8" << false << QStringList{kHd};
        QTest::newRow("mp4: default audio in the variant")
            << master(muxedDefault) << false << "hd/index.m3u8" << false << QStringList{kHd};

        // high.m3u8 and equal.m3u8 tie at 128000. The earlier one has to win, so a later variant
        // replaces the best so far only if its bandwidth is strictly greater.
        const QString audioVariants =
            "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\nlow.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nhigh.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nequal.m3u8\n";
        // The audio-only variant wins at 128000 although hd has 2000000: for mp3, having no
        // picture comes before bandwidth. `rendition` is false because the pick is still a
        // variant.
        QTest::newRow("mp3: the best audio-only variant")
            << master({}, audioVariants) << true << "high.m3u8" << false
            << QStringList{LogLines::audioVariantChosen("mp4a.40.2", 128000)};
        QTest::newRow("mp4: audio-only variants ignored")
            << master({}, audioVariants) << false << "hd/index.m3u8" << false << QStringList{kHd};
        QTest::newRow("mp3: a rendition before an audio-only variant")
            << master(groups, audioVariants) << true << "de/a.m3u8" << true
            << QStringList{
                   LogLines::audioRenditionChosen("Deutsch", {}, "aud", LogLines::Picked::Default)};

        // Steering offers other servers for the same URIs; session tags only inform a player.
        QTest::newRow("tags left alone")
            << master({}, "#EXT-X-CONTENT-STEERING:SERVER-URI=\"steer.json\",PATHWAY-ID=\"B\"\n"
                          "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.title\",VALUE=\"Show\"\n"
                          "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\"\n"
                          "#EXT-X-INDEPENDENT-SEGMENTS\n")
            << false << "hd/index.m3u8" << false << QStringList{kHd};
        // With neither a rendition nor an audio-only variant, mp3 falls back to the best variant
        // with picture and is logged as an ordinary variant choice.
        QTest::newRow("mp3: muxed audio only")
            << master({}) << true << "hd/index.m3u8" << false << QStringList{kHd};
        QTest::newRow("mp3: group named but not listed")
            << master("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"x\",NAME=\"X\",URI=\"x.m3u8\"\n") << true
            << "hd/index.m3u8" << false << QStringList{kHd};
        // The group name matches and the entry is a default with a URI, so only its TYPE keeps the
        // subtitles from being taken as sound.
        QTest::newRow("mp3: other rendition types ignored")
            << master("#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"aud\",NAME=\"S\",DEFAULT=YES,"
                      "URI=\"subs.m3u8\"\n")
            << true << "hd/index.m3u8" << false << QStringList{kHd};
    }

    void chooseFromMaster() {
        QFETCH(QString, body);
        QFETCH(bool, mp3);
        QFETCH(QString, uri);
        QFETCH(bool, rendition);
        QFETCH(QStringList, lines);
        const PlaylistParse parse = parsePlaylist(body);
        // QCOMPARE leaves the slot on failure, so a body not recognised as a master playlist is
        // reported here and not as a wrong choice below.
        QCOMPARE(parse.kind, PlaylistParse::Kind::Master);
        const MasterChoice choice = ::chooseFromMaster(parse, mp3);
        QCOMPARE(choice.uri, uri);
        QCOMPARE(choice.rendition, rendition);
        QCOMPARE(LogLines::choiceLines(choice), lines);
    }

    // mp4 takes the picture's sound along only where it is a playlist of its own.
    void mp4TakesTheAudioRendition_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<QString>("audioUri");
        const QString groups = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\","
                               "URI=\"en/a.m3u8\"\n"
                               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch\","
                               "DEFAULT=YES,URI=\"de/a.m3u8\"\n";
        QTest::newRow("mp4: the default rendition") << master(groups) << false << "de/a.m3u8";
        // For mp3 the rendition is already the main download in `uri`, so `audioUri` stays empty
        // and the sound is not fetched twice.
        QTest::newRow("mp3: the rendition alone") << master(groups) << true << QString();
        QTest::newRow("mp4: default audio in the variant")
            << master("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Main\",DEFAULT=YES\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"C\",URI=\"c.m3u8\"\n")
            << false << QString();
        // The variants still name "aud", but no rendition belongs to it, so there is nothing to
        // join.
        QTest::newRow("mp4: no group") << master({}) << false << QString();
    }

    void mp4TakesTheAudioRendition() {
        QFETCH(QString, body);
        QFETCH(bool, mp3);
        QFETCH(QString, audioUri);
        QCOMPARE(::chooseFromMaster(parsePlaylist(body), mp3).audioUri, audioUri);
    }

    // The expected lines are written out in full rather than built with LogLines, so their wording
    // is tested too, along with the bandwidth being printed as the playlist gives it, fraction
    // included.
    void bandwidthsRank_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("line");

        // 7680000.6 was read as 0 once, and a low variant downloaded as "the highest".
        QTest::newRow("a fraction is a number")
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\nhd.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=7680000.6,RESOLUTION=1920x1080\nfhd.m3u8\n"
            << false << "fhd.m3u8"
            << "Master playlist: downloading its variant with the highest bandwidth (1920x1080, "
               "7680000.6 bit/s).";
        // The 9000000 average does not help x.m3u8: averages count only when no variant has a
        // usable BANDWIDTH, and here low.m3u8 has 64000. The larger resolution of y.m3u8 does not
        // count either.
        QTest::newRow("no usable BANDWIDTH ranks last")
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=high,AVERAGE-BANDWIDTH=9000000\nx.m3u8\n"
               "#EXT-X-STREAM-INF:RESOLUTION=1920x1080\ny.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=64000,RESOLUTION=320x180\nlow.m3u8\n"
            << false << "low.m3u8"
            << "Master playlist: downloading its variant with the highest bandwidth (320x180, "
               "64000 bit/s).";
        // The average is the second measure: 900000.5 beats 500000, and none.m3u8, though listed
        // first, has neither value and loses.
        QTest::newRow("no BANDWIDTH at all: the highest AVERAGE-BANDWIDTH")
            << "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1x1\nnone.m3u8\n"
               "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=500000\nsd.m3u8\n"
               "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=900000.5,RESOLUTION=1280x720\nhd.m3u8\n"
            << false << "hd.m3u8"
            << "Master playlist: no variant gives a usable BANDWIDTH; downloading the one with "
               "the highest AVERAGE-BANDWIDTH (1280x720, 900000.5 bit/s).";
        QTest::newRow("neither: the first listed")
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=x\nfirst.m3u8\n"
               "#EXT-X-STREAM-INF:RESOLUTION=1280x720\nsecond.m3u8\n"
            << false << "first.m3u8"
            << "Master playlist: no variant gives a usable BANDWIDTH or AVERAGE-BANDWIDTH; "
               "downloading the first one listed (no resolution given).";
        // The ranking runs among the audio-only variants alone, so 64000.5 beats -1 and hd's
        // 2000000 is not compared. The line names the codecs where a picture variant's line names
        // the resolution.
        QTest::newRow("mp3: an audio-only variant without BANDWIDTH ranks last")
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=-1,CODECS=\"mp4a.40.2\"\nbad.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=64000.5,CODECS=\"mp4a.40.5\"\naudio.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.4d401f,mp4a.40.2\"\nhd.m3u8\n"
            << true << "audio.m3u8"
            << "Master playlist: mp3 is chosen, so the audio alone is downloaded: the audio-only "
               "variant with the highest bandwidth (mp4a.40.5, 64000.5 bit/s).";
        // The usable BANDWIDTH of hd.m3u8 does not draw the choice back to a variant with picture;
        // the fallback to list order stays within the audio-only ones.
        QTest::newRow("mp3: audio-only variants without BANDWIDTH")
            << "#EXTM3U\n#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2\"\na.m3u8\n"
               "#EXT-X-STREAM-INF:CODECS=\"ac-3\"\nb.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.4d401f,mp4a.40.2\"\nhd.m3u8\n"
            << true << "a.m3u8"
            << "Master playlist: mp3 is chosen, so the audio alone is downloaded: the audio-only "
               "variant listed first, none gives a usable BANDWIDTH or AVERAGE-BANDWIDTH "
               "(mp4a.40.2).";
    }

    // The choice line says how the variant was chosen, and it is true.
    void bandwidthsRank() {
        QFETCH(QString, body);
        QFETCH(bool, mp3);
        QFETCH(QString, uri);
        QFETCH(QString, line);
        const PlaylistParse parse = parsePlaylist(body);
        QCOMPARE(parse.kind, PlaylistParse::Kind::Master);
        const MasterChoice choice = ::chooseFromMaster(parse, mp3);
        QCOMPARE(choice.uri, uri);
        // Comparing with a list of one also fails if the choice logs any further line.
        QCOMPARE(LogLines::choiceLines(choice), QStringList{line});
    }
};

// No application object is created, as parsing and choosing need no event loop. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestMasterChoice)
#include "tst_master_choice.moc"

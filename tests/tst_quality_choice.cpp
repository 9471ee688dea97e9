/*
 * Checks how a variant, a sound and subtitles are picked from a master playlist, and how the log
 * lines word that pick. The tests build playlist text with masterOf, parse it with parsePlaylist,
 * and hand the result to chooseVariant or chooseFromMaster. A locale goes through primaryLanguage
 * first, whose result is the language that chooseFromMaster matches against the renditions. The
 * tables name the expected reason next to the expected pick, since two rules can lead to the same
 * variant.
 */
#include "hls/language_choice.h"
#include "hls/master_choice.h"
#include "hls/variant_choice.h"
#include "log_lines/log_lines.h"

#include <QTest>

namespace {

using Why = VariantPick::Why;

// A master playlist of the `variants` lines, each "#EXT-X-STREAM-INF:<attributes>" with a URI of
// its own: v0.m3u8, v1.m3u8, …
PlaylistParse masterOf(const QStringList &variants, const QString &renditions = {}) {
    // No line break is added after the renditions, so that text has to end with its own.
    QString body = QStringLiteral("#EXTM3U\n") + renditions;
    // The URI number is the place in the list, so index 1 and v1.m3u8 mean the same variant. The
    // chained arg() calls fill the lowest marker left, so a variant text must not hold one such as
    // %1 itself.
    for (qsizetype i = 0; i < variants.size(); ++i)
        body += QStringLiteral("#EXT-X-STREAM-INF:%1\nv%2.m3u8\n").arg(variants[i]).arg(i);
    return parsePlaylist(body);
}

// From here to k360 the height and the bandwidth fall together. Rows that need equal heights, or
// none, write their own attributes.
const QString k1080 = "BANDWIDTH=6000000,RESOLUTION=1920x1080,CODECS=\"avc1.640028,mp4a.40.2\"";
const QString k720 = "BANDWIDTH=3000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"";
const QString k480 = "BANDWIDTH=1200000,RESOLUTION=854x480,CODECS=\"avc1.4d401e,mp4a.40.2\"";
const QString k360 = "BANDWIDTH=700000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\"";
// No RESOLUTION and only an mp4a codec: this is what makes a variant count as sound without a
// picture.
const QString kAudio = "BANDWIDTH=96000,CODECS=\"mp4a.40.2\"";

} // namespace

// Lets a test table carry the type as a column. The macro specialises a template of Qt's, so it
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Quality)
Q_DECLARE_METATYPE(VariantPick::Why)

class TestQualityChoice : public QObject {
    Q_OBJECT

private slots:
    void names() {
        QCOMPARE(qualityNames(), (QStringList{"Best", "1080p", "720p", "480p", "360p", "Smallest"}));
        // Goes from name to value and back, so a quality added to the list but not to both lookups
        // is noticed.
        for (const QString &name : qualityNames())
            QCOMPARE(qualityName(*qualityNamed(name)), name);
        // Names match whatever their case, but only whole: "720" without the p names nothing, and
        // an empty name does not fall back to Best.
        QCOMPARE(qualityNamed("720P"), std::optional<Quality>(Quality::P720));
        QCOMPARE(qualityNamed("720"), std::nullopt);
        QCOMPARE(qualityNamed(""), std::nullopt);
    }

    void chooseVariant_data() {
        QTest::addColumn<QStringList>("variants");
        QTest::addColumn<Quality>("quality");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<Why>("why");

        // Listed out of order, so that neither the first nor the last wins by its place.
        const QStringList four{k480, k1080, k360, k720};
        // The expected number is the place in the list as written: k480 is 0, k1080 is 1, k360 is
        // 2 and k720 is 3.
        QTest::newRow("best: the highest bandwidth") << four << Quality::Best << 1 << Why::Best;
        // The same variant as for Best, but for another reason: 1080 is the greatest height not
        // above the one asked for.
        QTest::newRow("1080p") << four << Quality::P1080 << 1 << Why::AtMost;
        QTest::newRow("720p") << four << Quality::P720 << 3 << Why::AtMost;
        QTest::newRow("480p") << four << Quality::P480 << 0 << Why::AtMost;
        QTest::newRow("360p") << four << Quality::P360 << 2 << Why::AtMost;
        // Picks what 360p picks, and again only the reason differs.
        QTest::newRow("smallest") << four << Quality::Smallest << 2 << Why::Smallest;
        // Of the heights 1080, 540 and 360, the greatest that is not above 720 is 540, at index 1.
        QTest::newRow("720p between heights: the next lower")
            << QStringList{k1080, "BANDWIDTH=2000000,RESOLUTION=960x540", k360} << Quality::P720
            << 1 << Why::AtMost;

        const QStringList equalHeights{"BANDWIDTH=2000000,RESOLUTION=1280x720",
                                       "BANDWIDTH=4000000,RESOLUTION=1280x720",
                                       "BANDWIDTH=1000000,RESOLUTION=1280x720", k360};
        // Three variants share the height 720, and 4000000 at index 1 beats 2000000 and 1000000.
        QTest::newRow("equal heights: the higher bit rate")
            << equalHeights << Quality::P720 << 1 << Why::AtMost;
        // For Smallest a tie goes the other way: both first variants are 360 high, and 300000
        // beats 700000.
        QTest::newRow("equal heights, smallest: the lower bit rate")
            << QStringList{k360, "BANDWIDTH=300000,RESOLUTION=640x360", k720} << Quality::Smallest
            << 1 << Why::Smallest;

        const QStringList onlyLarger{k720, k1080, "BANDWIDTH=5000000,RESOLUTION=1280x720"};
        // Nothing is 480 high or less, so the lowest height above is taken, 720. Indexes 0 and 2
        // both have it, and 5000000 at index 2 beats 3000000.
        QTest::newRow("only larger: the smallest above, at its best bit rate")
            << onlyLarger << Quality::P480 << 2 << Why::SmallestAbove;
        QTest::newRow("only larger for 360p") << onlyLarger << Quality::P360 << 2
                                              << Why::SmallestAbove;

        const QStringList noHeights{"BANDWIDTH=800000", "BANDWIDTH=5000000", "BANDWIDTH=2000000"};
        // With no height to compare, a request for 480p cannot be met by size, so it takes the top
        // bandwidth, 5000000 at index 1.
        QTest::newRow("no heights: a height takes the highest bandwidth")
            << noHeights << Quality::P480 << 1 << Why::NoHeights;
        QTest::newRow("no heights: smallest takes the lowest bandwidth")
            << noHeights << Quality::Smallest << 0 << Why::NoHeights;
        // By bandwidth alone the variants without a height would take both ends, 900000000 and
        // 100. Once one variant has a height, those without are no candidates.
        QTest::newRow("some heights missing: those without are left out")
            << QStringList{"BANDWIDTH=900000000", k720, "BANDWIDTH=100", k360} << Quality::P720
            << 1 << Why::AtMost;
        QTest::newRow("some heights missing, smallest")
            << QStringList{"BANDWIDTH=100", k720, k360} << Quality::Smallest << 2
            << Why::Smallest;
        // A missing width, a zero size and a negative height each count as no height. That leaves
        // k720 at index 3, which is above 480, hence SmallestAbove and not AtMost.
        QTest::newRow("a RESOLUTION that is not one counts as none")
            << QStringList{"BANDWIDTH=900000,RESOLUTION=480", "BANDWIDTH=800000,RESOLUTION=0x0",
                           "BANDWIDTH=700000,RESOLUTION=1x-480", k720}
            << Quality::P480 << 3 << Why::SmallestAbove;

        // Both audio variants have less bandwidth than k360 with its 700000, so Smallest would end
        // on one of them if they were not set aside.
        QTest::newRow("audio-only variants present: never a picture's choice")
            << QStringList{kAudio, k720, k360, "BANDWIDTH=48000,CODECS=\"mp4a.40.5\""}
            << Quality::Smallest << 2 << Why::Smallest;
        // No variant has a height, so bandwidth decides, but only among those with a video codec:
        // 400000 wins although kAudio has 96000.
        QTest::newRow("audio-only and no heights: the lowest picture")
            << QStringList{kAudio, "BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\"",
                           "BANDWIDTH=400000,CODECS=\"avc1.4d401e,mp4a.40.2\""}
            << Quality::Smallest << 2 << Why::NoHeights;
        // With no picture to prefer, the audio variants are compared after all. A height takes the
        // highest bandwidth here too, 96000 against 48000.
        QTest::newRow("audio-only alone: they are all there is")
            << QStringList{kAudio, "BANDWIDTH=48000,CODECS=\"mp4a.40.5\""} << Quality::P720 << 0
            << Why::NoHeights;
    }

    void chooseVariant() {
        QFETCH(QStringList, variants);
        QFETCH(Quality, quality);
        QFETCH(int, chosen);
        QFETCH(Why, why);
        const PlaylistParse master = masterOf(variants);
        // A failed QCOMPARE leaves the slot, so a text not read as a master playlist is reported
        // as such and not as a wrong pick.
        QCOMPARE(master.kind, PlaylistParse::Kind::Master);
        const VariantPick pick = ::chooseVariant(master.variants, quality);
        QCOMPARE(pick.index, chosen);
        QCOMPARE(pick.why, why);
    }

    void languages_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("same");
        QTest::newRow("de_AT.UTF-8 / de") << "de_AT.UTF-8" << "de" << true;
        // Only the language part has to agree; region, script, codeset and case do not count, as
        // the rows with "DE-ch", "sr-Latn" and "pt-PT" show too.
        QTest::newRow("de_AT.UTF-8 / de-AT") << "de_AT.UTF-8" << "de-AT" << true;
        QTest::newRow("de_AT.UTF-8 / DE-ch") << "de_AT.UTF-8" << "DE-ch" << true;
        // German has two three-letter codes, "deu" and "ger", and both have to match the
        // two-letter "de".
        QTest::newRow("de_AT.UTF-8 / deu") << "de_AT.UTF-8" << "deu" << true;
        QTest::newRow("de_AT.UTF-8 / ger") << "de_AT.UTF-8" << "ger" << true;
        QTest::newRow("de_AT.UTF-8 / en") << "de_AT.UTF-8" << "en" << false;
        QTest::newRow("de_AT.UTF-8 / none") << "de_AT.UTF-8" << "" << false;
        // Starts with "de" but is another code, so comparing the first two letters would be wrong.
        QTest::newRow("de_AT.UTF-8 / dek") << "de_AT.UTF-8" << "dek" << false;
        QTest::newRow("sr_RS@latin / sr-Latn") << "sr_RS@latin" << "sr-Latn" << true;
        QTest::newRow("pt_BR / pt-PT") << "pt_BR" << "pt-PT" << true;
        QTest::newRow("C / en") << "C" << "en" << false;
        QTest::newRow("POSIX / en") << "POSIX" << "en" << false;
        // The portable locale names no language, not even one a playlist might write the same.
        QTest::newRow("POSIX / posix") << "POSIX"
                                       << "posix" << false;
        QTest::newRow("posix / POSIX") << "posix"
                                       << "POSIX" << false;
        QTest::newRow("POSIX.UTF-8 / posix") << "POSIX.UTF-8"
                                             << "posix" << false;
        QTest::newRow("Posix@euro / posix-US") << "Posix@euro"
                                               << "posix-US" << false;
        QTest::newRow("C.UTF-8 / c") << "C.UTF-8"
                                     << "c" << false;
        // Two missing languages are not the same language; otherwise a rendition without a
        // LANGUAGE would match a desktop without a locale.
        QTest::newRow("none / none") << "" << "" << false;
    }

    void primaryLanguages_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("de_AT.UTF-8") << "de_AT.UTF-8"
                                     << "de";
        QTest::newRow("sr_RS@latin") << "sr_RS@latin"
                                     << "sr";
        // The result is in lower case and ends before the first separator, whether that is "_",
        // "-", "." or "@".
        QTest::newRow("DE-at") << "DE-at"
                               << "de";
        // An empty result means that the locale names no language.
        QTest::newRow("C") << "C"
                           << "";
        QTest::newRow("c") << "c"
                           << "";
        QTest::newRow("C.UTF-8") << "C.UTF-8"
                                 << "";
        QTest::newRow("C.utf8@euro") << "C.utf8@euro"
                                     << "";
        QTest::newRow("POSIX") << "POSIX"
                               << "";
        QTest::newRow("posix") << "posix"
                               << "";
        QTest::newRow("Posix") << "Posix"
                               << "";
        QTest::newRow("POSIX.UTF-8") << "POSIX.UTF-8"
                                     << "";
        QTest::newRow("POSIX@euro") << "POSIX@euro"
                                    << "";
        QTest::newRow("posix.ISO-8859-1@euro") << "posix.ISO-8859-1@euro"
                                               << "";
        // Only the whole word is the portable locale; a longer name that starts with it is kept.
        QTest::newRow("posixx, a name of its own") << "posixx"
                                                   << "posixx";
        QTest::newRow("nothing") << ""
                                 << "";
    }

    void primaryLanguages() {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QCOMPARE(primaryLanguage(locale), language);
    }

    void languages() {
        QFETCH(QString, desktop);
        QFETCH(QString, tag);
        QFETCH(bool, same);
        QCOMPARE(sameLanguage(desktop, tag), same);
    }

    void audioLanguage_data() {
        QTest::addColumn<QString>("renditions");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<LogLines::Picked>("why");

        // The name is also the stem of the URI, so the test can tell from a chosen URI which
        // rendition was taken. The attributes bring their own leading comma and may be empty.
        const auto rendition = [](const QString &name, const QString &attributes) {
            return QStringLiteral("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"%1\",URI=\"%1.m3u8\"%2\n")
                .arg(name, attributes);
        };
        // English is the default and comes first: only the desktop's language can beat it.
        const QString group = rendition("en", ",LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES") +
                              rendition("none", "") +
                              rendition("de-AT", ",LANGUAGE=\"de-AT\",AUTOSELECT=YES") +
                              rendition("de", ",LANGUAGE=\"de\"");
        QTest::newRow("de_AT.UTF-8: the first in German") << group << "de_AT.UTF-8"
                                                          << "de-AT" << LogLines::Picked::Language;
        // The plain "de" rendition would fit this locale exactly, yet "de-AT" wins because it is
        // listed earlier.
        QTest::newRow("de: the first in German") << group << "de"
                                                 << "de-AT" << LogLines::Picked::Language;
        // This rendition is also the default, but the language is tried first and so is the reason
        // given.
        QTest::newRow("en_GB.UTF-8: English") << group << "en_GB.UTF-8"
                                              << "en" << LogLines::Picked::Language;
        QTest::newRow("fr_FR.UTF-8: none in French, the default")
            << group << "fr_FR.UTF-8"
            << "en" << LogLines::Picked::Default;
        QTest::newRow("no locale: the default") << group << ""
                                                << "en" << LogLines::Picked::Default;
        QTest::newRow("C: the default") << group << "C"
                                        << "en" << LogLines::Picked::Default;
        // Neither rendition has a language or DEFAULT, so AUTOSELECT decides and y wins although x
        // comes first.
        QTest::newRow("no language given anywhere: the default, else autoselect, else first")
            << rendition("x", "") + rendition("y", ",AUTOSELECT=YES") << "de_AT.UTF-8"
            << "y" << LogLines::Picked::Autoselect;
        // The English of y does not fit a German desktop and gives it no advantage over x.
        QTest::newRow("nothing marked: the first")
            << rendition("x", "") + rendition("y", ",LANGUAGE=\"en\"") << "de_AT.UTF-8"
            << "x" << LogLines::Picked::First;
    }

    // The desktop's language decides the sound, for mp3 and for mp4 alike, and the line says so.
    void audioLanguage() {
        QFETCH(QString, renditions);
        QFETCH(QString, locale);
        QFETCH(QString, chosen);
        QFETCH(LogLines::Picked, why);
        // The variant has to name group "a", the one the renditions are in, to be tied to them.
        const PlaylistParse master =
            masterOf({"BANDWIDTH=2000000,RESOLUTION=1280x720,AUDIO=\"a\""}, renditions);
        const QString language = primaryLanguage(locale);
        // For mp3 the chosen sound is itself the download, so it is in uri. For mp4 it accompanies
        // the picture and is in audioUri.
        const MasterChoice mp3 = chooseFromMaster(master, true, Quality::Best, language);
        QCOMPARE(mp3.uri, chosen + ".m3u8");
        const MasterChoice mp4 = chooseFromMaster(master, false, Quality::Best, language);
        QCOMPARE(mp4.audioUri, chosen + ".m3u8");
        // Looks up the parsed rendition so that the expected lines use its language as parsed. The
        // name in the "chosen" column has to be one of the row's renditions.
        const auto rendition = std::find_if(
            master.audioRenditions.cbegin(), master.audioRenditions.cend(),
            [&](const Rendition &r) { return r.name == chosen; });
        QCOMPARE(LogLines::choiceLines(mp3).first(),
                 LogLines::audioRenditionChosen(chosen, rendition->language, "a", why));
        // The sound is the first line for mp3 but the second for mp4.
        QCOMPARE(LogLines::choiceLines(mp4).at(1),
                 LogLines::audioJoined(chosen, rendition->language, "a", why));
    }

    void subtitles_data() {
        QTest::addColumn<QString>("renditions");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("chosen"); // empty: none
        // Unlike the audio helper this one adds no URI, so that a row can leave it out.
        const auto subtitles = [](const QString &name, const QString &attributes) {
            return QStringLiteral("#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"%1\",%2\n")
                .arg(name, attributes);
        };
        // The forced German rendition stands before the full one, so taking the first match in the
        // language would be caught.
        const QString group =
            subtitles("en", "LANGUAGE=\"en\",DEFAULT=YES,URI=\"en.m3u8\"") +
            subtitles("de forced", "LANGUAGE=\"de\",FORCED=YES,AUTOSELECT=YES,URI=\"df.m3u8\"") +
            subtitles("de", "LANGUAGE=\"de-DE\",URI=\"de.m3u8\"");
        QTest::newRow("de_AT.UTF-8: German, not the forced") << group << "de_AT.UTF-8" << "de";
        QTest::newRow("fr_FR: the default") << group << "fr_FR.UTF-8" << "en";
        QTest::newRow("no locale: the default") << group << "" << "en";
        QTest::newRow("forced alone in the language: the default instead")
            << subtitles("en", "LANGUAGE=\"en\",DEFAULT=YES,URI=\"en.m3u8\"") +
                   subtitles("de forced", "LANGUAGE=\"de\",FORCED=YES,URI=\"df.m3u8\"")
            << "de_AT.UTF-8" << "en";
        // AUTOSELECT is not enough for subtitles, though it is for sound: without a match or a
        // default there are none.
        QTest::newRow("no default, none in the language: none")
            << subtitles("en", "LANGUAGE=\"en\",AUTOSELECT=YES,URI=\"en.m3u8\"") << "de_AT.UTF-8"
            << "";
        // FORCED rules a rendition out even when both its language and DEFAULT speak for it.
        QTest::newRow("a forced default alone: none")
            << subtitles("de forced", "LANGUAGE=\"de\",FORCED=YES,DEFAULT=YES,URI=\"df.m3u8\"")
            << "de_AT.UTF-8" << "";
        QTest::newRow("without a playlist: none")
            << subtitles("de", "LANGUAGE=\"de\",DEFAULT=YES") << "de_AT.UTF-8" << "";
    }

    void subtitles() {
        QFETCH(QString, renditions);
        QFETCH(QString, locale);
        QFETCH(QString, chosen);
        const PlaylistParse master =
            masterOf({"BANDWIDTH=2000000,RESOLUTION=1280x720,SUBTITLES=\"s\""}, renditions);
        const MasterChoice choice =
            chooseFromMaster(master, false, Quality::Best, primaryLanguage(locale));
        // No subtitles turn into a null QString, which compares equal to the empty string in the
        // table.
        QCOMPARE(choice.subtitles ? choice.subtitles->name : QString(), chosen);
        // The rows expect only "de" or "en" when there is a choice, so two URIs cover them. With
        // no choice the log has to end by saying so for group "s".
        if (choice.subtitles)
            QCOMPARE(choice.subtitles->uri, chosen == "de" ? "de.m3u8" : "en.m3u8");
        else
            QCOMPARE(LogLines::choiceLines(choice).last(), LogLines::noSubtitlesChosen("s"));
    }

    // A quality other than Best says which variant it took and why; the offer line lists what
    // there was to choose from.
    void choiceLines() {
        // None of these variants names a rendition group, so the offer line has to list the
        // renditions although no variant refers to them.
        const PlaylistParse master = masterOf(
            {k1080, k720, kAudio},
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES\n"
            "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Deutsch\",LANGUAGE=\"de\","
            "URI=\"de.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Deutsch\",LANGUAGE=\"de\","
            "FORCED=YES,URI=\"df.m3u8\"\n");
        // The heights are 1080 and 720, both above 480, so the lower one at index 1 is taken,
        // v1.m3u8.
        const MasterChoice choice = chooseFromMaster(master, false, Quality::P480, "de");
        QCOMPARE(choice.uri, "v1.m3u8");
        // The offer rounds bit rates, 6000000 to "6.0 Mbit/s" and 96000 to "96 kbit/s", while the
        // choice line below gives the full number.
        QCOMPARE(LogLines::masterOffers(choice),
                 "Master playlist: 3 variants offered: 1080p, 6.0 Mbit/s, avc1.640028,mp4a.40.2; "
                 "720p, 3.0 Mbit/s, avc1.4d401f,mp4a.40.2; audio only, 96 kbit/s, mp4a.40.2. "
                 "Audio: \"English\" (en). Subtitles: \"Deutsch\" (de); \"Deutsch\" (de), "
                 "forced.");
        QCOMPARE(LogLines::choiceLines(choice).first(),
                 "Master playlist: quality 480p: no variant is 480 pixels high or less, so "
                 "downloading the smallest picture above (1280x720, 3000000 bit/s).");
        QCOMPARE(LogLines::choiceLines(choice).size(), 1); // the variant names no subtitles group

        // A long list is cut, and what a hostile name holds cannot start a line of its own.
        QStringList many(40, k360);
        // U+2028 is the Unicode line separator, which some viewers show as a line break.
        const PlaylistParse crowded = masterOf(
            many, "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\u2028y\",LANGUAGE=\"en\"\n");
        // With 40 variants, "28 more" means that 12 are written out.
        const QString offered = LogLines::masterOffers(chooseFromMaster(crowded, false));
        QVERIFY2(offered.contains("; and 28 more."), qPrintable(offered));
        // The separator has become a question mark, so the name stays on its line.
        QVERIFY(offered.contains("\"x?y\" (en)"));
    }
};

// Creates no application object, so a test added here must not need an event loop.
QTEST_APPLESS_MAIN(TestQualityChoice)
#include "tst_quality_choice.moc"

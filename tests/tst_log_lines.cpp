/*
 * Checks the one-line log messages built by the LogLines functions from two sides. A table of
 * builders is crossed with a list of hostile texts, and each resulting line must hold no
 * line-breaking or direction-changing character, show no password and keep within its length
 * limit. A second table compares finished lines with exact wording, and a last test makes sure the
 * length limit still leaves room for a full-length path. Qt Test runs each slot ending in _data
 * first to fill the rows, then calls the slot of the same name once for each row.
 */
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"

#include <QTest>

#include <functional>

using namespace LogLines;

namespace {

// A builder of the catalogue with the same text in each of its text parameters.
using Builder = std::function<QString(const QString &)>;

// The longest a line may be: most lines, a line that names a whole path, a line that lists.
constexpr qsizetype kLine = 1200;
// 4096 is the length of the path that longestPathIsShownWhole() demands in full; the other 200
// leave room for the fixed words and the size text. The table also passes the 100,000-character
// text as the size of these lines, so a builder has to bound that argument as well as the path.
constexpr qsizetype kPathLine = 4096 + 200;
constexpr qsizetype kListLine = 5000;

// One row source of the table: the name labels a failing row, the builder makes the line, and the
// limit is checked against the finished line, not against the text passed in.
struct Entry {
    QString name;
    Builder builder;
    // Entries written with only a name and a builder get this default, so a longer limit has to be
    // asked for by name.
    qsizetype most = kLine;
};

// A master playlist's choice with `text` in every text it holds: what it offers, the variant,
// the renditions and the groups.
MasterChoice choiceHolding(const QString &text, bool rendition, bool audioOnlyVariant,
                           Quality quality) {
    MasterChoice choice;
    choice.rendition = rendition;
    choice.audioOnlyVariant = audioOnlyVariant;
    choice.quality = quality;
    // Keeps the reason in step with the quality: Best goes with Best, while a fixed quality such
    // as P720 goes with AtMost.
    choice.variantWhy = quality == Quality::Best ? QualityPicked::Best : QualityPicked::AtMost;
    choice.variant.resolution = text;
    choice.variant.codecs = text;
    choice.variant.bandwidth = 2500000;
    choice.audio = ChosenRendition{text, text, text, Picked::Default};
    choice.subtitles = SubtitlesChoice{text, text, text, Picked::Language};
    choice.subtitlesGroup = text;
    // Forty variants, forty audio and forty subtitle renditions, each carrying the text, so that a
    // line listing the offer must limit the whole list and not just each item.
    for (int i = 0; i < 40; ++i) {
        choice.offered.variants << OfferedVariant{720, false, 2500000, text};
        choice.offered.audio << OfferedRendition{text, text, false};
        choice.offered.subtitles << OfferedRendition{text, text, true};
    }
    return choice;
}

// Every builder in log_lines/log_lines.h that takes a text of any kind (a path, a name, a reason,
// a URL, a group, a language, a size text, a label, a line to add to), each of its forms. A
// builder added to the catalogue that takes a text is added here too: this table is what tells
// whether it keeps outside text on its one line.
QList<Entry> everyBuilder() {
    // Held as an optional to match the optional rates of the builders. The lambdas below that use
    // it capture by value, since they run long after this function has returned.
    const std::optional<double> rate = 2500000;
    QList<Entry> entries{
        {"downloadFailed", [](const QString &t) { return downloadFailed(403, t); }},
        {"pastedHeaders", [](const QString &t) { return pastedHeaders(QStringList(50, t)); }},
        {"getFile", [](const QString &t) { return getFile(t); }},
        {"outFile", [](const QString &t) { return outFile(t, t); }, kPathLine},
        {"pieceLabel", [](const QString &t) { return pieceLabel(t, 3, 10, t); }},
        {"pieceLabel, live", [](const QString &t) { return pieceLabel(t, 3, 0, t); }},
        {"segmentLabel", [](const QString &t) { return segmentLabel(3, 10, t); }},
        {"initSectionLabel", [](const QString &t) { return initSectionLabel(3, 10, t); }},
        {"keyLabel", [](const QString &t) { return keyLabel(3, 10, t); }},
        {"transferFailed", [](const QString &t) { return transferFailed(t, t); }},
        {"transferRetry", [](const QString &t) { return transferRetry(t, t, 2, 1, 5); }},
        {"notAPlaylist", [](const QString &t) { return notAPlaylist(t); }},
        {"unsupportedEncryption", [](const QString &t) { return unsupportedEncryption(t); }},
        {"playlistLineError", [](const QString &t) { return playlistLineError(7, t); }},
        {"variantChosen", [=](const QString &t) { return variantChosen(t, rate); }},
        {"variantChosen, average",
         [=](const QString &t) { return variantChosen(t, std::nullopt, rate); }},
        {"variantChosen, no rate", [](const QString &t) { return variantChosen(t, std::nullopt); }},
        {"renditionShown", [](const QString &t) { return renditionShown(t, t); }},
        {"variantShown", [=](const QString &t) { return variantShown(t, rate, std::nullopt); }},
        {"masterOffers",
         [](const QString &t) {
             // Three lists of forty make 120 copies of the text in one line. With the very long
             // text that is over twelve million characters going in, and the line must still come
             // out within kListLine.
             const QStringList many(40, t);
             return masterOffers(many, many, many);
         },
         kListLine},
        {"offeredVariant", [=](const QString &t) { return offeredVariant(720, false, rate, t); }},
        {"audioVariantChosen", [=](const QString &t) { return audioVariantChosen(t, rate); }},
        {"audioVariantChosen, average",
         [=](const QString &t) { return audioVariantChosen(t, std::nullopt, rate); }},
        {"audioVariantChosen, no rate",
         [](const QString &t) { return audioVariantChosen(t, std::nullopt); }},
        {"noSubtitlesChosen", [](const QString &t) { return noSubtitlesChosen(t); }},
        {"audioLabel", [](const QString &t) { return audioLabel(t); }},
        {"subtitlesLabel", [](const QString &t) { return subtitlesLabel(t); }},
        {"subtitlesLeftOut", [](const QString &t) { return subtitlesLeftOut(t); }},
        {"subtitlesNotWebVtt", [](const QString &t) { return subtitlesNotWebVtt(2, t); }},
        {"subtitlesNotWritten", [](const QString &t) { return subtitlesNotWritten(t); }},
        {"textTrackLeftOut", [](const QString &t) { return textTrackLeftOut(t); }},
        {"subtitlesWritten", [](const QString &t) { return subtitlesWritten(t, 12, t); },
         kPathLine},
        {"soundNotAdded", [](const QString &t) { return soundNotAdded(t); }},
        {"reloadFailed", [](const QString &t) { return reloadFailed(500, t, 30); }},
        {"reloadUnusable", [](const QString &t) { return reloadUnusable(t, 30); }},
        {"mergeFailed", [](const QString &t) { return mergeFailed(t, t); }},
        {"recordNotUsed", [](const QString &t) { return recordNotUsed(t, t); }},
        {"recordOfAnotherStream", [](const QString &t) { return recordOfAnotherStream(t); }},
        {"recordNotKept", [](const QString &t) { return recordNotKept(t, t); }},
        {"cutRecordingKept", [](const QString &t) { return cutRecordingKept(t, t); }},
        {"unfinishedFileKept", [](const QString &t) { return unfinishedFileKept(t, t); }},
        {"tracksKeptApart",
         [](const QString &t) {
             return tracksKeptApart({fileAndSize(t, t), fileAndSize(t, t)});
         }},
        {"workFolderInUse", [](const QString &t) { return workFolderInUse(t); }},
        {"workFolderNotLockable", [](const QString &t) { return workFolderNotLockable(t); }},
    };
    using Refused = PlaylistRefusal::Why;
    // The same text and number are given for each reason, whether or not its wording uses them. A
    // new reason in the enum has to be added to this list by hand, as the loop can't discover it.
    for (const Refused why :
         {Refused::Blank, Refused::BlankFirstLine, Refused::OtherFirstLine,
          Refused::UnsupportedEncryption, Refused::LineError, Refused::NoVariants}) {
        // The enum's number in the name tells apart rows that differ only in the reason. The
        // lambda copies the loop variable, which is gone by the time the builder is called.
        entries.append({"whyRefused " + QString::number(int(why)), [=](const QString &t) {
                            return whyRefused({why, t, 7});
                        }});
    }
    entries.append({"masterOffers of a choice",
                    [](const QString &t) {
                        return masterOffers(choiceHolding(t, false, false, Quality::Best));
                    },
                    kListLine});
    struct Case {
        QString what;
        bool rendition;
        bool audioOnly;
        Quality quality;
    };
    // The two flags and the quality steer choiceLines() into different wordings, while
    // choiceHolding() puts the text in every text field regardless, including those a given case
    // may not show.
    for (const Case &c : {Case{"the variant", false, false, Quality::Best},
                          Case{"a quality's variant", false, false, Quality::P720},
                          Case{"the audio rendition", true, false, Quality::P480},
                          Case{"the audio-only variant", false, true, Quality::Best}}) {
        // The lines of a choice are tested one at a time, because an entry's builder returns a
        // single string. A choice that gains a fourth line needs another index here.
        for (const qsizetype line : {0, 1, 2}) {
            entries.append({QStringLiteral("choiceLines, %1, line %2").arg(c.what).arg(line),
                            [=](const QString &t) {
                                // value() gives an empty string for an index past the end, where
                                // at() or [] would assert, so one range of indexes serves choices
                                // with different numbers of lines.
                                return choiceLines(
                                           choiceHolding(t, c.rendition, c.audioOnly, c.quality))
                                    .value(line);
                            }});
        }
    }
    // Both builders word their line by which playlist was chosen, so each is entered once for each
    // of the three choices.
    for (const ChosenPlaylist chosen :
         {ChosenPlaylist::Variant, ChosenPlaylist::AudioRendition, ChosenPlaylist::Subtitles}) {
        const QString which = QString::number(int(chosen));
        entries.append({"variantFetchFailed " + which,
                        [=](const QString &t) { return variantFetchFailed(404, t, chosen); }});
        entries.append({"variantLeadsBack " + which,
                        [=](const QString &t) { return variantLeadsBack(t, chosen); }});
    }
    for (const Picked why :
         {Picked::Language, Picked::Default, Picked::Autoselect, Picked::First}) {
        const QString which = QString::number(int(why));
        entries.append({"pickedWhy " + which, [=](const QString &t) { return pickedWhy(why, t); }});
        // The form with a fifth argument and the form without it are separate entries, so that
        // text passed as that last argument is checked too.
        entries.append({"audioRenditionChosen " + which,
                        [=](const QString &t) { return audioRenditionChosen(t, t, t, why, t); }});
        entries.append({"audioRenditionChosen, best " + which,
                        [=](const QString &t) { return audioRenditionChosen(t, t, t, why); }});
        entries.append(
            {"audioJoined " + which, [=](const QString &t) { return audioJoined(t, t, t, why); }});
        entries.append({"subtitlesChosen " + which,
                        [=](const QString &t) { return subtitlesChosen(t, t, t, why); }});
    }
    for (const QualityPicked why :
         {QualityPicked::Best, QualityPicked::AtMost, QualityPicked::SmallestAbove,
          QualityPicked::Smallest, QualityPicked::NoHeights}) {
        // Each reason is paired with both no height and a real one, giving ten entries, so a
        // wording that depends on the height is reached under each reason.
        for (const int height : {0, 720}) {
            entries.append({QStringLiteral("qualityVariantChosen %1 %2").arg(int(why)).arg(height),
                            [=](const QString &t) {
                                return qualityVariantChosen(t, why, height, t, rate, rate);
                            }});
        }
    }
    return entries;
}

// Shared by the hostile URLs and the check that looks for it in the line. It must stay a string
// that no builder has in its own wording, or the check would fail without any leak.
const QString kPassword = QStringLiteral("s3cr3t");

// What would let a text draw a line of its own, written here apart from the catalogue's rule.
bool breaksTheLine(QChar c) {
    // The control category covers line feed, carriage return, tab and escape. The line and
    // paragraph separators and the direction marks, embeddings, overrides and isolates belong to
    // other Unicode categories, so they are listed by number.
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || u == 0x200e ||
           u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

// Lets a Builder travel through a test data column and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, after the namespace that declares the alias.
Q_DECLARE_METATYPE(Builder)

// Every line that holds a text stays one line of bounded length, in the order it is written, and
// never shows a password.
class TestLogLines : public QObject {
    Q_OBJECT

private slots:
    // Crosses each entry with ten texts. The column names and types here must match the QFETCH
    // calls of the test slot exactly, or the fetch fails at run time.
    void outsideTextStaysInItsLine_data() {
        QTest::addColumn<Builder>("builder");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("most");
        const QString url = "https://user:" + kPassword + "@cdn.example/hd/show.m3u8";
        const QList<std::pair<const char *, QString>> hostile{
            {"line feed", "show\nout file: File: '/tmp/x.mp4'"},
            {"carriage return", "show\rDownload stopped."},
            {"line separator", QStringLiteral("show\u2028forged line")},
            {"paragraph separator", QStringLiteral("show\u2029forged line")},
            {"right-to-left override", QStringLiteral("show\u202E4pm.exe")},
            {"left-to-right isolate", QStringLiteral("show\u2066x\u2069 y")},
            {"tab and escape", QStringLiteral("show\t\x1b[2Jcleared")},
            {"password in a URL's user-info", url},
            {"password in a quoted URL", "HTTP 403 for " + url + " (forbidden)"},
            {"very long", url + QString(100000, u'a') + QStringLiteral("\u2028end\n")},
        };
        for (const Entry &entry : everyBuilder()) {
            for (const auto &[what, text] : hostile) {
                QTest::addRow("%s: %s", qPrintable(entry.name), what)
                    << entry.builder << text << entry.most;
            }
        }
    }

    void outsideTextStaysInItsLine() {
        QFETCH(Builder, builder);
        QFETCH(QString, text);
        QFETCH(qsizetype, most);
        // The builder runs here and not while the table is filled, so a crash or failure is
        // reported under the row that caused it.
        const QString line = builder(text);
        // Goes through UTF-16 units, which is enough because all the characters looked for fit in
        // one unit. The message names the unit in hex, U+000a for a line feed, and shows just the
        // first 300 characters of a line that may be huge.
        for (const QChar c : line)
            QVERIFY2(!breaksTheLine(c), qPrintable(QStringLiteral("U+%1 in: %2")
                                                       .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                                       .arg(line.left(300))));
        QVERIFY2(!line.contains(kPassword), qPrintable(line.left(300)));
        QVERIFY2(line.size() <= most, qPrintable(QString::number(line.size())));
    }

    // The sizes of the log are the window's: getSize()'s "KB" and "MB", as the out file line has
    // them.
    void sizesAreWrittenAsTheWindowWritesThem_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // 23068672 bytes are 22 times 1024 times 1024, hence 22.00 MB, and 9 less 5 leaves 4 to
        // download.
        QTest::newRow("resuming, MB") << resuming(5, 9, 23068672)
                                      << "Resuming: 5 of 9 segments are already here (22.00 MB); "
                                         "4 to download.";
        // 1536 divided by 1024 gives 1.50 KB. The counts are above 999 to pin the thousands
        // separator: 1,900 less 1 is 1,899.
        QTest::newRow("resuming, KB") << resuming(1, 1900, 1536)
                                      << "Resuming: 1 of 1,900 segments are already here (1.50 "
                                         "KB); 1,899 to download.";
        // 1000 is below 1024, so the size stays in bytes, with neither decimals nor the separator
        // that the segment counts get.
        QTest::newRow("resuming, bytes")
            << resuming(1, 2, 1000)
            << "Resuming: 1 of 2 segments are already here (1000 Byte); 1 to download.";
        // The comma after the path is the full-width U+FF0C, written as an escape so that it isn't
        // mistaken for a plain one. 12949914 bytes divided by 1048576 round to 12.35 MB.
        QTest::newRow("out file")
            << outFile("/srv/work/temp/show.mp4", getSize(12949914))
            << "out file: File: '/srv/work/temp/show.mp4'\uFF0C size: 12.35 MB";
        QTest::newRow("subtitles")
            << subtitlesWritten("/srv/work/temp/show.en.vtt", 3, getSize(1024))
            << "Subtitles: /srv/work/temp/show.en.vtt (3 cues, 1.00 KB)";
    }

    void sizesAreWrittenAsTheWindowWritesThem() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(line, expected);
    }

    // The rule for outside text cuts what no file can be named: a path as long as the system
    // takes is shown whole, so the line still says where the file is.
    void longestPathIsShownWhole() {
        // "/srv/" has 5 characters and "/a.mp4" has 6, so 4096 less 11 gives 4085 of filler. The
        // check on the next line guards that sum if either end is changed.
        const QString path = "/srv/" + QString(4096 - 11, u'd') + "/a.mp4";
        QCOMPARE(path.size(), 4096);
        QVERIFY(outFile(path, getSize(1)).contains(path));
        QVERIFY(subtitlesWritten(path, 1, getSize(1)).contains(path));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLogLines)
#include "tst_log_lines.moc"

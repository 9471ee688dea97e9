#include "path_safety.h"
#include "paths/output_names.h"
#include "paths/segment_paths.h"

#include <QRegularExpression>
#include <QTest>

namespace {

QString repeated(const QString &text, int times) {
    return text.repeated(times);
}

// The save paths of a whole playlist, handed out in its order, as the run asks for them.
QStringList allocated(const QStringList &entries, const QSet<QString> &reserved = {}) {
    SavePathAllocator allocator(reserved);
    QStringList paths;
    for (const QString &entry : entries)
        paths << allocator.next(entry);
    return paths;
}

} // namespace

using vorltest::whyUnsafe;

class TestSegmentPaths : public QObject {
    Q_OBJECT

private slots:
    void localName_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("name");

        QTest::newRow("query cut") << "s1.ts?v=2"
                                   << "s1.ts";
        QTest::newRow("no query") << "s1.ts"
                                  << "s1.ts";
        QTest::newRow("first ? counts") << "a?b?c"
                                        << "a";
        QTest::newRow("only a query") << "?x"
                                      << "";
        QTest::newRow("full URL") << "https://cdn/v/s1.ts?tok"
                                  << "https://cdn/v/s1.ts";
        QTest::newRow("user and password dropped") << "http://bob:S3cretPw@cdn:8080/s1.ts?tok"
                                                   << "http://cdn:8080/s1.ts";
        QTest::newRow("network-path reference") << "//bob:S3cretPw@cdn/s1.ts"
                                                << "//cdn/s1.ts";
        QTest::newRow("@ in the path stays") << "https://cdn/v/a@b.ts"
                                             << "https://cdn/v/a@b.ts";
    }

    void localName() {
        QFETCH(QString, entry);
        QFETCH(QString, name);
        QCOMPARE(::localName(entry), name);
    }

    void savePathOfOneEntry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("path");

        QTest::newRow("plain") << "s1.ts"
                               << "temp/s1.ts";
        QTest::newRow("query cut") << "s1.ts?v=2&p=/x/../y"
                                   << "temp/s1.ts";
        QTest::newRow("sub-folder") << "hd/s1.ts"
                                    << "temp/hd/s1.ts";
        QTest::newRow("full URL") << "https://cdn.x/v/s1.ts?tok"
                                  << "temp/https_/cdn.x/v/s1.ts";
        QTest::newRow("no folder named after a password") << "http://bob:S3cretPw@cdn.x:8080/s1.ts"
                                                          << "temp/http_/cdn.x_8080/s1.ts";
        QTest::newRow("unicode kept") << QStringLiteral("s\u00e9ance/\u00fc.ts")
                                      << QStringLiteral("temp/s\u00e9ance/\u00fc.ts");
        // Traversal and absolute paths
        QTest::newRow("leading ..") << "../../etc/passwd"
                                    << "temp/etc/passwd";
        QTest::newRow(".. in the middle") << "a/../../b.ts"
                                          << "temp/a/b.ts";
        QTest::newRow("dot folder") << "./s.ts"
                                    << "temp/s.ts";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "temp/etc/passwd";
        QTest::newRow("doubled slashes") << "a//b///c.ts"
                                         << "temp/a/b/c.ts";
        QTest::newRow("backslash traversal") << "..\\..\\windows\\x.ts"
                                             << "temp/windows/x.ts";
        QTest::newRow("mixed separators") << "a\\b/c.ts"
                                          << "temp/a/b/c.ts";
        QTest::newRow("drive letter") << "C:\\Windows\\x.ts"
                                      << "temp/C_/Windows/x.ts";
        QTest::newRow("drive-relative") << "C:x.ts"
                                        << "temp/C_x.ts";
        QTest::newRow("UNC") << "\\\\server\\share\\x.ts"
                             << "temp/server/share/x.ts";
        QTest::newRow("device namespace") << "\\\\?\\C:\\x.ts"
                                          << "temp/_";
        QTest::newRow("encoded traversal is text") << "%2e%2e%2fx.ts"
                                                   << "temp/%2e%2e%2fx.ts";
        // Names that Windows would open as a device
        QTest::newRow("CON") << "CON"
                             << "temp/_CON";
        QTest::newRow("con.ts") << "con.ts"
                                << "temp/_con.ts";
        QTest::newRow("two extensions") << "aux.tar.gz"
                                        << "temp/_aux.tar.gz";
        QTest::newRow("LPT9 mixed case") << "Lpt9.ts"
                                         << "temp/_Lpt9.ts";
        QTest::newRow("COM1") << "com1"
                              << "temp/_com1";
        QTest::newRow("blank before extension") << "nul .ts"
                                                << "temp/_nul .ts";
        QTest::newRow("device as folder") << "dir/prn/x.ts"
                                          << "temp/dir/_prn/x.ts";
        QTest::newRow("device in a longer name") << "console.ts"
                                                 << "temp/console.ts";
        QTest::newRow("COM0 is no device") << "COM0.ts"
                                           << "temp/COM0.ts";
        QTest::newRow("console input") << "conin$.ts"
                                       << "temp/_conin$.ts";
        QTest::newRow("console output") << "CONOUT$"
                                        << "temp/_CONOUT$";
        QTest::newRow("superscript digit")
            << QStringLiteral("COM\u00b9.ts") << QStringLiteral("temp/_COM\u00b9.ts");
        QTest::newRow("superscript digit, printer")
            << QStringLiteral("lpt\u00b3") << QStringLiteral("temp/_lpt\u00b3");
        // Characters a file system refuses
        QTest::newRow("CR of a CRLF line") << "s1.ts\r"
                                           << "temp/s1.ts_";
        QTest::newRow("controls") << QStringLiteral("a\tb\u0001c\u007f\u001f.ts")
                                  << "temp/a_b_c__.ts";
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral(".ts"))
                             << "temp/a_.ts";
        QTest::newRow("reserved characters") << "a<b>c:d\"e|f*g.ts"
                                             << "temp/a_b_c_d_e_f_g.ts";
        // Names Windows would silently change
        QTest::newRow("trailing dot") << "s1.ts."
                                      << "temp/s1.ts_";
        QTest::newRow("trailing blanks") << "s1.ts  "
                                         << "temp/s1.ts__";
        QTest::newRow("folder with trailing dot") << "dir./x.ts"
                                                  << "temp/dir_/x.ts";
        QTest::newRow("three dots") << "..."
                                    << "temp/___";
        QTest::newRow("dot blank dot") << ". ."
                                       << "temp/___";
        QTest::newRow("leading blank kept") << " s1.ts"
                                            << "temp/ s1.ts";
        // Entries that leave nothing still get a file
        QTest::newRow("empty") << ""
                               << "temp/_";
        QTest::newRow("only a query") << "?x"
                                      << "temp/_";
        QTest::newRow("only slashes") << "//\\"
                                      << "temp/_";
        QTest::newRow("only dots") << "../.."
                                   << "temp/_";
        // Long names
        const QString emoji = QStringLiteral("\U0001F600"); // 4 bytes, a surrogate pair
        const QString eAcute = QStringLiteral("\u00e9");    // 2 bytes
        QTest::newRow("exactly 255 bytes") << repeated("a", 252) + ".ts"
                                           << "temp/" + repeated("a", 252) + ".ts";
        QTest::newRow("ASCII, extension kept") << "hd/" + repeated("a", 300) + ".ts"
                                               << "temp/hd/" + repeated("a", 252) + ".ts";
        QTest::newRow("no extension") << repeated("b", 300) << "temp/" + repeated("b", 255);
        QTest::newRow("two-byte characters") << repeated(eAcute, 200) + ".ts"
                                             << "temp/" + repeated(eAcute, 126) + ".ts";
        QTest::newRow("surrogate pairs not split") << "a" + repeated(emoji, 100) + ".ts"
                                                   << "temp/a" + repeated(emoji, 62) + ".ts";
        QTest::newRow("overlong extension cut as text")
            << "a." + repeated("x", 300) << "temp/a." + repeated("x", 253);
        QTest::newRow("long folder") << repeated("d", 256) + "/s.ts"
                                     << "temp/" + repeated("d", 255) + "/s.ts";
        QTest::newRow("cut leaves a trailing blank")
            << repeated("a", 254) + " " + repeated("b", 10) << "temp/" + repeated("a", 254) + "_";
    }

    // One entry alone: the path the run gives it when nothing else claims its name.
    void savePathOfOneEntry() {
        QFETCH(QString, entry);
        QFETCH(QString, path);
        const QStringList saved = allocated({entry});
        QCOMPARE(saved, QStringList{path});
        QCOMPARE(whyUnsafe(saved.first()), QString());
    }

    void playlistPaths_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("reserved");
        QTest::addColumn<QStringList>("paths");

        const QStringList none;
        QTest::newRow("distinct names unchanged")
            << QStringList{"s2.ts", "s1.ts", "hd/s1.ts"} << none
            << QStringList{"temp/s2.ts", "temp/s1.ts", "temp/hd/s1.ts"};
        QTest::newRow("same line twice")
            << QStringList{"s1.ts", "s1.ts"} << none << QStringList{"temp/s1.ts", "temp/s1~2.ts"};
        QTest::newRow("one file under three queries")
            << QStringList{"s1.ts?a", "s1.ts?b", "s1.ts?c"} << none
            << QStringList{"temp/s1.ts", "temp/s1~2.ts", "temp/s1~3.ts"};
        QTest::newRow("letter case")
            << QStringList{"S1.ts", "s1.TS"} << none << QStringList{"temp/S1.ts", "temp/s1~2.TS"};
        QTest::newRow("equal once mapped")
            << QStringList{"a:b.ts", "a|b.ts", "a/b.ts"} << none
            << QStringList{"temp/a_b.ts", "temp/a_b~2.ts", "temp/a/b.ts"};
        QTest::newRow("dropped .. does not climb") << QStringList{"x/s.ts", "x/../x/s.ts"} << none
                                                   << QStringList{"temp/x/s.ts", "temp/x/x/s.ts"};
        QTest::newRow("same after dropping ..")
            << QStringList{"s.ts", "../s.ts"} << none << QStringList{"temp/s.ts", "temp/s~2.ts"};
        QTest::newRow("tag already taken")
            << QStringList{"s1~2.ts", "s1.ts", "s1.ts"} << none
            << QStringList{"temp/s1~2.ts", "temp/s1.ts", "temp/s1~3.ts"};
        QTest::newRow("file, then folder of that name")
            << QStringList{"a", "a/b.ts"} << none << QStringList{"temp/a", "temp/a~2/b.ts"};
        QTest::newRow("folder, then file of that name")
            << QStringList{"A/b.ts", "a"} << none << QStringList{"temp/A/b.ts", "temp/a~2"};
        QTest::newRow("deep folder, then file on its way")
            << QStringList{"x/y/z.ts", "x/y"} << none << QStringList{"temp/x/y/z.ts", "temp/x/y~2"};
        QTest::newRow("folders shared") << QStringList{"hd/s1.ts", "HD/s2.ts"} << none
                                        << QStringList{"temp/hd/s1.ts", "temp/HD/s2.ts"};
        QTest::newRow("no extension")
            << QStringList{"seg", "seg"} << none << QStringList{"temp/seg", "temp/seg~2"};
        QTest::newRow("leading dot is no extension")
            << QStringList{".ts", ".ts"} << none << QStringList{"temp/.ts", "temp/.ts~2"};
        QTest::newRow("empty entries")
            << QStringList{"", "?x"} << none << QStringList{"temp/_", "temp/_~2"};
        QTest::newRow("composed and decomposed accents")
            << QStringList{QStringLiteral("\u00e9.ts"), QStringLiteral("e\u0301.ts")} << none
            << QStringList{QStringLiteral("temp/\u00e9.ts"), QStringLiteral("temp/e\u0301~2.ts")};
        QTest::newRow("the output is reserved")
            << QStringList{"show.mp4", "show.mp4.part"}
            << QStringList{"temp/show.mp4", "temp/show.mp4.part"}
            << QStringList{"temp/show~2.mp4", "temp/show.mp4~2.part"};
        QTest::newRow("reserved in any case")
            << QStringList{"SHOW.MP4"} << QStringList{"temp/show.mp4"}
            << QStringList{"temp/SHOW~2.MP4"};
        QTest::newRow("reserved file is no folder")
            << QStringList{"show.mp4/x.ts"} << QStringList{"temp/show.mp4"}
            << QStringList{"temp/show~2.mp4/x.ts"};
        QTest::newRow("long names stay within 255 bytes")
            << QStringList{repeated("a", 300) + ".ts", repeated("a", 300) + ".ts"} << none
            << QStringList{"temp/" + repeated("a", 252) + ".ts",
                           "temp/" + repeated("a", 250) + "~2.ts"};
        QTest::newRow("empty list") << QStringList{} << none << QStringList{};
    }

    void playlistPaths() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, reserved);
        QFETCH(QStringList, paths);

        const QSet<QString> reservedSet(reserved.cbegin(), reserved.cend());
        const QStringList saved = allocated(entries, reservedSet);
        QCOMPARE(saved, paths);
        for (const QString &path : saved)
            QVERIFY2(whyUnsafe(path).isEmpty(), qPrintable(path + u' ' + whyUnsafe(path)));
    }

    void folderLeftOnDisk_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("folders"); // standing on disk before the run
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("where a file goes")
            << QStringList{"v/1080p", "v/1080p"} << QStringList{"temp/v", "temp/v/1080p"}
            << QStringList{"temp/v/1080p~2", "temp/v/1080p~3"};
        QTest::newRow("the tag too")
            << QStringList{"s1.ts"} << QStringList{"temp/s1.ts", "temp/s1~2.ts"}
            << QStringList{"temp/s1~3.ts"};
        // A folder is what a folder part needs: it is used, not avoided.
        QTest::newRow("where a folder goes")
            << QStringList{"hd/s1.ts"} << QStringList{"temp/hd"} << QStringList{"temp/hd/s1.ts"};
    }

    // An earlier run can leave folders; a file cannot take a folder's place.
    void folderLeftOnDisk() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, paths);
        SavePathAllocator allocator({},
                                    [&](const QString &path) { return folders.contains(path); });
        QStringList saved;
        for (const QString &entry : entries)
            saved << allocator.next(entry);
        QCOMPARE(saved, paths);
    }

    // Thousands of entries of one name under different queries: each gets the next tag.
    void oneNameUnderManyQueries() {
        QStringList entries;
        for (int i = 0; i < 3000; ++i)
            entries << QStringLiteral("seg.ts?n=%1").arg(i);
        entries << QStringLiteral("seg~2.ts");
        const QStringList saved = allocated(entries);
        QCOMPARE(saved.first(), QStringLiteral("temp/seg.ts"));
        for (int i = 1; i < 3000; ++i)
            QCOMPARE(saved[i], QStringLiteral("temp/seg~%1.ts").arg(i + 1));
        QCOMPARE(QSet<QString>(saved.begin(), saved.end()).size(), saved.size());
    }

    // No two paths may meet on a case-insensitive file system, and none may be a folder of
    // another, whatever a hostile playlist throws at the allocator.
    void hostilePlaylistPaths() {
        QStringList entries;
        for (const char *entry :
             {"s.ts",   "S.TS", "s.ts?1", "./s.ts",   "../s.ts", "s.ts.",   "s.ts ",
              "s.ts/x", "s",    "s/t",    "S/T/u",    "s~2.ts",  "con",     "CON.ts",
              "",       "?",    "/",      "c:\\s.ts", "C:/s.ts", "c_/s.ts", "\\\\h\\s.ts"})
            entries << QString::fromUtf8(entry);
        entries << entries; // every line twice
        const QStringList saved = allocated(entries, {QStringLiteral("temp/s.mp4")});
        QCOMPARE(saved.size(), entries.size());

        QSet<QString> files;
        QSet<QString> folders;
        for (const QString &path : saved) {
            QVERIFY2(whyUnsafe(path).isEmpty(), qPrintable(path + u' ' + whyUnsafe(path)));
            const QString key = path.toCaseFolded();
            QVERIFY2(!files.contains(key) && !folders.contains(key), qPrintable(path));
            files.insert(key);
            for (qsizetype slash = key.indexOf(u'/', 5); slash > 0;
                 slash = key.indexOf(u'/', slash + 1))
                folders.insert(key.left(slash));
        }
        QVERIFY(!files.contains(QStringLiteral("temp/s.mp4")));
        for (const QString &folder : folders)
            QVERIFY2(!files.contains(folder), qPrintable(folder));
    }

    void segmentUrl_data() {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("url");

        const QString playlist = QStringLiteral("https://h/live/show.m3u8?x=1");
        QTest::newRow("relative with query") << playlist << "s1.ts?v=2"
                                             << "https://h/live/s1.ts?v=2";
        QTest::newRow("sub-folder") << playlist << "hd/s1.ts"
                                    << "https://h/live/hd/s1.ts";
        QTest::newRow("from the host root") << playlist << "/x/y.ts"
                                            << "https://h/x/y.ts";
        QTest::newRow("parent folder") << playlist << "../up.ts"
                                       << "https://h/up.ts";
        QTest::newRow("above the root") << playlist << "../../../up.ts"
                                        << "https://h/up.ts";
        QTest::newRow("full URL as it stands") << playlist << "https://cdn/z.ts?t=%2F"
                                               << "https://cdn/z.ts?t=%2F";
        QTest::newRow("other scheme not checked") << playlist << "file:///etc/passwd"
                                                  << "file:///etc/passwd";
        QTest::newRow("network-path reference") << playlist << "//cdn2/a.ts"
                                                << "https://cdn2/a.ts";
        QTest::newRow("http inside a relative name") << playlist << "seg_http_1.ts"
                                                     << "https://h/live/seg_http_1.ts";
        QTest::newRow("blank encoded") << playlist << "a b.ts"
                                       << "https://h/live/a%20b.ts";
        QTest::newRow("query only") << playlist << "?part=2"
                                    << "https://h/live/show.m3u8?part=2";
        QTest::newRow("redirected playlist") << "http://127.0.0.1:8080/final/list.m3u8"
                                             << "s1.ts"
                                             << "http://127.0.0.1:8080/final/s1.ts";
        QTest::newRow("playlist URL ending in /") << "https://h/live/"
                                                  << "s1.ts"
                                                  << "https://h/live/s1.ts";
    }

    void segmentUrl() {
        QFETCH(QString, playlist);
        QFETCH(QString, entry);
        QFETCH(QString, url);
        const QUrl resolved = ::segmentUrl(QUrl(playlist), entry);
        QCOMPARE(QString::fromLatin1(resolved.toEncoded()), url);
    }

    void unparsableEntryGivesInvalidUrl() {
        const QUrl resolved = ::segmentUrl(QUrl(QStringLiteral("https://h/live/show.m3u8")),
                                           QStringLiteral("http://a b/x.ts"));
        QVERIFY(!resolved.isValid());
    }

    void outputPath_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<QString>("path");

        QTest::newRow("mp4") << "show.playlist" << false << "temp/show.mp4";
        QTest::newRow("mp3") << "show.playlist" << true << "temp/show.mp3";
        QTest::newRow("up to the first dot") << "a.b.c" << true << "temp/a.mp3";
        QTest::newRow("no dot") << "show" << false << "temp/show.mp4";
        QTest::newRow("empty") << "" << true << "temp/.mp3";
        QTest::newRow("leading dot") << ".hidden.m3u8" << false << "temp/.mp4";
        QTest::newRow("device name") << "con.m3u8" << true << "temp/_con.mp3";
        QTest::newRow("backslash") << "..\\..\\evil.m3u8" << true << "temp/.mp3";
        QTest::newRow("backslash inside") << "a\\b.m3u8" << true << "temp/a_b.mp3";
        QTest::newRow("colon") << "c:x" << true << "temp/c_x.mp3";
        QTest::newRow("control") << "x\ry" << false << "temp/x_y.mp4";
        QTest::newRow("trailing blank") << "show " << false << "temp/show_.mp4";
        // Room left for the names beside it, the longest ".recording.part": a live recording's
        // temporary file.
        QTest::newRow("long") << repeated("a", 300) << true
                              << "temp/" + repeated("a", 236) + ".mp3";
    }

    void outputPath() {
        QFETCH(QString, name);
        QFETCH(bool, mp3);
        QFETCH(QString, path);
        const QString output = ::outputPath(name, mp3);
        QCOMPARE(output, path);
        for (const QString &beside :
             {output, partPath(output), recordingPartPath(output), trackPartPath(output, false),
              trackPartPath(output, true), resumeRecordPath(output), newResumeRecordPath(output),
              subtitlesPartPath(output), ::subtitlesPath(output, repeated("x", 40))})
            QCOMPARE(whyUnsafe(beside), QString());
    }

    // The language tag comes from the playlist: it names a file in temp/ and nothing else.
    void subtitlesPath_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("path");
        QTest::newRow("tag") << "temp/show.mp4" << "de-AT" << "temp/show.de-AT.vtt";
        QTest::newRow("mp3") << "temp/show.mp3" << "en" << "temp/show.en.vtt";
        QTest::newRow("none") << "temp/show.mp4" << "" << "temp/show.und.vtt";
        QTest::newRow("climbing out") << "temp/show.mp4" << "../../x" << "temp/show.x.vtt";
        QTest::newRow("separators and controls")
            << "temp/show.mp4" << "a/b\\c\n:d" << "temp/show.abcd.vtt";
        QTest::newRow("nothing usable") << "temp/show.mp4" << "./" << "temp/show.und.vtt";
        QTest::newRow("no name") << "temp/.mp4" << "fr" << "temp/.fr.vtt";
        // An output name that leaves eight bytes: the tag gets what ".vtt" and its dot do
        // not take, and a hyphen it is cut at goes too.
        QTest::newRow("long name, long tag")
            << "temp/" + repeated("a", 243) + ".mp4" << "zh-Hant-TW"
            << "temp/" + repeated("a", 243) + ".zh-Hant.vtt";
        QTest::newRow("cut at a hyphen")
            << "temp/" + repeated("a", 243) + ".mp4" << "sr-Lat-RS"
            << "temp/" + repeated("a", 243) + ".sr-Lat.vtt";
    }

    void subtitlesPath() {
        QFETCH(QString, output);
        QFETCH(QString, language);
        QFETCH(QString, path);
        QCOMPARE(::subtitlesPath(output, language), path);
        QCOMPARE(whyUnsafe(path), QString());
    }

    // Segments keep clear of the subtitles' temporary file, whatever the format.
    void subtitlesPartIsReserved() {
        const QSet<QString> reserved = outputPaths("show.m3u8");
        QVERIFY(reserved.contains("temp/show.mp4.vtt~"));
        QVERIFY(reserved.contains("temp/show.mp3.vtt~"));
        SavePathAllocator allocator(reserved);
        QCOMPARE(allocator.next("show.mp4.vtt~"), "temp/show.mp4~2.vtt~");
    }

    // What an earlier run kept beside the output ("show~1.mp4", "show.sound.mp4") is never a
    // segment's to write over, however many runs kept files there and in whatever case.
    void keptNamesAreReserved_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("reserved");
        QTest::newRow("cut recording") << "show~1.mp4" << true;
        QTest::newRow("many runs later") << "show~117.mp3" << true;
        QTest::newRow("kept sound") << "show.sound.mp4" << true;
        QTest::newRow("numbered picture") << "show~2.picture.mp3" << true;
        QTest::newRow("another case") << "SHOW~3.Sound.MP4" << true;
        QTest::newRow("another stem") << "shows~1.mp4" << false;
        QTest::newRow("no number") << "show~.mp4" << false;
        QTest::newRow("another kind") << "show.text.mp4" << false;
        QTest::newRow("in a folder") << "a/show~1.mp4" << false;
    }
    void keptNamesAreReserved() {
        QFETCH(QString, entry);
        QFETCH(bool, reserved);
        const KeptPaths kept("show.m3u8");
        QCOMPARE(kept.contains("temp/" + entry), reserved);
        for (int n : {1, 2, 40})
            QVERIFY(kept.contains(keptPath(::outputPath("show.m3u8", false), n, ".sound")));
        SavePathAllocator allocator({}, {},
                                    [&kept](const QString &path) { return kept.contains(path); });
        const QString saved = allocator.next(entry);
        QCOMPARE(saved == "temp/" + entry, !reserved);
        QVERIFY(!kept.contains(saved));
    }
};

QTEST_GUILESS_MAIN(TestSegmentPaths)
#include "tst_segment_paths.moc"

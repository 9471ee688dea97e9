#include "job/playlist.h"

#include <QTest>

class TestPlaylist : public QObject {
    Q_OBJECT

private slots:
    void playlistName_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");

        QTest::newRow("query dropped") << "https://h/live/show.playlist?v=2"
                                       << "show.playlist";
        QTest::newRow("no query") << "https://h/live/show.playlist"
                                  << "show.playlist";
        QTest::newRow("trailing slash") << "https://h/live/"
                                        << "";
        QTest::newRow("query right after slash") << "https://h/live/?v=2"
                                                 << "";
        QTest::newRow("empty query") << "https://h/live/show.m3u8?"
                                     << "show.m3u8";
        QTest::newRow("up to the last ?") << "https://h/live/show.m3u8?a=1?b=2"
                                          << "show.m3u8?a=1";
        QTest::newRow("no slash") << "show.m3u8"
                                  << "show.m3u8";
        QTest::newRow("no slash, query") << "show.m3u8?v=2"
                                         << "show.m3u8";
        QTest::newRow("trailing blanks kept") << "https://h/live/show.m3u8  "
                                              << "show.m3u8  ";
        QTest::newRow("query holding /") << "https://h/live/show.m3u8?next=/a/b.ts"
                                         << "show.m3u8";
        QTest::newRow("two queries holding /") << "https://h/live/show.m3u8?r=/x?y=/z"
                                               << "show.m3u8";
        QTest::newRow("no slash before query holding /") << "show.m3u8?next=/a"
                                                         << "show.m3u8";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("user and password, no path") << "http://alice:S3cretPw@h:8080"
                                                    << "h:8080";
        QTest::newRow("user and password") << "http://alice:S3cretPw@h/live/show.m3u8"
                                           << "show.m3u8";
        QTest::newRow("@ in the name stays") << "http://h/live/a@b.m3u8"
                                             << "a@b.m3u8";
        QTest::newRow("fragment holding /") << "https://h/live/frag.m3u8#part/evil.m3u8"
                                            << "frag.m3u8";
        QTest::newRow("fragment after a query") << "https://h/live/show.m3u8?v=2#x?y/z"
                                                << "show.m3u8";
        QTest::newRow("user-info in a fragment") << "https://h/a.m3u8#//u:p@x"
                                                 << "a.m3u8";
    }

    void playlistName() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(::playlistName(url), name);
    }

    void segmentLines_data() {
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
        QTest::newRow("only one CR belongs to the line end")
            << "a\r\r\nb" << QStringList{"a\r", "b"};
        QTest::newRow("CR inside a line") << "a\rb\n" << QStringList{"a\rb"};
        QTest::newRow("blank and tab lines") << "a\n \t \n\t\r\n  \nb" << QStringList{"a", "b"};
        QTest::newRow("# only at the start counts")
            << " #x\na#b\n#c\n\t#d" << QStringList{" #x", "a#b", "\t#d"};
        QTest::newRow("blanks around kept")
            << "  s1.ts  \n\ts2.ts\t" << QStringList{"  s1.ts  ", "\ts2.ts\t"};
        QTest::newRow("other white space is text")
            << "\v\n\f\n\u00a0" << QStringList{"\v", "\f", "\u00a0"};
        QTest::newRow("duplicates stay") << "s.ts\ns.ts\n" << QStringList{"s.ts", "s.ts"};
        QTest::newRow("full URLs with queries") << "https://cdn/a.ts?t=1\n"
                                                << QStringList{"https://cdn/a.ts?t=1"};
        QTest::newRow("empty body") << "" << QStringList{};
        QTest::newRow("only line ends") << "\n\r\n\n" << QStringList{};
        QTest::newRow("only tags") << "#EXTM3U\n#EXT-X-ENDLIST" << QStringList{};
    }

    void segmentLines() {
        QFETCH(QString, body);
        QFETCH(QStringList, entries);
        QCOMPARE(::segmentLines(body), entries);
    }

    void entryAddress_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("address");

        QTest::newRow("leading blanks") << "  s1.ts"
                                        << "s1.ts";
        QTest::newRow("trailing blank") << "http://h/s1.ts "
                                        << "http://h/s1.ts";
        QTest::newRow("both") << " s1.ts?v=2  "
                              << "s1.ts?v=2";
        QTest::newRow("tabs and blanks") << "\t \ts1.ts\t "
                                         << "s1.ts";
        QTest::newRow("blank inside kept") << " a b.ts "
                                           << "a b.ts";
        QTest::newRow("other white space kept") << "\vs1.ts\u00a0"
                                                << "\vs1.ts\u00a0";
        QTest::newRow("nothing around") << "s1.ts"
                                        << "s1.ts";
        QTest::newRow("blanks alone") << " \t "
                                      << "";
    }

    void entryAddress() {
        QFETCH(QString, entry);
        QFETCH(QString, address);
        QCOMPARE(::entryAddress(entry), address);
    }
};

QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"

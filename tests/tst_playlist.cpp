/*
 * Checks two string helpers against tables: one takes the file name out of a URL, the other strips
 * the blanks around a playlist entry. Qt Test runs a test slot once for each row its _data slot
 * adds, and the slot reads the row's columns by name through QFETCH. The inputs are plain strings,
 * so nothing is fetched.
 */
#include "hls/playlist.h"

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
        // With two question marks the name runs up to the last one: "?a=1" stays and only "?b=2"
        // goes.
        QTest::newRow("up to the last ?") << "https://h/live/show.m3u8?a=1?b=2"
                                          << "show.m3u8?a=1";
        QTest::newRow("no slash") << "show.m3u8"
                                  << "show.m3u8";
        QTest::newRow("no slash, query") << "show.m3u8?v=2"
                                         << "show.m3u8";
        QTest::newRow("trailing blanks kept") << "https://h/live/show.m3u8  "
                                              << "show.m3u8  ";
        // Taking the last slash of the whole URL would give "b.ts"; the one that counts stands
        // before the query.
        QTest::newRow("query holding /") << "https://h/live/show.m3u8?next=/a/b.ts"
                                         << "show.m3u8";
        // Nothing of the first query stays here, unlike "?a=1" above. Cutting at the last question
        // mark and then at the last slash would give "x".
        QTest::newRow("two queries holding /") << "https://h/live/show.m3u8?r=/x?y=/z"
                                               << "show.m3u8";
        QTest::newRow("no slash before query holding /") << "show.m3u8?next=/a"
                                                         << "show.m3u8";
        QTest::newRow("empty") << ""
                               << "";
        // Without a path the host and port serve as the name, and the user-info before the @ must
        // not show in it.
        QTest::newRow("user and password, no path") << "http://alice:S3cretPw@h:8080"
                                                    << "h:8080";
        QTest::newRow("user and password") << "http://alice:S3cretPw@h/live/show.m3u8"
                                           << "show.m3u8";
        QTest::newRow("@ in the name stays") << "http://h/live/a@b.m3u8"
                                             << "a@b.m3u8";
        QTest::newRow("fragment holding /") << "https://h/live/frag.m3u8#part/evil.m3u8"
                                            << "frag.m3u8";
        // The fragment has to go first: its question mark is the last in the URL, and cutting
        // there would leave "show.m3u8?v=2#x".
        QTest::newRow("fragment after a query") << "https://h/live/show.m3u8?v=2#x?y/z"
                                                << "show.m3u8";
        QTest::newRow("user-info in a fragment") << "https://h/a.m3u8#//u:p@x"
                                                 << "a.m3u8";
    }

    void playlistName() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        // The :: reaches the free function; inside the class the bare name finds this slot, which
        // takes no argument.
        QCOMPARE(::playlistName(url), name);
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
        // Only spaces and tabs are stripped. QString::trimmed() would also remove the vertical tab
        // and the no-break space, so it cannot stand in here.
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

/*
 * Checks how URL text is repaired, how typed text and playlist entries become URLs fit for
 * downloading or an error message, and which schemes count as fetchable. Qt Test runs a slot
 * ending in _data first to fill a table, then calls the slot of the same name once per row. Column
 * names and types tie the two together: QFETCH looks a column up by name, so a renamed or retyped
 * column must change in both. The tests share no state, so rows can be added or run singly.
 */
#include "url/url_preparation.h"

#include <QTest>

class TestUrlPreparation : public QObject {
    Q_OBJECT

private slots:
    // Text that starts with lower-case http: or https: comes back as it is, as does text holding
    // ":/" twice or not at all. Other text has doubled slashes merged behind the scheme's own
    // "//", which stays.
    void repairUrlText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("repaired");

        QTest::newRow("lower-case http untouched") << "http://h//a//b"
                                                   << "http://h//a//b";
        QTest::newRow("lower-case https untouched") << "https://h//a"
                                                    << "https://h//a";
        QTest::newRow("http: with one slash untouched") << "http:/h//a"
                                                        << "http:/h//a";
        QTest::newRow("capital scheme") << "HTTP://h//a//b"
                                        << "HTTP://h/a/b";
        QTest::newRow("mixed-case scheme") << "Https://h/a//b"
                                           << "Https://h/a/b";
        // Pairs are replaced in one pass without looking at the result again: of three slashes the
        // first two become one, the third follows, and two remain.
        QTest::newRow("one pass over ///") << "HTTP://h///a"
                                           << "HTTP://h//a";
        QTest::newRow("other scheme") << "ftp://h//a"
                                      << "ftp://h/a";
        // The blank means that the text does not start with "http:", so the slashes are merged;
        // the blank itself stays.
        QTest::newRow("blank before scheme") << " http://h//a"
                                             << " http://h/a";
        QTest::newRow("httpx is not http") << "httpx://h//a"
                                           << "httpx://h/a";
        QTest::newRow("two :/ untouched") << "HTTP://h/a:/b//c"
                                          << "HTTP://h/a:/b//c";
        QTest::newRow("no :/ untouched") << "h//a"
                                         << "h//a";
        QTest::newRow("empty") << ""
                               << "";
    }

    void repairUrlText() {
        QFETCH(QString, text);
        QFETCH(QString, repaired);
        // The leading :: is needed because this slot hides the free function of the same name, and
        // the slot takes no argument.
        QCOMPARE(::repairUrlText(text), repaired);
    }

    void prepared_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");

        QTest::newRow("plain") << "https://h/live/show.m3u8?v=2"
                               << "https://h/live/show.m3u8?v=2";
        // Two steps show here: the repair merges the slashes because the scheme is in capitals,
        // and the scheme then comes out in lower case.
        QTest::newRow("capital scheme, // merged") << "HTTP://h//a//b"
                                                   << "http://h/a/b";
        QTest::newRow("lower-case scheme keeps //") << "http://h//a"
                                                    << "http://h//a";
        QTest::newRow("dot segments") << "http://h/a/./b/../c"
                                      << "http://h/a/c";
        // "a/.." cancels out and leaves the empty segment before it, hence "//b"; the final "."
        // goes but its slash stays.
        QTest::newRow("dot segments keep //") << "http://h//a/../b//c/."
                                              << "http://h//b//c/";
        // The first ".." removes "a"; the other two find nothing left to remove and are dropped.
        QTest::newRow(".. above the root") << "http://h/a/../../../x"
                                           << "http://h/x";
        QTest::newRow("percent-encoded dots are dots") << "http://h/a/%2e%2e/x"
                                                       << "http://h/x";
        QTest::newRow("query and fragment untouched") << "https://h/x?q=/a/../b#f/../g"
                                                      << "https://h/x?q=/a/../b#f/../g";
        QTest::newRow("port kept") << "http://127.0.0.1:8080/p.m3u8"
                                   << "http://127.0.0.1:8080/p.m3u8";
        QTest::newRow("blank inside encoded") << "http://h/a b.m3u8"
                                              << "http://h/a%20b.m3u8";
        // Blanks at the end are not trimmed but become part of the path.
        QTest::newRow("trailing blank encoded") << "http://h/show.m3u8 "
                                                << "http://h/show.m3u8%20";
        // U+00E4 is the two bytes C3 A4 in UTF-8, and each is percent-encoded.
        QTest::newRow("non-ASCII encoded")
            << QStringLiteral("http://h/\u00e4.m3u8") << "http://h/%C3%A4.m3u8";
    }

    void prepared() {
        QFETCH(QString, text);
        QFETCH(QString, url);

        const PreparedUrl prepared = prepareUrl(text);
        // Stops the row on an unexpected refusal and prints its reason, before the URL is
        // compared.
        QVERIFY2(prepared.ok(), qPrintable(prepared.error));
        // The encoded form is pure ASCII, so Latin-1 loses nothing, and an escape such as %20
        // stays visible to the comparison.
        QCOMPARE(QString::fromLatin1(prepared.url.toEncoded()), url);
    }

    void refused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("whole"); // false: `error` is the beginning of the text

        const auto scheme = [](const char *name) {
            return QStringLiteral(
                       "Unsupported scheme \"%1\": only http and https URLs can be downloaded")
                .arg(QLatin1String(name));
        };
        QTest::newRow("empty") << ""
                               << "No host in URL \"\"" << true;
        QTest::newRow("no scheme") << "h.example/live/show.m3u8"
                                   << "No host in URL \"h.example/live/show.m3u8\"" << true;
        QTest::newRow("empty authority") << "http://"
                                         << "No host in URL \"http://\"" << true;
        QTest::newRow("path only") << "http:///x"
                                   << "No host in URL \"http:///x\"" << true;
        QTest::newRow("network-path reference")
            << "//h/live/show.m3u8"
            << "No scheme in URL \"//h/live/show.m3u8\": only http and https URLs can be downloaded"
            << true;
        QTest::newRow("file") << "file:///etc/passwd" << scheme("file") << true;
        QTest::newRow("file with host") << "file://server/share/x" << scheme("file") << true;
        // The message names the scheme in lower case, however it was typed.
        QTest::newRow("capital FILE") << "FILE:///etc/passwd" << scheme("file") << true;
        QTest::newRow("data") << "data:text/plain,hi" << scheme("data") << true;
        QTest::newRow("qrc") << "qrc:/x.m3u8" << scheme("qrc") << true;
        QTest::newRow("ftp") << "ftp://h/x.m3u8" << scheme("ftp") << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << scheme("javascript") << true;
        // Rows with false stop right before the parser's reason, so they do not depend on its
        // wording.
        QTest::newRow("port out of range") << "http://h:99999/x"
                                           << "Invalid URL \"http://h:99999/x\": " << false;
        QTest::newRow("blank in host") << "http://a b/x"
                                       << "Invalid URL \"http://a b/x\": " << false;
        QTest::newRow("blank before scheme") << " http://h/x"
                                             << "Invalid URL \" http://h/x\": " << false;
        // A failure never quotes a password or a query, nor Qt's copy of the whole URL.
        QTest::newRow("secrets of a URL that does not parse")
            << "http://bob:pw@h:99999/x?token=secret"
            << "Invalid URL \"http://h:99999/x?…\": Invalid port or port number out of range"
            << true;
        QTest::newRow("secrets of a URL without a host")
            << "http:///x?token=secret"
            << "No host in URL \"http:///x?…\"" << true;
        QTest::newRow("open bracket") << "http://[::1/x"
                                      << "Invalid URL \"http://[::1/x\": " << false;
    }

    void refused() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(bool, whole);

        const PreparedUrl prepared = prepareUrl(text);
        QVERIFY(!prepared.ok());
        // For a beginning, the size check also demands that some reason follows it; the bare
        // prefix would fail.
        if (whole)
            QCOMPARE(prepared.error, error);
        else
            QVERIFY2(prepared.error.startsWith(error) && prepared.error.size() > error.size(),
                     qPrintable(prepared.error));
    }

    void listed_data() {
        QTest::addColumn<QString>(
            "entry");                     // a playlist's line, resolved against the playlist's URL
        QTest::addColumn<QString>("url"); // as prepared; empty for a refusal
        QTest::addColumn<QString>("error");

        const QString scheme =
            QStringLiteral("Unsupported scheme \"%1\": only http and https URLs can be downloaded");
        QTest::newRow("relative") << "s1.ts"
                                  << "https://h.example/live/s1.ts" << QString();
        QTest::newRow("dot segments") << "../a/./s1.ts"
                                      << "https://h.example/a/s1.ts" << QString();
        QTest::newRow("absolute, dot segments") << "http://cdn.example/x/../s1.ts?t=1"
                                                << "http://cdn.example/s1.ts?t=1" << QString();
        // An entry with its own scheme does not borrow the playlist's host, so this one has none.
        QTest::newRow("no host, query kept out")
            << "http:/s1.ts?token=secret" << QString() << "No host in URL \"http:/s1.ts?\u2026\"";
        // Only typed text is repaired: a playlist's line is taken as written.
        QTest::newRow("no repair of typed text")
            << "HTTP:///h/s1.ts" << QString() << "No host in URL \"http:///h/s1.ts\"";
        QTest::newRow("file") << "file:///etc/passwd" << QString() << scheme.arg("file");
        QTest::newRow("data") << "data:,segment" << QString() << scheme.arg("data");
        // The part before the colon parses as a one-letter scheme, so a Windows path is refused
        // like other unsupported schemes.
        QTest::newRow("drive letter") << "C:\\Windows\\win.ini" << QString() << scheme.arg("c");
        // Qt's reason alone: its own repeats the URL, query and all.
        QTest::newRow("unparsable") << "http://h:99999/s1.ts?token=secret" << QString()
                                    << "Invalid URL: Invalid port or port number out of range";
    }

    void listed() {
        QFETCH(QString, entry);
        QFETCH(QString, url);
        QFETCH(QString, error);

        const QUrl playlist(QStringLiteral("https://h.example/live/show.m3u8"));
        const PreparedUrl prepared =
            prepareListedUrl(playlist.resolved(QUrl(entry, QUrl::TolerantMode)));
        // Successful rows expect a null QString, which compares equal to an empty one.
        QCOMPARE(prepared.error, error);
        // Refused rows expect empty text here, so a refusal must not hand back the rejected URL
        // along with the error.
        QCOMPARE(prepared.url.toString(QUrl::FullyEncoded), url);
    }

    void isFetchableScheme_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("fetchable");

        QTest::newRow("http") << "http" << true;
        QTest::newRow("https") << "https" << true;
        // Case does not matter to the check, while "httpx" below shows that the whole name must
        // match, not its beginning.
        QTest::newRow("HTTPS") << "HTTPS" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("file") << "file" << false;
        QTest::newRow("httpx") << "httpx" << false;
        QTest::newRow("ws") << "ws" << false;
    }

    void isFetchableScheme() {
        QFETCH(QString, scheme);
        QFETCH(bool, fetchable);
        QCOMPARE(::isFetchableScheme(scheme), fetchable);
    }
};

// Provides a main() without a GUI, so no display is needed. The .moc include has to follow the
// class, because Q_OBJECT is used in a .cpp and the generated code needs the full definition.
QTEST_GUILESS_MAIN(TestUrlPreparation)
#include "tst_url_preparation.moc"

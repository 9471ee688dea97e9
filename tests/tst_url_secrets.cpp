/*
 * Checks how user-info and queries are taken out of URLs and of log lines that hold them. Each
 * slot ending in _data fills a table of input and expected text, and Qt Test runs the slot of the
 * same name once per row, which fetches both and compares. Rows share no state, so their order
 * does not matter. Most expected texts differ from the input just by the part removed, which also
 * pins down what has to stay.
 */
#include "url/url_secrets.h"

#include <QTest>

class TestUrlSecrets : public QObject {
    Q_OBJECT

private slots:
    void withoutUserInfo_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        QTest::newRow("user and password") << "http://bob:S3cretPw@h:80/a.ts"
                                           << "http://h:80/a.ts";
        QTest::newRow("user only") << "https://bob@h/a.ts"
                                   << "https://h/a.ts";
        QTest::newRow("no path") << "http://bob:pw@h"
                                 << "http://h";
        // The last "@" before the path ends the user-info. Cutting at the first one would leave
        // "ss@h", with half of the password still readable.
        QTest::newRow("@ in the password") << "http://bob:p@ss@h/a"
                                           << "http://h/a";
        // A blank does not end the search for "@", although it is not valid in a URL: the text may
        // be one that was typed wrongly.
        QTest::newRow("blank in the password") << "http://bob:S3cret Pw@h/a"
                                               << "http://h/a";
        // The host part ends at the first "/", so an "@" after it is ordinary path text.
        QTest::newRow("@ in the path stays") << "http://h/a@b/c@d.ts"
                                             << "http://h/a@b/c@d.ts";
        QTest::newRow("@ in the query stays") << "http://h/a?mail=x@y"
                                              << "http://h/a?mail=x@y";
        QTest::newRow("every URL of a line")
            << "Redirect from \"http://a:1@h/x\" to \"https://b:2@k/y\" refused"
            << "Redirect from \"http://h/x\" to \"https://k/y\" refused";
        // With no path after the host, the closing quote has to survive the cut.
        QTest::newRow("quoted to the end of the line") << "Invalid URL \"http://bob:pw@h\""
                                                       << "Invalid URL \"http://h\"";
        QTest::newRow("network-path reference") << "//bob:pw@h/a"
                                                << "//h/a";
        // Backslashes count as slashes here, and the result keeps them as they were written.
        QTest::newRow("backslashes") << "http:\\\\bob:pw@h\\a"
                                     << "http:\\\\h\\a";
        QTest::newRow("no URL") << "a plain reason"
                                << "a plain reason";
        // The third slash ends an empty host part, so what looks like user-info is path.
        QTest::newRow("three slashes") << "file:///bob:pw@h"
                                       << "file:///bob:pw@h";
        QTest::newRow("empty") << ""
                               << "";
    }

    void withoutUserInfo() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The leading "::" is needed: inside the class the bare name would find this slot, not the
        // function under test.
        QCOMPARE(::withoutUserInfo(text), shown);
    }

    // What a line names a URL by: from the first "?" on, nothing; the rest as withoutUserInfo.
    void withoutSecrets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        QTest::newRow("query and user-info") << "http://bob:pw@h/a.ts?token=x"
                                             << "http://h/a.ts";
        // The cut runs from "?" to the end, so "#t=5" goes with the query.
        QTest::newRow("fragment after a query") << "http://h/a.ts?token=x#t=5"
                                                << "http://h/a.ts";
        QTest::newRow("fragment alone stays") << "http://h/a.ts#t=5"
                                              << "http://h/a.ts#t=5";
    }

    void withoutSecrets() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(::withoutSecrets(text), shown);
    }

    void urlForMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        QTest::newRow("query") << "http://h/a?token=x%20y"
                               << "http://h/a?…";
        QTest::newRow("query and user-info") << "http://bob:pw@h/a?t=1"
                                             << "http://h/a?…";
        // The ellipsis stands for hidden text, so an empty query gets none.
        QTest::newRow("empty query stays") << "http://h/a?"
                                           << "http://h/a?";
        QTest::newRow("no query") << "http://h/a#f"
                                  << "http://h/a#f";
        // Port 99999 is above 65535, the highest there is, yet the query must still be hidden.
        QTest::newRow("does not parse") << "http://h:99999/x?token=s"
                                        << "http://h:99999/x?…";
        QTest::newRow("relative") << "s1.ts?token=s"
                                  << "s1.ts?…";
    }

    void urlForMessage() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(::urlForMessage(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestUrlSecrets)
#include "tst_url_secrets.moc"

/*
 * Checks how parseMediaType() takes a Content-Type value apart and how it reports what it cannot
 * read. A result carries either a media type or an error text, and the tests look at which one is
 * there before using it. Accepted rows compare type, subtype and parameters exactly as written,
 * while refused rows give the column where reading stopped and what was expected at that place.
 * isJson() is then tried on values that parse.
 */
#include "http_rules/media_type.h"

#include <QTest>

using Parameters = QList<std::pair<QString, QString>>;

class TestMediaType : public QObject {
    Q_OBJECT

private slots:
    void accepted_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<Parameters>("parameters");

        const Parameters none;
        // A list of pairs, not a map, so that the order and repeated names can be compared.
        const Parameters utf8{{"charset", "utf-8"}};
        // QTest stores a bare string literal as a QString, which suits the type and subtype
        // columns. The value must be wrapped in QByteArray, or its type would not match its
        // column.
        QTest::newRow("plain") << QByteArray("text/plain") << "text"
                               << "plain" << none;
        QTest::newRow("parameter") << QByteArray("application/json; charset=utf-8") << "application"
                                   << "json" << utf8;
        QTest::newRow("parameter without blank")
            << QByteArray("application/json;charset=utf-8") << "application"
            << "json" << utf8;
        QTest::newRow("letter case kept") << QByteArray("APPLICATION/Json") << "APPLICATION"
                                          << "Json" << none;
        // Blanks may stand at both ends and on either side of the semicolon, and none of them ends
        // up in the result.
        QTest::newRow("blanks and tabs around")
            << QByteArray(" \t application/json \t; charset=utf-8\t ") << "application"
            << "json" << utf8;
        // CR LF followed by a blank or a tab counts as blank space. The refused rows show that CR
        // LF alone does not.
        QTest::newRow("folded line before parameter")
            << QByteArray("text/plain;\r\n charset=utf-8") << "text"
            << "plain" << utf8;
        QTest::newRow("folded line first") << QByteArray("\r\n\ttext/plain") << "text"
                                           << "plain" << none;
        QTest::newRow("vendor type") << QByteArray("application/vnd.apple.mpegurl") << "application"
                                     << "vnd.apple.mpegurl" << none;
        QTest::newRow("several parameters, repeats kept")
            << QByteArray("text/plain; a=1 ; b=2;a=3") << "text"
            << "plain" << Parameters{{"a", "1"}, {"b", "2"}, {"a", "3"}};
        // Between quotes, a blank, a semicolon and an equals sign are plain text and split
        // nothing.
        QTest::newRow("quoted value unquoted")
            << QByteArray("text/plain; title=\"a b;c=d\"") << "text"
            << "plain" << Parameters{{"title", "a b;c=d"}};
        // A backslash is dropped and the character after it kept, also where no escape was needed:
        // \x gives x.
        QTest::newRow("quoted pairs")
            << QByteArray("text/plain; q=\"say \\\"hi\\\" \\\\ \\x\"") << "text"
            << "plain" << Parameters{{"q", "say \"hi\" \\ x"}};
        QTest::newRow("empty quoted value") << QByteArray("text/plain; q=\"\"") << "text"
                                            << "plain" << Parameters{{"q", ""}};
        // The single byte e9 becomes U+00E9. Read as UTF-8 it would be an incomplete sequence.
        QTest::newRow("Latin-1 text in quotes")
            << QByteArray("text/plain; q=\"caf\xe9\"") << "text"
            << "plain" << Parameters{{"q", QStringLiteral("caf\u00e9")}};
        // Inside quotes a fold is not reduced to a blank: CR, LF and the blank stay in the value.
        QTest::newRow("folded line in quotes") << QByteArray("text/plain; q=\"a\r\n b\"") << "text"
                                               << "plain" << Parameters{{"q", "a\r\n b"}};
    }

    void accepted() {
        QFETCH(QByteArray, value);
        QFETCH(QString, type);
        QFETCH(QString, subtype);
        QFETCH(Parameters, parameters);

        const MediaTypeParse parse = parseMediaType(value);
        QVERIFY2(parse.error.isEmpty(), qPrintable(parse.error));
        // Ends the test here when there is no media type, before the lines below dereference it.
        QVERIFY(parse.mediaType.has_value());
        QCOMPARE(parse.mediaType->type, type);
        QCOMPARE(parse.mediaType->subtype, subtype);
        QCOMPARE(parse.mediaType->parameters, parameters);
    }

    // Columns count from 1. When the input ends too early, the column is one past its last byte,
    // as 12 for the 11 bytes of "text/plain;".
    void refused_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("expected");

        const QString token = QStringLiteral("a token");
        const QString slash = QStringLiteral("\"/\"");
        const QString semicolon = QStringLiteral("\";\"");
        const QString equals = QStringLiteral("\"=\"");
        const QString value = QStringLiteral("a token or a quoted string");
        // Unescaped, this is a backslash and a quote between two quotes: the message shows the
        // quote character in escaped form.
        const QString quote = QStringLiteral("\"\\\"\"");
        QTest::newRow("trailing semicolon") << QByteArray("text/plain;") << 12 << token;
        QTest::newRow("empty") << QByteArray() << 1 << token;
        // Leading blanks are skipped first, so the missing type is reported behind the three of
        // them.
        QTest::newRow("only blanks") << QByteArray("   ") << 4 << token;
        QTest::newRow("no type") << QByteArray("/json") << 1 << token;
        QTest::newRow("no slash") << QByteArray("text") << 5 << slash;
        // No blank may stand around the slash. The type ends at column 4, and column 5 holds a
        // blank where the slash is due.
        QTest::newRow("blank before slash") << QByteArray("text /plain") << 5 << slash;
        QTest::newRow("blank after slash") << QByteArray("text/ plain") << 6 << token;
        QTest::newRow("no subtype") << QByteArray("text/") << 6 << token;
        // The subtype token ends before the @ at column 8. What has been read so far is valid, so
        // the message asks for a semicolon and not for a token.
        QTest::newRow("separator in subtype") << QByteArray("text/pl@in") << 8 << semicolon;
        // The blank at column 11 is allowed after a subtype and skipped, which moves the error on
        // to the x at 12.
        QTest::newRow("second word") << QByteArray("text/plain x") << 12 << semicolon;
        QTest::newRow("double semicolon") << QByteArray("text/plain;;a=b") << 12 << token;
        QTest::newRow("name alone") << QByteArray("text/plain; charset") << 20 << equals;
        QTest::newRow("blank before equals")
            << QByteArray("text/plain; charset =x") << 20 << equals;
        // The equals sign stands at column 20 and the value must follow it directly.
        QTest::newRow("blank after equals") << QByteArray("text/plain; charset= x") << 21 << value;
        QTest::newRow("no value") << QByteArray("text/plain; charset=") << 21 << value;
        QTest::newRow("value with blank") << QByteArray("text/plain; a=b c") << 17 << semicolon;
        QTest::newRow("two equals") << QByteArray("text/plain; a=b=c") << 16 << semicolon;
        QTest::newRow("unterminated quote") << QByteArray("text/plain; a=\"open") << 20 << quote;
        // The opening quote is at 15 and x at 16, so the control character at 17 is where the
        // closing quote is expected.
        QTest::newRow("control in quotes") << QByteArray("text/plain; a=\"x\x01\"") << 17 << quote;
        // The backslash at 17 is the last byte, and the character it should introduce is missing
        // at 18.
        QTest::newRow("backslash at end") << QByteArray("text/plain; a=\"x\\") << 18
                                          << QStringLiteral("an ASCII character after \"\\\"");
        // Without a blank behind it, CR LF is no fold. It is not skipped, and the error points to
        // the CR at column 11.
        QTest::newRow("CR LF without fold") << QByteArray("text/plain\r\n") << 11 << semicolon;
        QTest::newRow("bare LF") << QByteArray("text/plain;\n a=b") << 12 << token;
        QTest::newRow("control in type") << QByteArray("te\x01xt/plain") << 3 << slash;
        // The bytes c3 a9 begin at column 2; neither can be part of a token.
        QTest::newRow("non-ASCII in type") << QByteArray("t\xc3\xa9xt/plain") << 2 << slash;
        QTest::newRow("JSON with trailing semicolon")
            << QByteArray("application/json;") << 18 << token;
    }

    // The message names the column where reading stopped and shows it under the value.
    void refused() {
        QFETCH(QByteArray, value);
        QFETCH(int, column);
        QFETCH(QString, expected);

        const MediaTypeParse parse = parseMediaType(value);
        QVERIFY(!parse.mediaType.has_value());
        const QStringList lines = parse.error.split(u'\n');
        // One line for the message, one for the value, one for the caret. A line break copied from
        // the value would add to the count.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("Error on line 1, column %1: Invalid media type: "
                                             "expected %2.")
                                  .arg(column)
                                  .arg(expected));
        // The excerpt has one character for each byte of the value, also where a control or
        // non-ASCII byte stands, so the caret lines up with the column.
        QCOMPARE(lines.at(1).size(), value.size());
        QCOMPARE(lines.at(2), QString(column - 1, u' ') + u'^');
    }

    // Spells the text out in full, where refused() builds it from a pattern. Column 12 puts 11
    // blanks before the caret.
    void wholeMessage() {
        QCOMPARE(
            parseMediaType("text/plain;").error,
            QStringLiteral("Error on line 1, column 12: Invalid media type: expected a token.\n"
                           "text/plain;\n"
                           "           ^"));
    }

    // CR and LF are shown as the symbols U+240D and U+240A, one character for one byte. section()
    // from 1 on leaves out the message line.
    void excerptStaysOnOneLine() {
        const MediaTypeParse parse = parseMediaType("text/plain\r\n");
        QCOMPARE(parse.error.section(u'\n', 1),
                 QStringLiteral("text/plain\u240d\u240a\n          ^"));
    }

    // Letter case and parameters make no difference, but type and subtype must match as a whole: a
    // suffix, a longer subtype or another type is not enough.
    void isJson_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("json");

        QTest::newRow("application/json") << QByteArray("application/json") << true;
        QTest::newRow("capitals") << QByteArray("APPLICATION/JSON") << true;
        QTest::newRow("mixed case with charset")
            << QByteArray("Application/Json; charset=utf-8") << true;
        QTest::newRow("text/json") << QByteArray("text/json") << false;
        QTest::newRow("+json suffix") << QByteArray("application/ld+json") << false;
        QTest::newRow("longer subtype") << QByteArray("application/jsonx") << false;
        QTest::newRow("json-seq") << QByteArray("application/json-seq") << false;
        QTest::newRow("playlist") << QByteArray("application/vnd.apple.mpegurl") << false;
        QTest::newRow("json as parameter") << QByteArray("text/plain; format=json") << false;
    }

    void isJson() {
        QFETCH(QByteArray, value);
        QFETCH(bool, json);

        const MediaTypeParse parse = parseMediaType(value);
        // A value that fails to parse ends the row with the parser's own message, before the
        // result is dereferenced.
        QVERIFY2(parse.mediaType.has_value(), qPrintable(parse.error));
        QCOMPARE(parse.mediaType->isJson(), json);
    }
};

QTEST_GUILESS_MAIN(TestMediaType)
#include "tst_media_type.moc"

/*
 * Exercises `readPastedRequest()` on three kinds of text: browser copies it takes, plain text it
 * hands back as a URL, and copies it refuses with a reason. Qt Test pairs a slot with its `_data`
 * twin, which fills a table, and runs the slot once per row, where `QFETCH` picks up the columns
 * by name. The outcome is read from `pasted`, `ok()`, `refusal`, `url` and `headers` together,
 * since a plain URL and a taken copy both count as ok. `isCredentialHeader()` is checked by a
 * small table of its own. No state is carried from one test to another.
 */
#include "browser_copies.h"
#include "paste/pasted_request.h"

#include <QTest>

namespace {

// Flattens headers to "name: value" lines, so that one list comparison covers names, their letter
// case, values and order, and a mismatch can be printed. The bytes are decoded as UTF-8, which the
// row with é and an emoji depends on.
QStringList shown(const QList<PastedRequest::Header> &headers) {
    QStringList lines;
    for (const auto &[name, value] : headers)
        lines.append(QString::fromUtf8(name + ": " + value));
    return lines;
}

// Takes the text by value because `QString::replace()` changes it in place, and the caller's
// constant has to stay as it is. Pass text with bare LF only: an existing CR LF would become CR CR
// LF.
QString withCrlf(QString text) {
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

} // namespace

class TestPastedRequest : public QObject {
    Q_OBJECT

private slots:
    // A row holds the text, the URL it must yield and the header lines in the order expected,
    // written the way `shown()` prints them.
    void readsCopies_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("headers");

        QTest::newRow("Chrome POSIX") << chromePosix << pageUrl + "&exp=1" << chromeHeaders;
        // The same copy with Windows line ends has to give the very URL and headers of the row
        // above.
        QTest::newRow("Chrome POSIX, CRLF")
            << withCrlf(chromePosix) << pageUrl + "&exp=1" << chromeHeaders;
        QTest::newRow("Firefox POSIX") << firefoxPosix << pageUrl << firefoxHeaders;
        QTest::newRow("Safari POSIX") << safariPosix << pageUrl << safariHeaders;
        QTest::newRow("Chrome cmd") << chromeCmd << pageUrl + "&path=%2Fa%2Fb" << chromeCmdHeaders;
        QTest::newRow("Chrome cmd, CRLF")
            << withCrlf(chromeCmd) << pageUrl + "&path=%2Fa%2Fb" << chromeCmdHeaders;
        QTest::newRow("Firefox curl.exe") << firefoxCmd << pageUrl + "&a=1" << firefoxCmdHeaders;
        QTest::newRow("Chrome fetch") << chromeFetch << pageUrl << chromeFetchHeaders;
        QTest::newRow("Chrome fetch, CRLF")
            << withCrlf(chromeFetch) << pageUrl << chromeFetchHeaders;
        QTest::newRow("Firefox await fetch") << firefoxFetch << pageUrl << firefoxFetchHeaders;
        QTest::newRow("fetch with the URL alone") << "fetch(\"https://h/a.m3u8\");"
                                                  << "https://h/a.m3u8" << QStringList();
        // `about:client` is fetch's way of saying "the default referrer", not an address, so no
        // Referer comes of it. An empty body string does not count as sending a body.
        QTest::newRow("fetch: no referrer")
            << R"(fetch("https://h/a.m3u8", {"referrer": "about:client", "body": ""}))"
            << "https://h/a.m3u8" << QStringList();
        // A name that starts with a colon is an HTTP/2 pseudo-header; it and Host are dropped
        // without a refusal, and only `x` remains.
        QTest::newRow("fetch: pseudo-headers and managed ones left out")
            << R"(fetch("https://h/a.m3u8", {"headers": {":authority": "h", "Host": "o", "x": "1"}}))"
            << "https://h/a.m3u8" << QStringList{"x: 1"};
        // The policy outweighs the referrer: with `no-referrer` the address given beside it must
        // not turn into a Referer.
        QTest::newRow("fetch: policy without referrer")
            << R"(fetch("https://h/a.m3u8", {"referrer": "https://p/", "referrerPolicy": "no-referrer"}))"
            << "https://h/a.m3u8" << QStringList();

        // Options other than -H.
        QTest::newRow("-u becomes Basic")
            << "curl -u 'bob:pa:ss' https://h/a.m3u8"
            << "https://h/a.m3u8" << QStringList{"Authorization: Basic Ym9iOnBhOnNz"};
        // In curl, `;auto` asks for the Referer to be updated on redirects; it is not part of the
        // address and must not reach the header.
        QTest::newRow("-e drops ;auto") << "curl -e 'https://p/x;auto' https://h/a"
                                        << "https://h/a" << QStringList{"Referer: https://p/x"};
        // Once `;auto` is cut off nothing is left, and that means no Referer at all rather than an
        // empty one.
        QTest::newRow("-e ;auto alone") << "curl --referer ';auto' https://h/a"
                                        << "https://h/a" << QStringList();
        QTest::newRow("-A, the last one counts")
            << "curl -A one --user-agent 'Two/2' https://h/a"
            << "https://h/a" << QStringList{"User-Agent: Two/2"};
        // The names are matched without regard to case, so `user-agent` from -H displaces what -A
        // gave, and it keeps the spelling it was typed with.
        QTest::newRow("-H beats -A, in any order")
            << "curl -A Opt/1 -H 'user-agent: Whole/1' https://h/a"
            << "https://h/a" << QStringList{"user-agent: Whole/1"};
        // Two -b options make one Cookie header, joined by "; ", and here it comes ahead of `X`
        // just as the options did.
        QTest::newRow("-b strings join")
            << "curl -b a=1 --cookie 'b=2' -H 'X: y' https://h/a"
            << "https://h/a" << QStringList{"Cookie: a=1; b=2", "X: y"};
        // A short option's value may follow in the same word: `-bc=3` is -b with `c=3`. In `-sSLH`
        // the flags s, S and L come first, then H takes the next word, `X-B: 2`, as its value.
        QTest::newRow("glued short options")
            << "curl -H'X-A: 1' -XGET -sSLH 'X-B: 2' -bc=3 -AAgent/1 https://h/a"
            << "https://h/a"
            << QStringList{"X-A: 1", "X-B: 2", "Cookie: c=3", "User-Agent: Agent/1"};
        // Lower-case `get` passes as GET, and the flags listed here change neither the URL nor the
        // headers.
        QTest::newRow("--url, harmless flags, -X get")
            << "curl --url https://h/a -L -s -S -i -v --http2 --http1.1 -g -f -N --path-as-is "
               "--compressed -X get"
            << "https://h/a" << QStringList();
        // All but the last of these -H values are dropped silently instead of refusing the copy.
        // In curl `X-Empty:` removes a header and `X-Semi;` sends an empty one; neither is kept
        // here. `X-Kept` shows that blanks around a value are trimmed.
        QTest::newRow("left out: empty, removal, managed, pseudo")
            << "curl https://h/a -H 'X-Empty:' -H 'X-Semi;' -H 'NoColon' -H 'Host: other' "
               "-H 'Range: bytes=0-' -H 'If-None-Match: \"e\"' -H ':authority: h' "
               "-H ':path: /a' -H 'content-length: 0' -H 'Upgrade: h2c' -H 'X-Kept:  v  '"
            << "https://h/a" << QStringList{"X-Kept: v"};
        // Headers of the same name are neither merged nor replaced, even when their case differs,
        // and the one between them keeps its place.
        QTest::newRow("repeated headers in order")
            << "curl https://h/a -H 'X-R: 1' -H 'Y: 0' -H 'x-r: 2'"
            << "https://h/a" << QStringList{"X-R: 1", "Y: 0", "x-r: 2"};

        // Quoting.
        QTest::newRow("adjacent pieces join") << R"(curl 'https://h/'"a b"$'\x63'\ d)"
                                              << "https://h/a bc d" << QStringList();
        // Inside double quotes a POSIX shell lets a backslash escape only a few characters, among
        // them `"`, `\`, `$` and the backquote. Before any other, as in `\n`, the backslash stays,
        // so the header ends in a backslash and an n, not a line break.
        QTest::newRow("double quotes' escapes")
            << R"(curl "https://h/a" -H "X: \"q\" \\ \$v \`c\` \n")"
            << "https://h/a" << QStringList{R"(X: "q" \ $v `c` \n)"};
        // `\x41` is hexadecimal and `\101` octal for the same letter, hence "AA". At the end `\\`
        // gives one backslash, while the unknown escape `\q` keeps its own, which makes two
        // backslashes before the q.
        QTest::newRow("ANSI-C escapes")
            << R"(curl https://h/a -H $'X: \x41\101\u00e9\U0001F600\t\'\"\\\q')"
            << "https://h/a" << QStringList{QStringLiteral("X: AAé\U0001F600\t'\"\\\\q")};
        QTest::newRow("backslash-newline inside a word") << "curl https://h/a\\\nb.m3u8"
                                                         << "https://h/ab.m3u8" << QStringList();
        // A bare line break outside quotes parts words as a blank does; it does not end the
        // command.
        QTest::newRow("line breaks without continuation") << "curl\n'https://h/a'\n-H 'X: y'\n"
                                                          << "https://h/a" << QStringList{"X: y"};
        QTest::newRow("leading blanks") << "  \n\tcurl https://h/a"
                                        << "https://h/a" << QStringList();
        // By the Windows argument rules a backslash is special only before a double quote, so
        // `a\b` stays whole. In the header, `\\` before a quote gives one backslash, the doubled
        // `""` gives a literal quote, and the last `\\"` gives a backslash and closes the value:
        // `a\"b\`.
        QTest::newRow("cmd backslashes") << R"(curl.exe "https://h/a\b" -H "X: a\\""b\\")"
                                         << R"(https://h/a\b)" << QStringList{R"(X: a\"b\)"};
    }

    void readsCopies() {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QStringList, headers);
        const PastedRequest request = readPastedRequest(text);
        // Checked before the URL and headers, so that a row refused by mistake fails with the
        // reason in its message.
        QVERIFY2(request.ok(), qPrintable(request.refusal));
        QVERIFY(request.pasted);
        QCOMPARE(request.url, url);
        QCOMPARE(shown(request.headers), headers);
    }

    // Texts that come close to a copy but lack what marks one. Taking them for copies would turn a
    // plain address into a refusal.
    void urlsStayAsTyped_data() {
        QTest::addColumn<QString>("text");

        QTest::newRow("URL") << "https://h/live/index.m3u8?token=x";
        QTest::newRow("blanks around") << "  https://h/a.m3u8 \t\n";
        QTest::newRow("host named curl") << "curl.example/x.m3u8";
        // The word alone is not enough: a copy needs a blank after `curl`.
        QTest::newRow("curl with no blank after") << "curl";
        QTest::newRow("curl-like path") << "curlhttps://h/a";
        QTest::newRow("fetch without parenthesis") << "fetch https://h/a";
        QTest::newRow("await alone") << "await https://h/a";
        // The command's name is matched with its letter case.
        QTest::newRow("capital CURL") << "CURL https://h/a";
        QTest::newRow("empty") << "";
        QTest::newRow("line breaks inside") << "https://h/a\nb.m3u8\r\n";
    }

    void urlsStayAsTyped() {
        QFETCH(QString, text);
        const PastedRequest request = readPastedRequest(text);
        QVERIFY(!request.pasted);
        // Text that is no copy is ok with an empty table of headers, so `pasted` is what tells it
        // from a copy that was taken.
        QVERIFY(request.ok());
        // Compared with the whole input, blanks and line breaks included: any trimming is left to
        // the caller.
        QCOMPARE(request.url, text);
        QVERIFY(request.headers.isEmpty());
    }

    // Each refusal is one line naming what stopped it, and shows nothing the copy held as a value:
    // "Secret" marks those.
    void refusals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");

        // The password and the token put the marker into the URL itself, so a refusal that quoted
        // the URL would be caught too.
        const QString url = QStringLiteral("'https://user:SecretPw@h/a.m3u8?token=SecretQ'");
        // Puts the options after a complete, acceptable request, so the refusal can only come from
        // them. The row for -k, for instance, reads: curl, the URL, the Cookie header, then `-k`.
        const auto row = [&](const char *name, const QString &options, const QString &why) {
            QTest::newRow(name) << "curl " + url + " -H 'Cookie: SecretC' " + options
                                << "The pasted request was not taken: " + why;
        };
        row("-d", "-d 'SecretBody'", "-d sends a body, and only a GET is taken");
        row("--data-raw", "--data-raw 'x=Secret'",
            "--data-raw sends a body, and only a GET is taken");
        // The refusal names the option letter alone; quoting the whole word would show the value
        // glued to it.
        row("-d glued", "-dSecret=1", "-d sends a body, and only a GET is taken");
        row("--data-binary", "--data-binary @Secret",
            "--data-binary sends a body, and only a GET is taken");
        row("--data-urlencode", "--data-urlencode a=Secret",
            "--data-urlencode sends a body, and only a GET is taken");
        row("--json", "--json '{}'", "--json sends a body, and only a GET is taken");
        row("-F", "-F 'f=@Secret'", "-F sends a body, and only a GET is taken");
        row("--form-string", "--form-string a=Secret",
            "--form-string sends a body, and only a GET is taken");
        row("-T", "-T Secret.bin", "-T sends a body, and only a GET is taken");
        row("-I", "-I", "-I asks for the head alone, and only a GET is taken");
        row("-X POST", "-X POST", "-X makes it more than a GET, and only a GET is taken");
        // -s is a harmless flag, then X takes the rest of the word, `PUT`, as its value. The
        // refusal names -X, not the group it was found in.
        row("--request glued in a group", "-sXPUT",
            "-X makes it more than a GET, and only a GET is taken");
        row("-k", "-k", "-k turns off certificate checks, and certificates stay verified");
        row("--insecure", "--insecure",
            "--insecure turns off certificate checks, and certificates stay verified");
        row("--proxy-insecure", "--proxy-insecure",
            "--proxy-insecure turns off certificate checks, and certificates stay verified");
        row("--cacert", "--cacert Secret.pem",
            "--cacert changes certificate checks, and certificates stay verified");
        row("unknown long", "--foo Secret", "--foo is an option this program does not read");
        // The name ends at the equals sign, as what follows is a value.
        row("unknown long with =", "--token=Secret",
            "--token is an option this program does not read");
        row("unknown short glued", "-zSecret", "-z is an option this program does not read");
        // A letter outside ASCII is not repeated in the refusal, which falls back to a general
        // wording.
        row("unknown short, not ASCII", "-\u00e9", "it holds an option this program does not read");
        row("lone dash", "-", "- is an option this program does not read");
        row("two URLs", "https://other/Secret", "it names more than one URL");
        row("-H file", "-H @Secret.txt", "-H @ reads headers from a file, and no file is read");
        // curl reads a -b value without an equals sign as a file name, so it cannot be taken as a
        // cookie string.
        row("-b file", "-b SecretJar.txt",
            "-b without \"=\" names a cookie file, and no file is read");
        // Without a colon there is no password, and curl itself would prompt for one.
        row("-u without password", "-u SecretUser", "-u names no password");
        row("value lacking", "-H", "-H lacks its value");
        // The C++ escapes leave `\r\n` as text for the `$'…'` quoting to decode. The check
        // therefore has to look at the decoded value, where the break would start a second header,
        // `Host: a`.
        row("CR LF in $'…'", "-H $'X-Evil: Secret\\r\\nHost: a'",
            "the header \"X-Evil\" holds a line break");
        row("LF in double quotes", "-H \"X-Evil: Secret\nx\"",
            "the header \"X-Evil\" holds a line break");
        row("NUL", "-H $'X-Nul: Secret\\x00'", "the header \"X-Nul\" holds a NUL character");
        // Values from -b and -A are held to the same rule as those from -H, under the name of the
        // header they become.
        row("CR in a cookie", "-b $'a=Secret\\r'", "the header \"Cookie\" holds a line break");
        row("CR in -A", "-A $'Secret\\rx'", "the header \"User-Agent\" holds a line break");
        // The name itself is not shown, since a malformed one may hold anything, here the marker.
        row("bad name", "-H 'Secret Name: v'", "a header's name is not a valid HTTP field name");
        row("open single quote", "-H 'X: Secret", "a quote is not closed, so it cannot be read");
        // The backslash escapes the last quote, so it belongs to the value and the quote stays
        // open.
        row("open $' quote", "-H $'X: Secret\\'", "a quote is not closed, so it cannot be read");
        row("open double quote", "-H \"X: Secret", "a quote is not closed, so it cannot be read");
        row("pipe", "| sh",
            "it holds ; | & < > ( ) or ` outside quotes, and only one curl "
            "command is read");
        // This word is a second URL as well, but the refusal gives the unquoted `&`, at which a
        // shell would end the command.
        row("unquoted &", "https://h/a?x=Secret&y",
            "it holds ; | & < > ( ) or ` outside quotes, "
            "and only one curl command is read");
        QTest::newRow("no URL") << "curl -H 'Cookie: SecretC'"
                                << "The pasted request was not taken: it names no URL";
        // An empty word does not count as a URL.
        QTest::newRow("an empty URL") << "curl -H 'Cookie: SecretC' '' "
                                      << "The pasted request was not taken: it names no URL";
        QTest::newRow("cmd: open quote")
            << "curl ^\"https://h/a?t=Secret^\" -H \"X: Secret"
            << "The pasted request was not taken: a quote is not closed, so it cannot be read";
        // A caret before a line break continues the line in cmd. Inside the value a second line
        // break follows it, and that one is kept as part of the header.
        QTest::newRow("cmd: line break in a value")
            << "curl ^\"https://h/a^\" ^\n -H ^\"X-Evil: Secret^\n\nHost: x^\""
            << "The pasted request was not taken: the header \"X-Evil\" holds a line break";
        // Two things stop this copy, and the refusal gives the first of them, -X.
        QTest::newRow("cmd: -X POST")
            << "curl ^\"https://h/a?t=Secret^\" -X ^\"POST^\" --data-raw ^\"Secret^\""
            << "The pasted request was not taken: -X makes it more than a GET, and only a GET is "
               "taken";
        QTest::newRow("fetch: POST")
            << R"(fetch("https://h/a?t=Secret", {"headers": {"cookie": "Secret"}, "body": "Secret", "method": "POST"});)"
            << "The pasted request was not taken: its method makes it more than a GET, and only "
               "a GET is taken";
        QTest::newRow("fetch: body on a GET")
            << R"(fetch("https://h/a?t=Secret", {"body": "Secret", "method": "GET"});)"
            << "The pasted request was not taken: it sends a body, and only a GET is taken";
        // The raw string leaves `\r\n` as JSON escapes, so the break exists only once the JSON is
        // decoded.
        QTest::newRow("fetch: CR LF in a header")
            << R"(fetch("https://h/a?t=Secret", {"headers": {"X-Evil": "Secret\r\nHost: a"}});)"
            << "The pasted request was not taken: the header \"X-Evil\" holds a line break";
        // The referrer turns into a Referer header and is checked as one.
        QTest::newRow("fetch: CR LF in the referrer")
            << R"(fetch("https://h/a?t=Secret", {"referrer": "https://p/Secret\n"});)"
            << "The pasted request was not taken: the header \"Referer\" holds a line break";
        // `headers` without quotes is valid JavaScript but not JSON, and the options are read as
        // JSON only.
        QTest::newRow("fetch: not JSON")
            << R"(fetch("https://h/a?t=Secret", {headers: {"Cookie": "Secret"}});)"
            << "The pasted request was not taken: the fetch call cannot be read";
        QTest::newRow("fetch: header not a string")
            << R"(fetch("https://h/a?t=Secret", {"headers": {"X-N": 1}});)"
            << "The pasted request was not taken: the fetch call cannot be read";
        // Whatever follows the first call is not ignored: a second call makes the whole text
        // unreadable.
        QTest::newRow("fetch: two calls")
            << "fetch(\"https://h/a?t=Secret\", {});\nfetch(\"https://h/b?t=Secret\", {});"
            << "The pasted request was not taken: the fetch call cannot be read";
        QTest::newRow("fetch: unclosed") << R"(fetch("https://h/a?t=Secret)"
                                         << "The pasted request was not taken: the fetch call "
                                            "cannot be read";
        QTest::newRow("fetch: empty URL") << R"(fetch("", {"headers": {"Cookie": "Secret"}}))"
                                          << "The pasted request was not taken: it names no URL";
    }

    void refusals() {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        const PastedRequest request = readPastedRequest(text);
        QVERIFY(request.pasted);
        QCOMPARE(request.refusal, refusal);
        QVERIFY(!request.refusal.contains(u'\n'));
        QVERIFY(!request.refusal.contains(QLatin1String("Secret")));
        // A refusal leaves neither URL nor headers behind, so no half-read request can be sent by
        // a caller that overlooks `refusal`.
        QVERIFY(request.url.isEmpty());
        QVERIFY(request.headers.isEmpty());
    }

    // A copy is read up to kMaxPastedRequestChars; past that it is refused as too long, even when
    // what is left of it would fail to read for another reason (a quote a cut left open).
    void lengthBound_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal"); // empty: taken, its last header whole

        // Built from the constant, so the expected text follows when the limit changes.
        const QString tooLong = "The pasted request was not taken: it is longer than " +
                                QString::number(kMaxPastedRequestChars) +
                                " characters, the most a pasted request may hold";
        // A copy of `size` characters: a long header, then the cookie the server wants.
        const auto curl = [](qsizetype size, const QString &end = "'") {
            const QString head = "curl 'https://h/a.m3u8' -H 'X-Long: ";
            const QString tail = "' -H 'Cookie: c=1" + end;
            // The filler takes up what head and tail leave, which makes the text exactly `size`
            // characters long. `size` has to be larger than the two together.
            return head + QString(size - head.size() - tail.size(), u'a') + tail;
        };
        // `start` is part of the head, so leading blanks and `await` count towards the length.
        const auto fetch = [](const QString &start, qsizetype size) {
            const QString head = start + "(\"https://h/a.m3u8\", {\"headers\": {\"X-Long\": \"";
            const QString tail = "\", \"Cookie\": \"c=1\"}});";
            return head + QString(size - head.size() - tail.size(), u'a') + tail;
        };
        const qsizetype most = kMaxPastedRequestChars;
        // 32782 is 15 characters past that default, so a copy cut to 32767 would lose the end of
        // its cookie.
        QTest::newRow("curl: a copy past a line edit's default 32767") << curl(32782) << "";
        QTest::newRow("curl: the most a copy may hold") << curl(most) << "";
        QTest::newRow("curl: a character more") << curl(most + 1) << tooLong;
        // An empty `end` leaves the cookie's quote open. The length must be judged before the
        // quoting, or this row would report the open quote.
        QTest::newRow("curl: cut inside a quote") << curl(most + 1, "") << tooLong;
        QTest::newRow("fetch: the most a copy may hold") << fetch("fetch", most) << "";
        QTest::newRow("fetch: a character more") << fetch("fetch", most + 1) << tooLong;
        QTest::newRow("await fetch: a character more")
            << fetch("  await fetch", most + 1) << tooLong;
    }

    void lengthBound() {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        const PastedRequest request = readPastedRequest(text);
        QVERIFY(request.pasted);
        QCOMPARE(request.refusal, refusal);
        // A refused copy has no URL or headers to compare.
        if (!refusal.isEmpty())
            return;
        QCOMPARE(request.url, QStringLiteral("https://h/a.m3u8"));
        QVERIFY(!request.headers.isEmpty());
        // The cookie stands at the very end of the text, so finding it whole shows that nothing
        // was cut off.
        QCOMPARE(request.headers.last(), PastedRequest::Header("Cookie", "c=1"));
    }

    // A text that is no copy is a URL, whatever its length: the run says what it makes of it.
    void longUrlStaysAsTyped() {
        const QString text = "https://h/" + QString(kMaxPastedRequestChars, u'a');
        const PastedRequest request = readPastedRequest(text);
        QVERIFY(!request.pasted);
        QCOMPARE(request.url, text);
    }

    // The whole name has to match, in whatever case: `Cookie2` and `Proxy-Authorization` contain a
    // credential header's name and still do not count.
    void credentialHeaders_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("credential");

        QTest::newRow("Cookie") << QByteArray("Cookie") << true;
        QTest::newRow("cookie") << QByteArray("cookie") << true;
        QTest::newRow("AUTHORIZATION") << QByteArray("AUTHORIZATION") << true;
        QTest::newRow("Referer") << QByteArray("Referer") << false;
        QTest::newRow("Cookie2") << QByteArray("Cookie2") << false;
        QTest::newRow("Proxy-Authorization") << QByteArray("Proxy-Authorization") << false;
    }

    void credentialHeaders() {
        QFETCH(QByteArray, name);
        QFETCH(bool, credential);
        QCOMPARE(isCredentialHeader(name), credential);
    }
};

// Supplies a `main()` with a `QCoreApplication`, so the tests run without a display. The .moc file
// has to be included after it because the `Q_OBJECT` class is declared in a source file, not a
// header.
QTEST_GUILESS_MAIN(TestPastedRequest)
#include "tst_pasted_request.moc"

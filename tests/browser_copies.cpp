/*
 * Holds sample curl commands and fetch calls, and beside them the header lines that reading them
 * should give. The lists follow the order of the copy and keep its spelling of header names, while
 * Accept-Encoding, Connection and TE are left out. The include is needed for linking too: a const
 * object at namespace scope is private to its source unless an extern declaration comes first.
 * These are objects built at start-up, so static initialisers in other sources must not rely on
 * them.
 */
#include "browser_copies.h"

const QString chromePosix = QStringLiteral(
    R"copy(curl 'https://media.example/live/index.m3u8?token=T0kenQuery&exp=1' \
  -H 'accept: */*' \
  -H 'accept-language: en-US,en;q=0.9' \
  -b 'session=S3ssionCookie; consent=yes' \
  -H 'origin: https://player.example' \
  -H 'priority: u=1, i' \
  -H 'referer: https://player.example/watch/42' \
  -H 'sec-ch-ua: "Chromium";v="124", "Google Chrome";v="124", "Not-A.Brand";v="99"' \
  -H 'sec-ch-ua-mobile: ?0' \
  -H $'x-note: it\'s here\u0021' \
  -H 'sec-fetch-mode: cors' \
  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36')copy");

// The -b value becomes a "Cookie:" line at the place where -b stood, third here, and x-note comes
// out with its escapes undone.
const QStringList chromeHeaders = {
    QStringLiteral("accept: */*"),
    QStringLiteral("accept-language: en-US,en;q=0.9"),
    QStringLiteral("Cookie: session=S3ssionCookie; consent=yes"),
    QStringLiteral("origin: https://player.example"),
    QStringLiteral("priority: u=1, i"),
    QStringLiteral("referer: https://player.example/watch/42"),
    QStringLiteral(
        R"(sec-ch-ua: "Chromium";v="124", "Google Chrome";v="124", "Not-A.Brand";v="99")"),
    QStringLiteral("sec-ch-ua-mobile: ?0"),
    QStringLiteral("x-note: it's here!"),
    QStringLiteral("sec-fetch-mode: cors"),
    QStringLiteral("user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like "
                   "Gecko) Chrome/124.0.0.0 Safari/537.36"),
};

// Everything on one line, with --compressed standing between the URL and the headers, and the
// cookie given as an ordinary -H.
const QString firefoxPosix = QStringLiteral(
    R"copy(curl 'https://media.example/live/index.m3u8?token=T0kenQuery' --compressed -H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0' -H 'Accept: */*' -H 'Accept-Language: en-US,en;q=0.5' -H 'Accept-Encoding: gzip, deflate, br' -H 'Origin: https://player.example' -H 'Connection: keep-alive' -H 'Referer: https://player.example/' -H 'Cookie: session=S3ssionCookie' -H 'Sec-Fetch-Dest: empty' -H 'Sec-Fetch-Mode: cors' -H 'Sec-Fetch-Site: cross-site' -H 'TE: trailers')copy");

// Nine of the twelve headers remain. Connection and TE concern a single HTTP connection, and
// Accept-Encoding speaks of what the browser can unpack.
const QStringList firefoxHeaders = {
    QStringLiteral("User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 "
                   "Firefox/125.0"),
    QStringLiteral("Accept: */*"),
    QStringLiteral("Accept-Language: en-US,en;q=0.5"),
    QStringLiteral("Origin: https://player.example"),
    QStringLiteral("Referer: https://player.example/"),
    QStringLiteral("Cookie: session=S3ssionCookie"),
    QStringLiteral("Sec-Fetch-Dest: empty"),
    QStringLiteral("Sec-Fetch-Mode: cors"),
    QStringLiteral("Sec-Fetch-Site: cross-site"),
};

// Quoting for cmd.exe: a caret makes the next character literal, and one at the line's end
// continues the command. The URL therefore ends in "&path=%2Fa%2Fb". A quote inside a value needs
// two steps: ^\^" becomes \" once the carets are gone, and then a plain quote.
const QString chromeCmd = QStringLiteral(
    R"copy(curl ^"https://media.example/live/index.m3u8?token=T0kenQuery^&path=^%^2Fa^%^2Fb^" ^
  -H ^"accept: */*^" ^
  -b ^"session=S3ssionCookie; consent=yes^" ^
  -H ^"referer: https://player.example/^" ^
  -H ^"sec-ch-ua: ^\^"Chromium^\^";v=^\^"124^\^"^" ^
  -H ^"x-odd: a^^b ^<c^> 100^%^" ^
  -H ^"user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64)^")copy");

// In x-odd, "a^^b" keeps one caret and "100^%" loses its own, which shows that carets are undone
// in pairs and not simply deleted.
const QStringList chromeCmdHeaders = {
    QStringLiteral("accept: */*"),
    QStringLiteral("Cookie: session=S3ssionCookie; consent=yes"),
    QStringLiteral("referer: https://player.example/"),
    QStringLiteral(R"(sec-ch-ua: "Chromium";v="124")"),
    QStringLiteral("x-odd: a^b <c> 100%"),
    QStringLiteral("user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64)"),
};

// The other Windows form: plain double quotes without carets, where "" inside an argument stands
// for one quote. The "&" before a=1 needs no escape because the quotes enclose it.
const QString firefoxCmd = QStringLiteral(
    R"copy(curl.exe "https://media.example/live/index.m3u8?token=T0kenQuery&a=1" --compressed -H "User-Agent: Mozilla/5.0 (Windows NT 10.0; rv:125.0) Gecko/20100101 Firefox/125.0" -H "Accept: */*" -H "Accept-Encoding: gzip, deflate, br" -H "sec-ch-ua: ""Chromium"";v=""124""" -H "Referer: https://player.example/" -H "Cookie: session=S3ssionCookie" -H "Connection: keep-alive")copy");

const QStringList firefoxCmdHeaders = {
    QStringLiteral("User-Agent: Mozilla/5.0 (Windows NT 10.0; rv:125.0) Gecko/20100101 "
                   "Firefox/125.0"),
    QStringLiteral("Accept: */*"),
    QStringLiteral(R"(sec-ch-ua: "Chromium";v="124")"),
    QStringLiteral("Referer: https://player.example/"),
    QStringLiteral("Cookie: session=S3ssionCookie"),
};

// A JavaScript call, so quotes inside values are written \". The referring page stands outside
// "headers", under "referrer".
const QString chromeFetch = QStringLiteral(
    R"copy(fetch("https://media.example/live/index.m3u8?token=T0kenQuery", {
  "headers": {
    "accept": "*/*",
    "accept-language": "en-US,en;q=0.9",
    "sec-ch-ua": "\"Chromium\";v=\"124\"",
    "sec-fetch-site": "cross-site",
    "accept-encoding": "gzip"
  },
  "referrer": "https://player.example/watch/42",
  "referrerPolicy": "strict-origin-when-cross-origin",
  "body": null,
  "method": "GET",
  "mode": "cors",
  "credentials": "omit"
});)copy");

// "referrer" turns into a Referer line after the four headers that are kept; mode, credentials and
// referrerPolicy add no line.
const QStringList chromeFetchHeaders = {
    QStringLiteral("accept: */*"),
    QStringLiteral("accept-language: en-US,en;q=0.9"),
    QStringLiteral(R"(sec-ch-ua: "Chromium";v="124")"),
    QStringLiteral("sec-fetch-site: cross-site"),
    QStringLiteral("Referer: https://player.example/watch/42"),
};

// Differs in its leading "await", the line break after the call, and a Referer header that
// disagrees with "referrer".
const QString firefoxFetch = QStringLiteral(
    R"copy(await fetch("https://media.example/live/index.m3u8?token=T0kenQuery", {
    "credentials": "include",
    "headers": {
        "User-Agent": "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
        "Accept": "*/*",
        "Sec-Fetch-Mode": "cors",
        "Referer": "https://player.example/own"
    },
    "referrer": "https://player.example/",
    "method": "GET",
    "mode": "cors"
});
)copy");

// The explicit header wins: "/own" is expected, and "referrer" adds no second Referer line.
const QStringList firefoxFetchHeaders = {
    QStringLiteral("User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 "
                   "Firefox/125.0"),
    QStringLiteral("Accept: */*"),
    QStringLiteral("Sec-Fetch-Mode: cors"),
    QStringLiteral("Referer: https://player.example/own"),
};

// Matches the URL in firefoxPosix, chromeFetch, firefoxFetch and safariPosix. The other three
// copies carry a further parameter, such as &exp=1 in chromePosix, so they do not equal it.
const QString pageUrl = QStringLiteral("https://media.example/live/index.m3u8?token=T0kenQuery");

// Names the method with -X 'GET', which is no header and must leave no trace in the list.
const QString safariPosix = QStringLiteral(
    R"copy(curl 'https://media.example/live/index.m3u8?token=T0kenQuery' \
-X 'GET' \
-H 'Accept: */*' \
-H 'Referer: https://player.example/' \
-H 'Cookie: session=S3ssionCookie' \
-H 'Accept-Encoding: gzip, deflate, br' \
-H 'User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15')copy");

const QStringList safariHeaders = {
    QStringLiteral("Accept: */*"),
    QStringLiteral("Referer: https://player.example/"),
    QStringLiteral("Cookie: session=S3ssionCookie"),
    QStringLiteral("User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                   "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15"),
};

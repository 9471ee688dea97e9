#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// What the URL field holds when it is not a bare URL: a request copied from a browser's developer
// tools, "Copy as cURL" in its POSIX or its Windows cmd form, or "Copy as fetch". Pure text rules:
// no I/O, nothing of the text is ever run or read as a file name.
struct PastedRequest {
    using Header = std::pair<QByteArray, QByteArray>; // name as pasted, value

    bool pasted = false; // false: the text is a URL, and the run takes it exactly as typed
    QString url;         // the URL inside the copy
    // The headers the server expects, in the order pasted; the ones the transfer manages itself
    // (Host, Content-Length, Connection, Range, Accept-Encoding, TE, Upgrade, conditionals,
    // HTTP/2 pseudo-headers, ...) are left out.
    QList<Header> headers;
    // Why the copy cannot be taken (more than a GET, certificate checks turned off, an option
    // this program does not read, no URL, text that cannot be read); empty when it can. Never
    // holds a header's value.
    QString refusal;

    bool ok() const { return refusal.isEmpty(); }
};

// The longest copy read, in characters. A browser copies a request whole, and a long cookie or
// header makes it tens of thousands of characters; a MiB holds any such copy, and a longer text
// is refused by name rather than read in part.
inline constexpr qsizetype kMaxPastedRequestChars = qsizetype(1) << 20;

// Reads `text` as a copied request when it starts as one ("curl ", "curl.exe ", "fetch(",
// "await fetch("), after leading white space; any other text is a URL and comes back as it
// stands, with `pasted` false. A copy longer than kMaxPastedRequestChars is refused.
PastedRequest readPastedRequest(const QString &text);

// Cookie and Authorization: they go only to the origin of the pasted URL.
bool isCredentialHeader(const QByteArray &name);

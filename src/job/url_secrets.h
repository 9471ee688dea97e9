#pragma once

#include <QString>
#include <QUrl>

// What of a URL never reaches a log line or a file name: its user-info (a user name and a
// password, RFC 3986 §3.2.1), and in log lines its query, which often holds an access token.
// Pure text functions: no I/O.

// The text with the user-info of every URL in it removed: where two slashes start an authority,
// which runs to the next "/", "?" or "#" (RFC 3986 §3.2), everything up to its last "@" goes.
// A backslash counts as a slash, as browsers read http URLs.
QString withoutUserInfo(const QString &text);

// The text with the URL's query, in either of its encodings, replaced by "…".
QString withoutQuery(QString text, const QUrl &url);

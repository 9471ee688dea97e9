#pragma once

#include <QString>

// What of a URL never reaches a log line or a file name: its user-info (a user name and a
// password, RFC 3986 §3.2.1), and in log lines its query, which often holds an access token.
// Pure text functions: no I/O.

// The text with the user-info of every URL in it removed: where two slashes start an authority,
// which runs to the next "/", "?" or "#" (RFC 3986 §3.2), everything up to its last "@" goes.
// A backslash counts as a slash, as browsers read http URLs.
QString withoutUserInfo(const QString &text);

// A URL as a line names it: without its user-info, and without everything from its first "?" on
// (the query, and a fragment after it), so neither a password nor a token reaches the line. Works
// on text that does not parse as a URL as well. What a playlist entry is called, and the target a
// refused redirect or a variant that leads back names, are made with this.
QString withoutSecrets(const QString &text);

// A URL as a failure quotes it: withoutSecrets, with "?…" where a query was left out, so that
// the quote still shows that the text had one. Failures are made with this.
QString urlForMessage(const QString &text);

#pragma once

#include <QString>
#include <QStringList>

// Rules that turn the typed URL and the playlist body into what the run works with.
// Pure text functions: no I/O.

// Of the text without its fragment and without the user-info of its URL: the part after the last
// "/" and before the last "?" (to the end without a "?"); when the last "?" stands before the
// last "/" (a query holding "/"), the last path segment without the query.
QString playlistName(const QString &typedText);

// The lines of a playlist body: split at "\n", one "\r" right before a "\n" or at the very end
// dropped (RFC 8216 allows CRLF). Views into `body`.
QList<QStringView> playlistLines(const QString &body);

// True for a line of only blanks or tabs, the empty line included.
bool isBlankLine(QStringView line);

// What an entry addresses: the entry without the blanks and tabs around it. An address cannot
// hold a blank, so those around it belong to the text it stands in (RFC 3986, appendix C). Its
// URL, its save path and its log lines are made from this; the entry itself stays as written.
QString entryAddress(const QString &entry);

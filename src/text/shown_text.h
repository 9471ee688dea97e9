#pragma once

#include <QChar>
#include <QString>

// Outside text (a name, a playlist entry, a server's reason, an error that quotes a URL) made fit
// to stand in one line of the log or a notification. Pure.

// Characters that change how a line reads rather than what it says: controls (line breaks among
// them), the line and paragraph separators at which a text view breaks a line, and the
// directional marks, embeddings, overrides and isolates (Unicode TR 9) that make a text read in
// another order than it is written. Any of them lets outside text draw a line of its own.
bool changesTheLine(QChar c);

// Outside text with every character that changes the line shown as "?".
QString readable(QString text);

// Outside text as one readable line: no URL's user-info, what changes the line shown as "?"
// (readable), and a long text cut in the middle, so both its ends stay. The user-info goes first:
// a cut could leave half of a password without the "//" that marks it.
QString shown(const QString &text, qsizetype maxLength = 160);

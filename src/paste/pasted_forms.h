#pragma once

#include "paste/pasted_headers.h"
#include "paste/pasted_request.h"

#include <QString>
#include <QStringView>

// What the readers of each form of a pasted request share, and the readers themselves: "Copy as
// cURL" (pasted_curl.cpp) and "Copy as fetch" (pasted_fetch.cpp). readPastedRequest
// (pasted_request.cpp) tells the forms apart. Private to those files.
namespace pasted {

// A copy that cannot be taken, and why.
PastedRequest refused(const QString &why);
// A copy that is taken: its URL and the headers kept of it.
PastedRequest taken(const QString &url, const HeaderList &headers);

// `text` from its first character that is not white space.
QStringView withoutLeadingBlanks(QStringView text);
// `word` and then white space: "curl" followed by a line end starts a copy, "curl.example/x"
// does not.
bool startsWithWord(QStringView text, QStringView word);

// `copy` starts with the word "curl" or "curl.exe"; the rest is read in the POSIX shell's form,
// or in cmd's, which a copy for Windows is in.
PastedRequest readCurl(QStringView copy);
// `call` is what follows "fetch(": a JSON string, then perhaps an options object, then ")" and
// perhaps ";".
PastedRequest readFetch(QStringView call);

} // namespace pasted

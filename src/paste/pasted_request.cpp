/*
 * Tells from the first word whether a text is a copied curl or fetch command, hands it to the
 * reader of that form, and builds the result. The readers get a view into the caller's text, past
 * its leading blanks, so nothing is copied on the way. refused and taken make the results marked
 * as pasted; text that matches no form comes back as a URL.
 */
#include "paste/pasted_request.h"

#include "paste/pasted_forms.h"
#include "text/blanks.h"

namespace pasted {

// `pasted` is set here too, so that a refused copy is not mistaken for a URL as typed.
PastedRequest refused(const QString &why) {
    PastedRequest request;
    request.pasted = true;
    request.refusal = QStringLiteral("The pasted request was not taken: ") + why;
    return request;
}

PastedRequest taken(const QString &url, const HeaderList &headers) {
    PastedRequest request;
    request.pasted = true;
    request.url = url;
    request.headers = headers.kept();
    return request;
}

QStringView withoutLeadingBlanks(QStringView text) {
    qsizetype blanks = 0;
    while (blanks < text.size() && isAsciiSpace(text.at(blanks)))
        ++blanks;
    return text.mid(blanks);
}

// The blank after the word is required: "curl x" matches, while "curl" alone and "curly.example"
// do not and stay URLs.
bool startsWithWord(QStringView text, QStringView word) {
    return text.startsWith(word) && text.size() > word.size() && isAsciiSpace(text.at(word.size()));
}

} // namespace pasted

using namespace pasted;

namespace {

bool startsAsCopy(QStringView start) {
    if (startsWithWord(start, u"curl") || startsWithWord(start, u"curl.exe") ||
        start.startsWith(u"fetch("))
        return true;
    return startsWithWord(start, u"await") &&
           withoutLeadingBlanks(start.mid(5)).startsWith(u"fetch(");
}

} // namespace

PastedRequest readPastedRequest(const QString &text) {
    const QStringView start = withoutLeadingBlanks(text);
    // Before any reading: a copy cut short would fail on whatever the cut left open.
    if (text.size() > kMaxPastedRequestChars && startsAsCopy(start))
        return refused(QStringLiteral("it is longer than %1 characters, the most a pasted "
                                      "request may hold")
                           .arg(kMaxPastedRequestChars));
    // The curl reader gets its command word as well, but the fetch reader starts just after the
    // six characters of "fetch(".
    if (startsWithWord(start, u"curl") || startsWithWord(start, u"curl.exe"))
        return readCurl(start);
    if (start.startsWith(u"fetch("))
        return readFetch(start.mid(6));
    if (startsWithWord(start, u"await")) {
        const QStringView awaited = withoutLeadingBlanks(start.mid(5));
        if (awaited.startsWith(u"fetch("))
            return readFetch(awaited.mid(6));
    }
    // The whole text goes back, leading blanks included, not the trimmed `start`.
    PastedRequest asTyped;
    asTyped.url = text;
    return asTyped;
}

bool isCredentialHeader(const QByteArray &name) {
    return sameName(name, "Cookie") || sameName(name, "Authorization");
}

#include "paste/pasted_request.h"

#include "paste/pasted_forms.h"
#include "text/blanks.h"

namespace pasted {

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

bool startsWithWord(QStringView text, QStringView word) {
    return text.startsWith(word) && text.size() > word.size() && isAsciiSpace(text.at(word.size()));
}

} // namespace pasted

using namespace pasted;

PastedRequest readPastedRequest(const QString &text) {
    const QStringView start = withoutLeadingBlanks(text);
    if (startsWithWord(start, u"curl") || startsWithWord(start, u"curl.exe"))
        return readCurl(start);
    if (start.startsWith(u"fetch("))
        return readFetch(start.mid(6));
    if (startsWithWord(start, u"await")) {
        const QStringView awaited = withoutLeadingBlanks(start.mid(5));
        if (awaited.startsWith(u"fetch("))
            return readFetch(awaited.mid(6));
    }
    PastedRequest asTyped;
    asTyped.url = text;
    return asTyped;
}

bool isCredentialHeader(const QByteArray &name) {
    return sameName(name, "Cookie") || sameName(name, "Authorization");
}

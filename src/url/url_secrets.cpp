#include "url/url_secrets.h"

namespace {

bool isSlash(QChar c) {
    return c == u'/' || c == u'\\';
}

bool endsAuthority(QChar c) {
    return isSlash(c) || c == u'?' || c == u'#';
}

} // namespace

QString withoutUserInfo(const QString &text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (i + 1 < text.size() && isSlash(text[i]) && isSlash(text[i + 1])) {
            out.append(text[i]).append(text[i + 1]);
            i += 2;
            qsizetype end = i;
            while (end < text.size() && !endsAuthority(text[end]))
                ++end;
            // The authority holds no slash, so the scan never passes the next "//".
            const qsizetype at = QStringView(text).sliced(i, end - i).lastIndexOf(u'@');
            if (at >= 0)
                i += at + 1;
            continue;
        }
        out.append(text[i++]);
    }
    return out;
}

QString withoutSecrets(const QString &text) {
    // The first "?" ends the authority and the path (RFC 3986 §3): what follows is the query.
    return withoutUserInfo(text.left(text.indexOf(u'?')));
}

QString urlForMessage(const QString &text) {
    const qsizetype query = text.indexOf(u'?');
    if (query < 0)
        return withoutSecrets(text);
    const bool emptyQuery = query + 1 == text.size();
    return withoutSecrets(text) + (emptyQuery ? QStringLiteral("?") : QStringLiteral("?…"));
}

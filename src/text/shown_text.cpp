/*
 * Swaps characters one for one, so the length stays, and shortens a long text to equal halves
 * around an ellipsis.
 */
#include "text/shown_text.h"

#include "url/url_secrets.h"

bool changesTheLine(QChar c) {
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || u == 0x200e ||
           u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

QString readable(QString text) {
    for (QChar &c : text) {
        if (changesTheLine(c))
            c = u'?';
    }
    return text;
}

QString shown(const QString &text, qsizetype maxLength) {
    const QString open = withoutUserInfo(text);
    // At the default limit, a text of 200 becomes 80 + 1 + 80 characters.
    return readable(open.size() > maxLength
                        ? open.left(maxLength / 2) + QStringLiteral("…") + open.right(maxLength / 2)
                        : open);
}

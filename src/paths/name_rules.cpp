#include "paths/name_rules.h"

#include "paths/work_folder.h"

#include <QRegularExpression>

namespace {

// Longer "extensions" are just text after a dot and are cut like the rest of the name.
constexpr qsizetype kMaxExtensionBytes = 32;

// Characters that Windows refuses in a name (the separators among them in case a caller hands
// us a whole path), control characters, and halves of surrogate pairs that UTF-8 cannot encode.
QString replaceRefusedCharacters(QStringView part) {
    static const QStringView refused = u"<>:\"|?*/\\";
    QString out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (c.isHighSurrogate() && i + 1 < part.size() && part.at(i + 1).isLowSurrogate()) {
            out.append(c).append(part.at(++i));
            continue;
        }
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f;
        out.append(control || c.isSurrogate() || refused.contains(c) ? QChar(u'_') : c);
    }
    return out;
}

// Win32 opens a device for these names whatever extension follows, and ignores blanks before
// the extension ("nul .txt" is the null device).
bool isDeviceName(QStringView part) {
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[1-9\u00b9\u00b2\u00b3]|"
                       "LPT[1-9\u00b9\u00b2\u00b3]) *$"),
        QRegularExpression::CaseInsensitiveOption);
    const qsizetype dot = part.indexOf(u'.');
    return device.match(dot < 0 ? part : part.left(dot)).hasMatch();
}

qsizetype utf8Size(QStringView text) {
    return text.toUtf8().size();
}

// The longest beginning of `text` within `maxBytes` of UTF-8, never splitting a surrogate pair.
QStringView cutToBytes(QStringView text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const char16_t unit = text.at(i).unicode();
        const qsizetype size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

// Where a name's extension starts, or -1; a leading dot (".hidden") starts no extension.
qsizetype extensionStart(QStringView name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || utf8Size(name.mid(dot)) > kMaxExtensionBytes)
        return -1;
    return dot;
}

// Windows drops trailing dots and blanks, so "a." and "a" would be one file there.
void replaceTrailingDotsAndBlanks(QString &name) {
    for (qsizetype i = name.size() - 1; i >= 0 && (name[i] == u'.' || name[i] == u' '); --i)
        name[i] = u'_';
}

} // namespace

QString workPath(const QString &relative) {
    return QString::fromUtf16(kWorkFolder) + u'/' + relative;
}

// `stem` + `tag` + the name's extension, with the stem shortened so the whole fits.
QString withTag(QStringView name, QStringView tag, qsizetype maxBytes) {
    const qsizetype dot = extensionStart(name);
    const QStringView stem = dot < 0 ? name : name.left(dot);
    const QStringView extension = dot < 0 ? QStringView() : name.mid(dot);
    const qsizetype room = maxBytes - utf8Size(tag) - utf8Size(extension);
    QString result = cutToBytes(stem, room).toString();
    result.append(tag).append(extension);
    return result;
}

QString sanitizePart(QStringView part, qsizetype maxBytes) {
    QString name = replaceRefusedCharacters(part);
    if (isDeviceName(name))
        name.prepend(u'_');
    if (utf8Size(name) > maxBytes)
        name = withTag(name, {}, maxBytes);
    replaceTrailingDotsAndBlanks(name);
    return name;
}

QString pathKey(const QString &path) {
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

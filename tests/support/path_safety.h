#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace vorltest {

// Why a save path would not name the same plain file inside temp/ on Linux, Windows and macOS:
// leaving temp/, a name Windows maps to a device or alters, a character a file system refuses,
// a name longer than a file system stores. Empty when the path is safe.
inline QString whyUnsafe(const QString &path) {
    if (!path.startsWith(QLatin1String("temp/")))
        return QStringLiteral("not under temp/");
    // Win32 opens a device for these, whatever follows the first "." and with blanks before it.
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[1-9\u00b9\u00b2\u00b3]|"
                       "LPT[1-9\u00b9\u00b2\u00b3]) *$"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &part : path.mid(5).split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QStringLiteral("empty, . or .. part");
        if (part.toUtf8().size() > 255)
            return QStringLiteral("part over 255 bytes");
        if (part.endsWith(u'.') || part.endsWith(u' '))
            return QStringLiteral("trailing dot or blank");
        if (device.match(part.left(part.indexOf(u'.'))).hasMatch())
            return QStringLiteral("device name");
        if (!part.isValidUtf16())
            return QStringLiteral("broken surrogate pair");
        for (const QChar c : part) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"\\<>:\"|?*").contains(c))
                return QStringLiteral("refused character");
        }
    }
    return {};
}

} // namespace vorltest

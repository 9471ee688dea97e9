#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace vorltest {

// Win32 opens a device for these names, in any case, whatever follows the first "." and with
// blanks before it ("nul .txt"). Written out name by name from Microsoft's list, not as a pattern
// like the program's own, so that a slip in one is not repeated in the other.
inline bool isWindowsDeviceName(const QString &part) {
    static const QSet<QString> devices = [] {
        QSet<QString> names{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
        // The superscript digits count as digits there too.
        for (const QString digit :
             {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\u00b9", "\u00b2", "\u00b3"}) {
            names << "COM" + digit << "LPT" + digit;
        }
        return names;
    }();
    QString stem = part.left(part.indexOf(u'.'));
    while (stem.endsWith(u' '))
        stem.chop(1);
    return devices.contains(stem.toUpper());
}

// Why a save path would not name the same plain file inside temp/ on Linux, Windows and macOS:
// leaving temp/, a name Windows maps to a device or alters, a character a file system refuses,
// a name longer than a file system stores. Empty when the path is safe.
inline QString whyUnsafe(const QString &path) {
    if (!path.startsWith(QLatin1String("temp/")))
        return QStringLiteral("not under temp/");
    for (const QString &part : path.mid(5).split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QStringLiteral("empty, . or .. part");
        if (part.toUtf8().size() > 255)
            return QStringLiteral("part over 255 bytes");
        if (part.endsWith(u'.') || part.endsWith(u' '))
            return QStringLiteral("trailing dot or blank");
        if (isWindowsDeviceName(part))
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

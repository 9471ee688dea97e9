#pragma once

#include <QString>

// What the program shows outside its window, in one place.
namespace DesktopTexts {
inline QString downloadFinished() {
    return QStringLiteral("Download finished");
}
inline QString downloadFailed() {
    return QStringLiteral("Download failed");
}
inline QString openFolder() {
    return QStringLiteral("Open folder");
}
// "show.mp3 (1.21 MB)"
inline QString finishedBody(const QString &fileName, const QString &sizeText) {
    return QStringLiteral("%1 (%2)").arg(fileName, sizeText);
}
} // namespace DesktopTexts

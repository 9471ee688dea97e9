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
inline QString recordingFinished() {
    return QStringLiteral("Recording finished");
}
inline QString openFolder() {
    return QStringLiteral("Open folder");
}
// "show.mp3 (1.21 MB)"
inline QString finishedBody(const QString &fileName, const QString &sizeText) {
    return QStringLiteral("%1 (%2)").arg(fileName, sizeText);
}
// "show.mp4, 1:02:03"
inline QString recordingBody(const QString &fileName, const QString &durationText) {
    return QStringLiteral("%1, %2").arg(fileName, durationText);
}
} // namespace DesktopTexts

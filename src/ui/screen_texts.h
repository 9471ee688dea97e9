/*
 * Hands out fixed wording through inline functions whose QStrings come from literals stored in the
 * program, so a call copies no characters and no string object waits for start-up initialisation.
 */
#pragma once

#include <QString>

// Every text the download page shows of its own, in one place.
namespace ScreenTexts {
inline QString urlLabel() {
    return QStringLiteral("Url:");
}
inline QString urlHint() {
    return QStringLiteral("https://example.com/download/xxx.vorl");
}
inline QString downloadButton() {
    return QStringLiteral("Download");
}
inline QString stopButton() {
    return QStringLiteral("Stop");
}
inline QString openFolderButton() {
    return QStringLiteral("Open folder");
}
inline QString playButton() {
    return QStringLiteral("Play");
}
// Ends in a blank, unlike urlLabel() and qualityLabel(), so a comparison has to include it.
inline QString formatLabel() {
    return QStringLiteral("Format: ");
}
inline QString mp3() {
    return QStringLiteral("mp3");
}
inline QString mp4() {
    return QStringLiteral("mp4");
}
// In a QLabel with a buddy, "&" makes Q the shortcut key; qualityName() holds the bare word.
inline QString qualityLabel() {
    return QStringLiteral("&Quality:");
}
// For a choice of 720, heights 480 and 1080 give 480, while 1080 and 2160 give 1080.
inline QString qualityTip() {
    return QStringLiteral("The picture a master playlist's variant is chosen by: the highest at "
                          "most this high, or the smallest above when none is that low");
}

// Names read out by screen readers.
inline QString urlInputName() {
    return QStringLiteral("Playlist URL");
}
inline QString progressName() {
    return QStringLiteral("Progress");
}
inline QString progressTextName() {
    return QStringLiteral("Progress details");
}
inline QString qualityName() {
    return QStringLiteral("Quality");
}
inline QString logName() {
    return QStringLiteral("Log");
}
} // namespace ScreenTexts

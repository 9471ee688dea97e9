#pragma once

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace vorltest {

// The ffmpeg program that tests make their media with; empty where it is not installed.
inline QString ffmpegProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Runs ffmpeg quietly, overwriting its outputs; false, with what it said, when it failed.
inline bool runFfmpeg(const QStringList &arguments) {
    QProcess ffmpeg;
    ffmpeg.start(ffmpegProgram(),
                 QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning() << ffmpeg.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace vorltest

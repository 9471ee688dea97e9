#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace vorltest {

// A whole file, or "<missing>" so that a comparison shows what went wrong.
inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes a whole file, making its folders; false when it could not.
inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A complete (VOD) playlist over the given lines, each ending in "\n".
inline QByteArray vodPlaylist(const QByteArray &lines) {
    return "#EXTM3U\n" + lines + "#EXT-X-ENDLIST\n";
}

// After a picture written alone because its sound could not be joined: temp/ holds the output
// "master.mp4", its resume record and the sound's segment files, every one of them named by the
// record, for a run that can join them.
inline bool onlyTheSoundStaysWithItsRecord() {
    QStringList left = QDir(QStringLiteral("temp")).entryList(QDir::Files);
    if (left.removeAll(QStringLiteral("master.mp4")) != 1 ||
        left.removeAll(QStringLiteral("master.mp4.resume")) != 1 || left.isEmpty())
        return false;
    const QByteArray record = readFile(QStringLiteral("temp/master.mp4.resume"));
    for (const QString &name : left) {
        if (!record.contains(" temp/" + name.toUtf8() + '\n'))
            return false;
    }
    return true;
}

} // namespace vorltest

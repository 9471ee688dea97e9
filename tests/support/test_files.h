#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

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

} // namespace vorltest

#pragma once

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace vorltest {

// Every entry under a folder, with the whole content of each file and the target of each link:
// two equal snapshots mean nothing there was written, truncated, renamed or deleted.
inline QStringList snapshot(const QString &folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = path.mid(folder.size() + 1);
        if (info.isSymLink()) {
            entries << name + QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isDir()) {
            entries << name + u'/';
        } else {
            QFile file(path);
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : "<unread>";
            entries << name + QStringLiteral(" = ") + QString::fromLatin1(bytes.toHex());
        }
    }
    entries.sort();
    return entries;
}

// A snapshot as it stands once one more file is there.
inline QStringList snapshotWith(QStringList entries, const QString &name, const QByteArray &bytes) {
    entries << name + QStringLiteral(" = ") + QString::fromLatin1(bytes.toHex());
    entries.sort();
    return entries;
}

} // namespace vorltest

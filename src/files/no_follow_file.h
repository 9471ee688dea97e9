#pragma once

#include <QFile>
#include <QString>

// Files of a run inside its working folder, made, opened and removed without ever following a
// symbolic link (on Windows, a reparse point) found inside that folder: whoever can put a link
// into temp/ must not make a run write, truncate or delete anything outside it.
//
// A path's working folder is its beginning up to and including its first part named kWorkFolder
// ("temp", work_folder.h; its own folder when no part is so named). That folder may be a link the
// user made, and is followed; every folder below it is walked without following links, and a link
// there counts as an entry that is not a folder. The parts below it must not be empty, "." or "..".
//
// Each call returns an error text ("Cannot create the folder ...", "Cannot open ... for writing:
// ...", "Cannot read ...: ..."), empty on success.

// Opens `file` on a new, empty file at `path`. Missing folders, the working folder included, are
// made first. Whatever stood at `path` before (a file, a link) is removed as an entry, never what
// it points to, and the new file is created exclusively: a hard link to an outside file is not
// truncated either.
QString openNewFile(QFile &file, const QString &path,
                    QIODevice::OpenMode mode = QIODevice::WriteOnly);

// Opens `file` on the plain file at `path`; a link, a folder or a device there is refused.
QString openFileToRead(QFile &file, const QString &path,
                       QIODevice::OpenMode mode = QIODevice::ReadOnly);

// Opens `file` on the plain file at `path` to write into it as it stands: nothing is made,
// truncated or removed; a link, a folder or a device there is refused.
QString openFileToWrite(QFile &file, const QString &path,
                        QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Unbuffered);

// Whether a link stands at `path`, or at one of the folders below the working folder on its way.
bool linkOnTheWay(const QString &path);

// Removes the entry at `path` (a link itself, not what it points to).
QString removeFile(const QString &path);

// Whether a folder, not a link to one, stands at `path`.
bool isFolder(const QString &path);

// Removes the folder at `path` when it is empty; a link there is left alone.
QString removeEmptyFolder(const QString &path);

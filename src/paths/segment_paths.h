#pragma once

#include "paths/work_folder.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Where segments come from and where they go. Pure functions: no I/O.

// The entry as its save path and its log lines name it: withoutSecrets (url_secrets.h), the entry
// up to its first "?" without the user-info of a URL, so neither shows a password or a token.
QString localName(const QString &entry);

// Hands out save paths one entry at a time, in playlist order. A save path is always "temp/"
// followed by a relative path that stays inside temp/ on Linux and Windows alike: the local name
// is split at "/" and "\", empty, "." and ".." parts are dropped, characters that a file system
// refuses become "_", Windows device names and trailing dots and blanks are neutralised, and each
// part is kept within 255 bytes of UTF-8. No two entries share a file and no file stands where
// another entry needs a folder (or the other way round); a later entry gets the changed name
// ("s1~2.ts"). Paths compare as a case-insensitive, normalising file system (NTFS, APFS) would.
// Paths in `reserved` are never handed out, nor those `reservedForm` says are reserved, nor a file
// path where `folderStands` says a folder stands already (one an earlier run left): the allocator
// asks, it does no I/O of its own.
class SavePathAllocator {
public:
    using FolderTest = std::function<bool(const QString &path)>;
    using NameTest = std::function<bool(const QString &path)>;
    explicit SavePathAllocator(const QSet<QString> &reserved = {}, FolderTest folderStands = {},
                               NameTest reservedForm = {});
    QString next(const QString &entry);

private:
    void take(const QString &path);
    QString freeName(const QString &folder, const QString &name, bool asFile);
    bool isTaken(const QString &path, bool asFile) const;

    FolderTest m_folderStands;
    NameTest m_reservedForm;
    QSet<QString> m_files;
    QSet<QString> m_folders;
    QHash<QString, int> m_nextTag; // by name: the tag to try first when it is taken again
};

// RFC 3986 §5.2 reference resolution of an entry against the URL the playlist was finally
// retrieved from (§5.1.3). The entry's query is kept. The scheme is not checked here.
QUrl segmentUrl(const QUrl &playlistUrl, const QString &entry);

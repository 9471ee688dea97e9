/*
 * Turns playlist entries into save paths that do not collide, and into the URLs they are fetched
 * from. next() splits an entry into cleaned parts, finds a free name for each folder and then for
 * the file, and records the result with take(), so each path handed out limits the ones after it.
 * Both sets hold pathKey forms, and lookups must use the same form. The order of calls matters:
 * the same entries in another order can get other tags.
 */
#include "paths/segment_paths.h"

#include "paths/name_rules.h"
#include "url/url_secrets.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QStringList safeParts(const QString &entry) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList parts;
    for (const QString &part : localName(entry).split(separators, Qt::SkipEmptyParts)) {
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            parts.append(sanitizePart(part, kMaxNameBytes));
    }
    // Separators, "." and ".." alone leave no part, and next() calls last(), which needs one.
    if (parts.isEmpty())
        parts.append(QStringLiteral("_"));
    return parts;
}

} // namespace

QString localName(const QString &entry) {
    return withoutSecrets(entry);
}

SavePathAllocator::SavePathAllocator(const QSet<QString> &reserved, FolderTest folderStands,
                                     NameTest reservedForm)
    : m_folderStands(std::move(folderStands)), m_reservedForm(std::move(reservedForm)) {
    // Going through take() also marks the folders above a reserved path, so no file is given the
    // name of one.
    for (const QString &path : reserved)
        take(path);
}

QString SavePathAllocator::next(const QString &entry) {
    const QStringList parts = safeParts(entry);
    QString path = QString::fromUtf16(kWorkFolder);
    // A folder may be shared with earlier entries but not bear a file's name: once "temp/a" is a
    // file, "a/b.ts" goes to "temp/a~2/b.ts".
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        path += u'/' + freeName(path, parts.at(i), false);
    path += u'/' + freeName(path, parts.last(), true);
    take(path);
    return path;
}

void SavePathAllocator::take(const QString &path) {
    m_files.insert(pathKey(path));
    // For "temp/a/b.ts" this records "temp/a" and then "temp". Stopping at 0 matters, since
    // lastIndexOf would read a start of -1 as the last character and begin again.
    for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0;
         slash = path.lastIndexOf(u'/', slash - 1))
        m_folders.insert(pathKey(path.left(slash)));
}

QString SavePathAllocator::freeName(const QString &folder, const QString &name, bool asFile) {
    QString candidate = name;
    if (!isTaken(folder + u'/' + candidate, asFile))
        return candidate;
    // Counting on from the last tag given for this name keeps a playlist of one name under
    // thousands of queries from trying every earlier tag again for each entry.
    int &n = m_nextTag[pathKey(folder + u'/' + name)];
    // A new hash entry is 0, so the first tag is "~2". The count is kept by reference and ends one
    // past the tag given.
    n = qMax(n, 2);
    do
        candidate = withTag(name, QString(u'~' + QString::number(n++)), kMaxNameBytes);
    while (isTaken(folder + u'/' + candidate, asFile));
    return candidate;
}

bool SavePathAllocator::isTaken(const QString &path, bool asFile) const {
    const QString key = pathKey(path);
    if (m_files.contains(key) || (m_reservedForm && m_reservedForm(path)))
        return true;
    // A folder where the file would go cannot be replaced by it, whoever made the folder.
    return asFile && (m_folders.contains(key) || (m_folderStands && m_folderStands(path)));
}

// An entry "s1.ts?k=1" in a playlist at "/a/list.m3u8" gives "/a/s1.ts?k=1"; an entry that is a
// full URL stands by itself.
QUrl segmentUrl(const QUrl &playlistUrl, const QString &entry) {
    return playlistUrl.resolved(QUrl(entry, QUrl::TolerantMode));
}

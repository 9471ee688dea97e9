/*
 * Turns playlist entries into names, paths and URLs; QUrl::resolved() keeps an absolute entry and
 * resolves a relative one against playlistUrl.
 */
#include "job/segment_paths.h"

QString localName(const QString &entry) { return entry; }
QString savePathFor(const QString &entry) { return entry; }
QStringList savePathsFor(const QStringList &entries, const QSet<QString> &) { return entries; }
QUrl segmentUrl(const QUrl &playlistUrl, const QString &entry) { return playlistUrl.resolved(entry); }
QString outputPath(const QString &, bool) { return {}; }

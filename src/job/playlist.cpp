/*
 * Each function ignores its argument and returns an empty result.
 */
#include "job/playlist.h"

QString playlistName(const QString &) { return {}; }
QString baseUrlText(const QString &) { return {}; }
QStringList segmentLines(const QString &) { return {}; }

#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <utility>

// Temporary files beside an output that an earlier run left behind (a crash, a kill, a join
// that failed) hold what that run downloaded or recorded, and often play as they are. A run never
// deletes or writes over one it did not write: before it writes beside the output, each is kept
// as a finished file under a name that is free ("show~1.mp4", "show~1.picture.mp4"), told in a
// line. `leftInPlace` is the one temporary file not to touch: the one the output's resume record
// names, which a complete download of that stream goes on from. Links are left to the code that
// opens the names, which removes them as entries.
void keepLeftovers(const QString &output, const QString &leftInPlace,
                   const std::function<void(const QString &)> &log);

// The first kept name "temp/show<kind>.mp4", "temp/show~2<kind>.mp4", ... at which nothing stands.
QString freeKeptPath(const QString &output, const QString &kind);

// Files of this run that cannot become its output but hold what it recorded: each is kept as a
// finished file of its own beside the output, under the first free name with its `kind`
// ("show.sound.mp4"), all told in one line. Pairs of path and kind (".picture", ".sound").
void keepApart(const QString &output, const QList<std::pair<QString, QString>> &files,
               const std::function<void(const QString &)> &log);

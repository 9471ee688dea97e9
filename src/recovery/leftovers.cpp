/*
 * Renames temporary files to finished names beside the output, so that what they hold is not
 * written over. keepLeftovers handles an earlier run's files in groups that share a number, while
 * keepApart handles this run's files one by one through freeKeptPath. Both skip links and whatever
 * is not a plain file, and report only the renames that succeeded. Names are looked up on disk
 * just before each group or file is renamed, so earlier renames count.
 */
#include "recovery/leftovers.h"

#include "files/file_replace.h"
#include "files/no_follow_file.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "paths/output_names.h"
#include "paths/segment_paths.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

struct Leftover {
    QString path;
    QString kind; // what its kept name adds: "", ".picture", ".sound"
};

// QFileInfo follows links and says that one with a missing target does not exist, so links are
// asked about separately.
bool standsAt(const QString &path) {
    return QFileInfo::exists(path) || linkOnTheWay(path);
}

// The files of one earlier run keep one number between them, so a picture and its sound stay
// a pair by name.
void keepGroup(const QString &output, const QList<Leftover> &group, bool recording,
               const std::function<void(const QString &)> &log) {
    QList<Leftover> found;
    for (const Leftover &file : group) {
        const QFileInfo info(file.path);
        // An empty file holds nothing worth keeping and stays where it is.
        if (!linkOnTheWay(file.path) && info.isFile() && info.size() > 0)
            found.append(file);
    }
    if (found.isEmpty())
        return;
    const auto name = [&output](int n, const Leftover &file) {
        return keptPath(output, n, file.kind);
    };
    // The number must be free for every file found: if "show~1.sound.mp4" stands, a picture and
    // sound left together both get "~2".
    int n = 1;
    while (std::any_of(found.cbegin(), found.cend(),
                       [&](const Leftover &file) { return standsAt(name(n, file)); }))
        ++n;
    for (const Leftover &file : found) {
        const QString kept = name(n, file);
        // The size is read before the rename, after which nothing is left at the old path.
        const qint64 size = QFileInfo(file.path).size();
        if (replaceFile(file.path, kept).isEmpty())
            log(recording ? LogLines::cutRecordingKept(kept, getSize(size))
                          : LogLines::unfinishedFileKept(kept, getSize(size)));
    }
}

} // namespace

// The plain name comes first and the count then starts at 2: "show.sound.mp4", "show~2.sound.mp4".
// With an empty `kind` the first name tried is the output itself.
QString freeKeptPath(const QString &output, const QString &kind) {
    QString name = keptPath(output, 0, kind);
    for (int n = 2; standsAt(name); ++n)
        name = keptPath(output, n, kind);
    return name;
}

void keepLeftovers(const QString &output, const QString &leftInPlace,
                   const std::function<void(const QString &)> &log) {
    // Recordings go first and the download's file is a group of its own: with both left, the
    // joined recording becomes "show~1.mp4" and the download "show~2.mp4".
    keepGroup(output,
              {{recordingPartPath(output), QString()},
               {trackPartPath(output, false), QStringLiteral(".picture")},
               {trackPartPath(output, true), QStringLiteral(".sound")}},
              true, log);
    if (partPath(output) != leftInPlace)
        keepGroup(output, {{partPath(output), QString()}}, false, log);
}

void keepApart(const QString &output, const QList<std::pair<QString, QString>> &files,
               const std::function<void(const QString &)> &log) {
    QStringList kept;
    for (const auto &[path, kind] : files) {
        const QFileInfo info(path);
        if (linkOnTheWay(path) || !info.isFile())
            continue;
        // Looked up anew for each file, so two of the same kind get different names.
        const QString name = freeKeptPath(output, kind);
        if (replaceFile(path, name).isEmpty())
            kept << LogLines::fileAndSize(name, getSize(info.size()));
    }
    if (!kept.isEmpty())
        log(LogLines::tracksKeptApart(kept));
}

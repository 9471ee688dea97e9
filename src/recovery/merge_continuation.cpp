/*
 * Renames the recorded file if its name differs, opens it, then cuts it; each step runs only while
 * `error` is empty, so the first failure is returned.
 */
#include "recovery/merge_continuation.h"

#include "files/file_replace.h"
#include "files/no_follow_file.h"

QString continueMerge(QFile &part, const QString &partPath, const RecordedMerge &merge) {
    QString error = merge.partPath == partPath ? QString() : replaceFile(merge.partPath, partPath);
    if (error.isEmpty())
        error = openFileToWrite(part, partPath);
    if (error.isEmpty() && !(part.resize(merge.length) && part.seek(merge.length)))
        error = part.errorString();
    return error;
}

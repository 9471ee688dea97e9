/*
 * Turns a merged temporary file into the output: it is closed, checked, then put in place, and a
 * failed close or replacement ends in mergeFailure before any output line is logged.
 */
#include "run/output_file.h"

#include "files/file_replace.h"
#include "files/no_follow_file.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "run/run_context.h"

#include <QDir>
#include <QFile>

QString absoluteForm(const QString &relativePath) {
    QString folder = QDir::toNativeSeparators(QDir::currentPath());
    // At a root the path already ends in a separator: "/" gives "/a.mp4", not "//a.mp4".
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder + relativePath;
}

void removeEmptyFolders(const QStringList &madeFolders) {
    for (auto folder = madeFolders.crbegin(); folder != madeFolders.crend(); ++folder)
        removeEmptyFolder(*folder);
}

RunStep<RunOutcome> writeOutput(const RunContext &context, QFile &part, const QString &partPath,
                                const QString &output, const QStringList &madeFolders) {
    // After a join the pieces still fill these folders, so the caller clears them again later.
    removeEmptyFolders(madeFolders);
    const qint64 size = part.size();
    part.close();
    // close() returns nothing, so a failed last flush shows only here, before the earlier output
    // is replaced.
    if (part.error() != QFileDevice::NoError)
        return mergeFailure(part.errorString(), partPath);

    context.log(LogLines::writingFile());
    if (const QString error = replaceFile(partPath, output); !error.isEmpty())
        return mergeFailure(error, partPath);
    const QString written = absoluteForm(output);
    const QString line = LogLines::outFile(written, getSize(size));
    context.log(line);
    return RunOutcome{RunOutcome::Failure::None, line, written, size};
}

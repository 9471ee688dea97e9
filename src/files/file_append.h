#pragma once

#include <QFile>
#include <QString>

// Appends the whole file at sourcePath to target (named targetPath in errors), with the fastest
// copy the platform offers (copy_file_range on Linux: no trip through user space). A link at
// sourcePath is not read through. Returns the error, or an empty text.
QString appendFile(QFile &target, const QString &targetPath, const QString &sourcePath);

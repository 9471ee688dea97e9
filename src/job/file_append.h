#pragma once

#include <QFile>
#include <QString>

// Appends the whole file at sourcePath to target, with the fastest copy the platform offers
// (copy_file_range on Linux: no trip through user space). Returns the error, or an empty text.
QString appendFile(QFile &target, const QString &sourcePath);

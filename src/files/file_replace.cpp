/*
 * Renames through std::filesystem, passing the paths as UTF-16 and turning a failure's error code
 * into the returned text instead of an exception.
 */
#include "files/file_replace.h"

#include <filesystem>

QString replaceFile(const QString &from, const QString &to) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    if (error)
        return QStringLiteral("Cannot move %1 to %2: %3")
            .arg(from, to, QString::fromLocal8Bit(error.message()));
    return {};
}

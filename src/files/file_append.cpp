/*
 * Adds a file's bytes to an open target, reading the source through openFileToRead. On Linux the
 * kernel copy goes first; copyByChunks takes over when the target cannot be flushed or the kernel
 * refuses before a byte has moved.
 */
#include "files/file_append.h"

#include "files/no_follow_file.h"
#include "files/write_all.h"

#include <QByteArray>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kCopyChunk = 1 << 20;

QString copyByChunks(QFile &target, const QString &targetPath, QFile &source,
                     const QString &sourcePath) {
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(buffer.data(), buffer.size());
        if (got < 0)
            return QStringLiteral("Cannot read %1: %2").arg(sourcePath, source.errorString());
        if (got == 0)
            return {};
        if (!writeAll(target, buffer.constData(), got))
            return QStringLiteral("Cannot write %1: %2").arg(targetPath, target.errorString());
    }
}

#ifdef Q_OS_LINUX
// Returns false when the kernel cannot do it for these files, so the caller copies by chunks.
bool copyInKernel(QFile &target, const QString &targetPath, QFile &source, QString &error) {
    const int in = source.handle();
    const int out = target.handle();
    bool copiedAny = false;
    for (;;) {
        // Null offsets make the call use and advance both descriptors' own positions, so each
        // round goes on where the last ended, up to 16 MiB further.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk * 16, 0);
        if (n == 0)
            return true;
        if (n > 0) {
            copiedAny = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        // Falling back is right only while nothing is copied; later the same errno is an error.
        // EBADF also comes of a target opened with O_APPEND.
        if (!copiedAny && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                           errno == EOPNOTSUPP || errno == EBADF)) {
            return false;
        }
        error = QStringLiteral("Cannot write %1: %2")
                    .arg(targetPath, QString::fromLocal8Bit(strerror(errno)));
        return true;
    }
}
#endif

} // namespace

QString appendFile(QFile &target, const QString &targetPath, const QString &sourcePath) {
    QFile source;
    const QString opened =
        openFileToRead(source, sourcePath, QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!opened.isEmpty())
        return opened;
#ifdef Q_OS_LINUX
    // The kernel writes straight to the descriptor, so bytes still in QFile's buffer would
    // otherwise land after the copied ones.
    if (target.flush()) {
        QString error;
        if (copyInKernel(target, targetPath, source, error))
            return error;
    }
#endif
    return copyByChunks(target, targetPath, source, sourcePath);
}

/*
 * Appends one file to an open one and reports failure as text. On Linux the target is flushed and
 * the kernel is asked to copy first; if it declines before any byte has moved, or the flush fails,
 * a loop over a 1 MiB buffer does the work.
 */
#include "job/file_append.h"

#include "net/write_all.h"

#include <QByteArray>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kCopyChunk = 1 << 20;

QString copyByChunks(QFile &target, QFile &source) {
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(buffer.data(), buffer.size());
        if (got < 0)
            return QStringLiteral("Cannot read %1: %2")
                .arg(source.fileName(), source.errorString());
        if (got == 0)
            return {};
        // Only the `got` bytes just read are valid; the last chunk is usually shorter than the
        // buffer.
        if (!writeAll(target, buffer.constData(), got))
            return QStringLiteral("Cannot write %1: %2")
                .arg(target.fileName(), target.errorString());
    }
}

#ifdef Q_OS_LINUX
// Returns false when the kernel cannot do it for these files, so the caller copies by chunks.
bool copyInKernel(QFile &target, QFile &source, QString &error) {
    const int in = source.handle();
    const int out = target.handle();
    bool copiedAny = false;
    for (;;) {
        // Null offsets make the kernel use and advance both files' own positions, so each round
        // goes on where the last one ended.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk * 16, 0);
        if (n == 0)
            return true;
        if (n > 0) {
            copiedAny = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        // Falling back is allowed only while nothing has been copied. EBADF is among these because
        // the kernel gives it for a target opened for appending.
        if (!copiedAny && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                           errno == EOPNOTSUPP || errno == EBADF)) {
            return false;
        }
        error = QStringLiteral("Cannot write %1: %2")
                    .arg(target.fileName(), QString::fromLocal8Bit(strerror(errno)));
        // True means the matter is settled, not that it went well: the caller must look at
        // `error`.
        return true;
    }
}
#endif

} // namespace

QString appendFile(QFile &target, const QString &sourcePath) {
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QStringLiteral("Cannot read %1: %2").arg(sourcePath, source.errorString());
#ifdef Q_OS_LINUX
    // Bytes still in the QFile's buffer must reach the descriptor first, or the kernel's copy
    // would land ahead of them.
    if (target.flush()) {
        QString error;
        if (copyInKernel(target, source, error))
            return error;
    }
#endif
    return copyByChunks(target, source);
}

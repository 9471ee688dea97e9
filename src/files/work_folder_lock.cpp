#include "files/work_folder_lock.h"

#include "log_lines/log_lines.h"
#include "paths/segment_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString lockName() {
    return QString::fromUtf16(kWorkFolder) + QStringLiteral(".lock");
}

} // namespace

#ifdef Q_OS_UNIX

namespace {

// What stands at the lock's name when it is not a plain file.
QString whatStands(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("something other than a file");
}

QString notAFile(const QString &name, mode_t mode) {
    return LogLines::workFolderNotLockable(
        QStringLiteral("%1 is %2, not a plain file; remove it").arg(name, whatStands(mode)));
}

QString systemReason(const QString &name, const char *doing, int error) {
    return LogLines::workFolderNotLockable(
        QStringLiteral("%1 cannot be %2: %3")
            .arg(name, QLatin1StringView(doing), QString::fromLocal8Bit(std::strerror(error))));
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Who holds the lock, for whoever looks into the file; the lock itself is the flock.
QByteArray ownerText() {
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
           QCoreApplication::applicationName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

bool writeOwner(int fd) {
    const QByteArray owner = ownerText();
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, owner.constData(), owner.size(), 0) == owner.size();
}

} // namespace

WorkFolderLock::WorkFolderLock() : m_path(lockName()) {}

WorkFolderLock::~WorkFolderLock() {
    if (m_fd < 0)
        return;
    // Removed while still held: a run that opened the file meanwhile sees it gone and starts over.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

QString WorkFolderLock::take() {
    const QByteArray path = QFile::encodeName(m_path);
    // A holder removes the file as it lets go; a run that opened it just before then retries on
    // the new one. Three rounds are more than that race ever takes.
    for (int round = 0; round < 3; ++round) {
        struct stat standing {};
        // Looked at before it is opened: opening a device can do things of its own.
        if (::lstat(path.constData(), &standing) == 0 && !S_ISREG(standing.st_mode))
            return notAFile(m_path, standing.st_mode);
        const int fd =
            ::open(path.constData(),
                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            if (::lstat(path.constData(), &standing) == 0 && !S_ISREG(standing.st_mode))
                return notAFile(m_path, standing.st_mode);
            return systemReason(m_path, "made", error);
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return notAFile(m_path, opened.st_mode);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return LogLines::workFolderInUse(m_path);
            return systemReason(m_path, "locked", error);
        }
        struct stat now {};
        if (::lstat(path.constData(), &now) != 0 || !sameFile(now, opened)) {
            ::close(fd);
            continue;
        }
        if (!writeOwner(fd)) {
            const int error = errno;
            ::unlink(path.constData());
            ::close(fd);
            return systemReason(m_path, "written", error);
        }
        m_fd = fd;
        return {};
    }
    return LogLines::workFolderInUse(m_path);
}

#else

// Not built on our CI. QLockFile keeps the same promises there apart from an empty or broken
// file, which it keeps refusing.
WorkFolderLock::WorkFolderLock() : m_path(lockName()), m_lock(lockName()) {
    // A run can take hours: the lock counts as stale only when its process is gone, never by age.
    m_lock.setStaleLockTime(0);
}

WorkFolderLock::~WorkFolderLock() = default;

QString WorkFolderLock::take() {
    if (m_lock.tryLock(0))
        return {};
    switch (m_lock.error()) {
    case QLockFile::LockFailedError:
        return LogLines::workFolderInUse(m_path);
    case QLockFile::PermissionError:
        return LogLines::workFolderNotLockable(
            QStringLiteral("%1 cannot be made: permission denied").arg(m_path));
    default:
        return LogLines::workFolderNotLockable(QStringLiteral("%1 cannot be made").arg(m_path));
    }
}

#endif

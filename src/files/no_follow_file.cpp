/*
 * Reaches files by going down from a root folder one part at a time, looking out for links below
 * it. splitPath cuts the path first, and a path whose `ok` is false goes no further. On Unix
 * walkToFolder then holds an open descriptor on the folder of the last part, and the public calls
 * act on that name relative to it; the open calls hand their descriptor to the QFile through
 * adopt. Elsewhere the folders are checked by path and Qt then uses the whole path.
 */
#include "files/no_follow_file.h"

#include "paths/work_folder.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace {

// The followed working folder, and the parts of the path below it.
struct SplitPath {
    QString root;
    QStringList below;
    bool ok = false;
};

// The first part equal to kWorkFolder ends the root; without one the root is all but the last
// part. With "temp" as that name, "out/temp/a/b.ts" gives the root "out/temp" and the parts a,
// b.ts; "out/b.ts" gives "out" and b.ts.
SplitPath splitPath(const QString &path) {
    const QStringList parts = path.split(u'/');
    qsizetype root = parts.indexOf(QString::fromUtf16(kWorkFolder));
    if (root < 0)
        root = parts.size() - 2;
    SplitPath split;
    split.root = parts.mid(0, qMax<qsizetype>(root + 1, 0)).join(u'/');
    // Empty both for a lone "b.ts", whose folder is the current one, and for "/b.ts", whose only
    // root part is the empty text before the slash.
    if (split.root.isEmpty())
        split.root = path.startsWith(u'/') ? QStringLiteral("/") : QStringLiteral(".");
    split.below = parts.mid(root + 1);
    // ".." would climb out of the folder whatever the walk does.
    split.ok = !split.below.isEmpty() &&
               std::none_of(split.below.begin(), split.below.end(), [](const QString &part) {
                   // An empty part comes of a doubled or trailing slash: "temp/" leaves one and is
                   // refused, as is an empty path.
                   return part.isEmpty() || part == u"." || part == u"..";
               });
    return split;
}

QString folderOf(const SplitPath &split, qsizetype depth) {
    return (QStringList{split.root} + split.below.mid(0, depth)).join(u'/');
}

QString badPath(const QString &path) {
    return QStringLiteral("Cannot use %1: it names no file below its folder").arg(path);
}

} // namespace

#ifdef Q_OS_UNIX

namespace {

// Owns one file descriptor and closes it at the end of its life; -1 stands for none. It can be
// moved but not copied, so that a number has one owner to close it.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        // The old descriptor goes to `other` and is closed when that dies, at once for a
        // temporary, as when walkToFolder steps down.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// ELOOP is what O_NOFOLLOW gives for a link in the last part, and what walkToFolder sets itself on
// meeting one.
QString reason(int error) {
    switch (error) {
    case ELOOP:
        return QStringLiteral("a symbolic link stands there, and links inside temp/ are not "
                              "followed");
    case ENOTDIR:
        return QStringLiteral("something other than a folder stands there");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Opens the working folder, following a link the user made there; makes it when it is missing
// and `create` is set. `why` is the errno of a failure.
Descriptor openRoot(const QString &rootPath, bool create, int &why) {
    const QByteArray root = QFile::encodeName(rootPath);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    Descriptor folder(::open(root.constData(), flags));
    why = errno;
    if (folder.get() >= 0 || why != ENOENT || !create)
        return folder;
    int made = ::mkdir(root.constData(), 0777) == 0 ? 0 : errno;
    if (made == ENOENT && QDir().mkpath(rootPath)) // its parents were missing too
        made = 0;
    folder = Descriptor(::open(root.constData(), flags));
    // A failed mkdir is the better reason, as the second open may only say ENOENT. After EEXIST
    // something does stand there, and the open tells more.
    why = made != 0 && made != EEXIST ? made : errno;
    return folder;
}

// Either `folder` is open, or it holds -1 and the other two tell where and why the walk stopped.
// `why` can be stale after a success.
struct Walk {
    Descriptor folder; // the one that holds the path's last part
    QString failedFolder;
    int why = 0;
};

// Opens each folder relative to the descriptor of the one above it, so that a folder swapped for a
// link once it is open cannot lead the walk elsewhere. Without `create` a missing folder ends the
// walk.
Walk walkToFolder(const SplitPath &split, bool create) {
    Walk walk;
    walk.folder = openRoot(split.root, create, walk.why);
    if (walk.folder.get() < 0) {
        walk.failedFolder = split.root;
        return walk;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Stops before the last part, which is left to the caller: a, b, c.ts opens a and b, and a
    // lone c.ts leaves the root as the folder.
    for (qsizetype i = 0; i + 1 < split.below.size(); ++i) {
        const QByteArray name = QFile::encodeName(split.below[i]);
        int next = ::openat(walk.folder.get(), name.constData(), flags);
        // A folder made by someone else in between is as good as ours.
        if (next < 0 && errno == ENOENT && create &&
            (::mkdirat(walk.folder.get(), name.constData(), 0777) == 0 || errno == EEXIST))
            next = ::openat(walk.folder.get(), name.constData(), flags);
        if (next < 0) {
            // Kept before fstatat, which can overwrite errno.
            walk.why = errno;
            // Linux says ENOTDIR for a link when O_DIRECTORY is set too; say what stands there.
            struct stat status {};
            if (::fstatat(walk.folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                walk.why = ELOOP;
            walk.failedFolder = folderOf(split, i + 1);
            walk.folder = Descriptor();
            return walk;
        }
        walk.folder = Descriptor(next);
    }
    return walk;
}

QString folderFailure(const Walk &walk) {
    // One arg() call fills both places in a single pass, so a "%2" in the folder's name is not
    // taken for a place.
    return QStringLiteral("the folder %1: %2").arg(walk.failedFolder, reason(walk.why));
}

// `failure` is the beginning of the error text; a path can hold "%1" itself, so no arg() here.
QString adopt(QFile &file, Descriptor &fd, QIODevice::OpenMode mode, const QString &failure) {
    // With AutoCloseHandle the QFile closes the descriptor once it is open; release() comes after
    // success alone, so that a failed open leaves it to `fd` to close.
    if (!file.open(fd.get(), mode, QFileDevice::AutoCloseHandle))
        return failure + file.errorString();
    fd.release();
    return {};
}

} // namespace

QString openNewFile(QFile &file, const QString &path, QIODevice::OpenMode mode) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    const Walk walk = walkToFolder(split, true);
    if (walk.folder.get() < 0)
        return QStringLiteral("Cannot create ") + folderFailure(walk);
    const int folder = walk.folder.get();
    const QByteArray name = QFile::encodeName(split.below.last());
    // With no flags unlinkat() takes away a file or a link but not a folder. A name that was
    // already free counts as removed.
    const bool removed = ::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT;
    // Saved before openat changes errno. With a folder at `path`, openat says only EEXIST, while
    // this tells why the entry stayed.
    const int removeError = errno;
    // O_EXCL fails if something has taken the name again since the removal. The descriptor can
    // only write, so `mode` must not ask to read.
    Descriptor fd(::openat(folder, name.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        // The entry that could not be removed is the better reason.
        const int why = errno == EEXIST && !removed ? removeError : errno;
        return QStringLiteral("Cannot open %1 for writing: %2").arg(path, reason(why));
    }
    return adopt(file, fd, mode, QStringLiteral("Cannot open %1 for writing: ").arg(path));
}

QString openFileToRead(QFile &file, const QString &path, QIODevice::OpenMode mode) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    const Walk walk = walkToFolder(split, false);
    if (walk.folder.get() < 0)
        return QStringLiteral("Cannot read %1: %2").arg(path, folderFailure(walk));
    const int folder = walk.folder.get();
    const QByteArray name = QFile::encodeName(split.below.last());
    // Non-blocking, so that a FIFO put in the file's place cannot hold the run still.
    Descriptor fd(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return QStringLiteral("Cannot read %1: %2").arg(path, reason(errno));
    struct stat status {};
    // The check is made on the open descriptor, not the path, so it speaks of the very file that
    // will be read. It turns away folders and FIFOs, which O_RDONLY can open.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return QStringLiteral("Cannot read %1: it is not a plain file").arg(path);
    return adopt(file, fd, mode, QStringLiteral("Cannot read %1: ").arg(path));
}

QString openFileToWrite(QFile &file, const QString &path, QIODevice::OpenMode mode) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    const Walk walk = walkToFolder(split, false);
    if (walk.folder.get() < 0)
        return QStringLiteral("Cannot open %1 for writing: %2").arg(path, folderFailure(walk));
    const QByteArray name = QFile::encodeName(split.below.last());
    // Neither O_CREAT nor O_TRUNC: a missing file is an error and an existing one keeps its bytes.
    // O_RDWR suits the default ReadWrite mode.
    Descriptor fd(::openat(walk.folder.get(), name.constData(),
                           O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return QStringLiteral("Cannot open %1 for writing: %2").arg(path, reason(errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return QStringLiteral("Cannot open %1 for writing: it is not a plain file").arg(path);
    return adopt(file, fd, mode, QStringLiteral("Cannot open %1 for writing: ").arg(path));
}

bool linkOnTheWay(const QString &path) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return false;
    const Walk walk = walkToFolder(split, false);
    // A walk stopped by a link has ELOOP; one stopped by a missing folder, say, gives false.
    if (walk.folder.get() < 0)
        return walk.why == ELOOP;
    const QByteArray name = QFile::encodeName(split.below.last());
    struct stat status {};
    return ::fstatat(walk.folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

namespace {

// Removes the last entry of `path` in the folder reached without following a link; `flags` as
// unlinkat() takes them (AT_REMOVEDIR: only an empty folder).
QString removeEntry(const QString &path, int flags) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    const Walk walk = walkToFolder(split, false);
    if (walk.folder.get() < 0)
        return QStringLiteral("Cannot remove %1: %2").arg(path, folderFailure(walk));
    const QByteArray name = QFile::encodeName(split.below.last());
    // Without flags a folder is refused; with AT_REMOVEDIR, a file, a link or a folder that still
    // holds something. A missing entry is an error here, unlike in openNewFile.
    if (::unlinkat(walk.folder.get(), name.constData(), flags) != 0)
        return QStringLiteral("Cannot remove %1: %2").arg(path, reason(errno));
    return {};
}

} // namespace

QString removeFile(const QString &path) {
    return removeEntry(path, 0);
}

bool isFolder(const QString &path) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return false;
    const Walk walk = walkToFolder(split, false);
    if (walk.folder.get() < 0)
        return false;
    const QByteArray name = QFile::encodeName(split.below.last());
    struct stat status {};
    return ::fstatat(walk.folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

QString removeEmptyFolder(const QString &path) {
    // rmdir() follows no link in the last part and removes only an empty folder.
    return removeEntry(path, AT_REMOVEDIR);
}

#else

// Not built on our CI. Windows has no openat: the safe form there opens each folder with
// CreateFileW and FILE_FLAG_OPEN_REPARSE_POINT and creates files relative to that handle
// (NtCreateFile). This form checks every part before it is used instead, which keeps out the
// links that stand there when the run starts, though not one swapped in between check and use.

namespace {

bool isLink(const QString &path) {
    const QFileInfo info(path);
    return info.isSymbolicLink() || info.isJunction();
}

QString checkFolders(const SplitPath &split, bool create) {
    if (create && !QDir().mkpath(split.root))
        return QStringLiteral("Cannot create the folder %1").arg(split.root);
    for (qsizetype depth = 1; depth < split.below.size(); ++depth) {
        const QString folder = folderOf(split, depth);
        if (isLink(folder))
            return QStringLiteral("Cannot create the folder %1: a link stands there, and links "
                                  "inside temp/ are not followed")
                .arg(folder);
        if (create && !QFileInfo(folder).isDir() && !QDir().mkdir(folder))
            return QStringLiteral("Cannot create the folder %1").arg(folder);
    }
    return {};
}

} // namespace

QString openNewFile(QFile &file, const QString &path, QIODevice::OpenMode mode) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    if (const QString error = checkFolders(split, true); !error.isEmpty())
        return error;
    QFile::remove(path); // a link is removed, not its target
    file.setFileName(path);
    // NewOnly refuses a name that is still taken, so a failed remove above shows up here as an
    // error.
    if (!file.open(mode | QIODevice::NewOnly))
        return QStringLiteral("Cannot open %1 for writing: %2").arg(path, file.errorString());
    return {};
}

QString openFileToRead(QFile &file, const QString &path, QIODevice::OpenMode mode) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    if (const QString error = checkFolders(split, false); !error.isEmpty())
        return QStringLiteral("Cannot read %1: %2").arg(path, error);
    if (isLink(path) || !QFileInfo(path).isFile())
        return QStringLiteral("Cannot read %1: it is not a plain file").arg(path);
    file.setFileName(path);
    if (!file.open(mode))
        return QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    return {};
}

QString openFileToWrite(QFile &file, const QString &path, QIODevice::OpenMode mode) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    if (const QString error = checkFolders(split, false); !error.isEmpty())
        return QStringLiteral("Cannot open %1 for writing: %2").arg(path, error);
    if (isLink(path) || !QFileInfo(path).isFile())
        return QStringLiteral("Cannot open %1 for writing: it is not a plain file").arg(path);
    file.setFileName(path);
    // ExistingOnly keeps the open from making a new file if the old one went away after the check.
    if (!file.open(mode | QIODevice::ExistingOnly))
        return QStringLiteral("Cannot open %1 for writing: %2").arg(path, file.errorString());
    return {};
}

bool linkOnTheWay(const QString &path) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return false;
    // Runs to the last part too, unlike checkFolders: for "temp/a/b.ts" it asks about temp/a, then
    // temp/a/b.ts.
    for (qsizetype depth = 1; depth <= split.below.size(); ++depth) {
        if (isLink(folderOf(split, depth)))
            return true;
    }
    return false;
}

QString removeFile(const QString &path) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    if (const QString error = checkFolders(split, false); !error.isEmpty())
        return QStringLiteral("Cannot remove %1: %2").arg(path, error);
    QFile entry(path);
    if (!entry.remove())
        return QStringLiteral("Cannot remove %1: %2").arg(path, entry.errorString());
    return {};
}

bool isFolder(const QString &path) {
    const SplitPath split = splitPath(path);
    return split.ok && checkFolders(split, false).isEmpty() && !isLink(path) &&
           QFileInfo(path).isDir();
}

QString removeEmptyFolder(const QString &path) {
    const SplitPath split = splitPath(path);
    if (!split.ok)
        return badPath(path);
    if (const QString error = checkFolders(split, false); !error.isEmpty())
        return QStringLiteral("Cannot remove %1: %2").arg(path, error);
    // The link test comes first, so a link or junction to a folder stays; rmdir() itself fails on
    // a folder that is not empty.
    if (isLink(path) || !QDir().rmdir(path))
        return QStringLiteral("Cannot remove %1").arg(path);
    return {};
}

#endif

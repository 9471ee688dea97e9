#pragma once

#include <QString>

#ifndef Q_OS_UNIX
#include <QLockFile>
#endif

// One run per working folder, whichever program runs it: two runs in one temp/ would write each
// other's segments and merge a mix of both. The lock is a file beside temp/, not in it, so that
// a run that fails before its first segment still leaves no temp/ behind; it lasts as long as
// this object.
//
// The file is only ever a plain file: it is opened without following a link and without waiting,
// so a FIFO or a link to a device there cannot hold the run still. Whoever holds the lock holds
// it through the system (flock), which lets it go when the process ends however it ends: a file
// nobody holds (a dead process's, an empty one a power cut left) is taken over.
class WorkFolderLock {
public:
    WorkFolderLock();
    ~WorkFolderLock();
    WorkFolderLock(const WorkFolderLock &) = delete;
    WorkFolderLock &operator=(const WorkFolderLock &) = delete;

    // Empty once the lock is ours; otherwise the log line that says why it is not, naming the
    // lock file.
    QString take();

private:
    QString m_path;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    QLockFile m_lock;
#endif
};

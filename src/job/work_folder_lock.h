#pragma once

#include <QLockFile>
#include <QString>

// One run per working folder, whichever program runs it: two runs in one temp/ would write each
// other's segments and merge a mix of both. The lock is a file beside temp/, not in it, so that
// a run that fails before its first segment still leaves no temp/ behind; it lasts as long as
// this object, and a lock left by a process that died is taken over.
class WorkFolderLock {
public:
    WorkFolderLock();
    // Empty once the lock is ours; otherwise the log line that says why it is not.
    QString take();

private:
    QLockFile m_lock;
};

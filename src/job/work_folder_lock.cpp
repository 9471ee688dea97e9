#include "job/work_folder_lock.h"

#include "job/run_messages.h"
#include "job/segment_paths.h"

WorkFolderLock::WorkFolderLock()
    : m_lock(QString::fromUtf16(kWorkFolder) + QStringLiteral(".lock")) {
    // A run can take hours: the lock counts as stale only when its process is gone, never by age.
    m_lock.setStaleLockTime(0);
}

QString WorkFolderLock::take() {
    if (m_lock.tryLock(0))
        return {};
    switch (m_lock.error()) {
    case QLockFile::LockFailedError:
        return RunMessages::workFolderInUse();
    case QLockFile::PermissionError:
        return RunMessages::workFolderNotLockable(
            QStringLiteral("this folder does not let us make the lock file %1.lock")
                .arg(QString::fromUtf16(kWorkFolder)));
    default:
        return RunMessages::workFolderNotLockable(QStringLiteral("an unknown error"));
    }
}

#pragma once

#include <QString>
#include <QStringList>

// The lines of a run's course: its start, its transfers and their failures, the merge, the file
// it wrote, and why it stopped or never began.
namespace LogLines {

QString downloading();
QString downloadFailed(int status, const QString &message);
// The names alone: a header's value is a secret as often as not.
QString pastedHeaders(const QStringList &names);
// After a 401 or 403 of a run from a bare URL: what usually gets such a stream.
QString browserRequestHint();
QString getFile(const QString &name);
QString analyseFile();
QString downloadFiles();
QString downloadFilesDone();
QString mergeFiles();
QString writingFile();
QString outFile(const QString &absolutePath, const QString &sizeText);
QString noSegments();
// What one transfer of the run is about: a segment, or what a segment needs before it. A
// recording has no count (0): more segments are to come.
QString pieceLabel(const QString &what, qsizetype segmentNumber, qsizetype count,
                   const QString &name);
QString segmentLabel(qsizetype segmentNumber, qsizetype count, const QString &name);
QString initSectionLabel(qsizetype segmentNumber, qsizetype count, const QString &name);
QString keyLabel(qsizetype segmentNumber, qsizetype count, const QString &name);
QString transferFailed(const QString &label, const QString &reason);
QString transferRetry(const QString &label, const QString &reason, int waitSeconds, int retry,
                      int retries);
QString mergeFailed(const QString &reason, const QString &partPath);
// The segments downloaded whole stay; the part of the output merged so far does not.
QString downloadStopped();
QString outOfMemory();
QString alreadyRunning();
QString workFolderInUse(const QString &lockFile);
QString workFolderNotLockable(const QString &reason);

} // namespace LogLines

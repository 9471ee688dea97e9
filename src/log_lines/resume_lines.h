#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The lines of a run that takes up an earlier one: what is already here, the resume record, and
// what earlier runs left behind.
namespace LogLines {

// A count as the log writes it: "1,900".
QString count(qint64 n);
QString resuming(qsizetype here, qsizetype total, qint64 bytes);
QString segmentsChanged(qsizetype changed);
// `why` is the program's own: nothing of the record's text.
QString recordNotUsed(const QString &recordPath, const QString &why);
QString recordOfAnotherStream(const QString &recordPath);
QString recordNotKept(const QString &recordPath, const QString &error);
QString cutRecordingKept(const QString &path, const QString &sizeText);
QString unfinishedFileKept(const QString &path, const QString &sizeText);
QString fileAndSize(const QString &path, const QString &sizeText);
// Each entry a fileAndSize(): the picture's and the sound's at most.
QString tracksKeptApart(const QStringList &files);

} // namespace LogLines

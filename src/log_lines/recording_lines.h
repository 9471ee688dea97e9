#pragma once

#include <QString>
#include <QtGlobal>

// The lines of a live playlist's recording.
namespace LogLines {

// A length of media as a clock shows it: h:mm:ss.
QString clockTime(double seconds);
QString recordingLive();
// Segments that left a live playlist before the recorder came to them.
QString segmentsMissed(qint64 count, double seconds);
QString reloadFailed(int status, const QString &message, qint64 idleSeconds);
QString reloadUnusable(const QString &why, qint64 idleSeconds);
QString recordingSummary(double seconds, qsizetype segments);
QString streamEnded(double seconds, qsizetype segments);
QString recordingStopped(double seconds, qsizetype segments);
QString streamIdle(qint64 idleSeconds, double seconds, qsizetype segments);
QString recordingCut(double seconds, qsizetype segments);
QString streamEndedEmpty();
QString streamIdleEmpty(qint64 idleSeconds);
QString streamStartedOver(qint64 from, qint64 to);

} // namespace LogLines

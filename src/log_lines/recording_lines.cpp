/*
 * Words the log lines of a live recording, from its start through missed segments and failed
 * reloads to the way it ended. The functions keep no state and only return text, so they can be
 * called in any order. Four of the closing lines wrap recordingSummary(), which in turn gets its
 * length from clockTime(). Messages that come in from callers go through shown() with a limit of
 * 400 before they join a sentence.
 */
#include "log_lines/recording_lines.h"

#include "text/shown_text.h"

namespace LogLines {

// Fractions of a second are dropped, not rounded, and the hours are neither padded nor wrapped at
// 24: 3725.9 gives 1:02:05 and 90000 gives 25:00:00.
QString clockTime(double seconds) {
    // The test is false for NaN as well as for negative lengths, so both come out as 0:00:00.
    const qint64 whole = seconds > 0 ? qint64(seconds) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString recordingLive() {
    return QStringLiteral("The playlist is live (it has no #EXT-X-ENDLIST): recording until the "
                          "stream ends or the download is stopped.");
}

// Adding a half before the cut rounds to the nearest second: 12.5 reads as 13 and 0.4 as 0. A
// count of 1 changes both the noun and the pronoun.
QString segmentsMissed(qint64 count, double seconds) {
    return QStringLiteral("%1 segment%2 (about %3 s) left the playlist before %4 could be "
                          "recorded; the recording goes on.")
        .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"),
             QString::number(qint64(seconds + 0.5)),
             count == 1 ? QStringLiteral("it") : QStringLiteral("they"));
}

QString reloadFailed(int status, const QString &message, qint64 idleSeconds) {
    return QStringLiteral("Reloading the playlist failed (errCode: %1, errMsg: %2); trying again "
                          "until no new segment has come for %3 s.")
        .arg(QString::number(status), shown(message, 400), QString::number(idleSeconds));
}

QString reloadUnusable(const QString &why, qint64 idleSeconds) {
    return QStringLiteral("The reloaded playlist cannot be recorded (%1); trying again until no "
                          "new segment has come for %2 s.")
        .arg(shown(why, 400), QString::number(idleSeconds));
}

// Ends without a full stop because the callers put it inside a sentence and add their own.
QString recordingSummary(double seconds, qsizetype segments) {
    return QStringLiteral("%1 recorded (%2 segment%3)")
        .arg(clockTime(seconds), QString::number(segments),
             segments == 1 ? QString() : QStringLiteral("s"));
}

QString streamEnded(double seconds, qsizetype segments) {
    return QStringLiteral("The stream ended: ") + recordingSummary(seconds, segments) +
           QStringLiteral(".");
}

QString recordingStopped(double seconds, qsizetype segments) {
    return QStringLiteral("Recording stopped: ") + recordingSummary(seconds, segments) +
           QStringLiteral(".");
}

QString streamIdle(qint64 idleSeconds, double seconds, qsizetype segments) {
    return QStringLiteral("No new segment for %1 s: the recording ends, ")
               .arg(QString::number(idleSeconds)) +
           recordingSummary(seconds, segments) + QStringLiteral(".");
}

QString recordingCut(double seconds, qsizetype segments) {
    return QStringLiteral("The recording ends here: ") + recordingSummary(seconds, segments) +
           QStringLiteral(".");
}

QString streamEndedEmpty() {
    return QStringLiteral("The stream ended before any segment could be recorded.");
}

QString streamIdleEmpty(qint64 idleSeconds) {
    return QStringLiteral("No segment came for %1 s: the recording ends with nothing recorded.")
        .arg(QString::number(idleSeconds));
}

// The places are filled in the reverse of the parameter order: from 500 and to 3 reads "numbered
// from 3 again, after 500".
QString streamStartedOver(qint64 from, qint64 to) {
    return QStringLiteral("The stream started over: its segments are numbered from %1 again, "
                          "after %2; they are recorded after those before.")
        .arg(QString::number(to), QString::number(from));
}

} // namespace LogLines

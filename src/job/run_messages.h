/*
 * Builds each message as a new string from fixed wording and the caller's values; nothing here
 * writes to a log or keeps state. The two segment messages pass names and reasons through shown()
 * first, while the others insert their text unchanged and uncut.
 */
#pragma once

#include <QString>

// Every line a run writes to the log, in one place.
namespace RunMessages {

// Text from outside (a playlist entry, an error that quotes a URL) as one readable log line:
// control characters (line breaks included) shown as "?", and a long text cut in the middle.
inline QString shown(const QString &text, qsizetype maxLength = 160) {
    // With the default of 160, a text of 200 characters keeps its first 80 and last 80 around the
    // ellipsis, so a cut line is 161 long. A text of exactly 160 stays whole.
    QString line = text.size() > maxLength
                       ? text.left(maxLength / 2) + QStringLiteral("…") + text.right(maxLength / 2)
                       : text;
    // Replaces in place, one character for one, so the length stays the same; tabs become "?" too.
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    return line;
}

inline QString downloading() {
    return QStringLiteral("downloading...");
}
inline QString downloadFailed(int status, const QString &message) {
    return QStringLiteral("download failed, errCode: %1, errMsg: %2").arg(status).arg(message);
}
inline QString getFile(const QString &name) {
    return QStringLiteral("get file ") + name + u'.';
}
inline QString analyseFile() {
    return QStringLiteral("analyse file...");
}
inline QString downloadFiles() {
    return QStringLiteral("download files...");
}
inline QString downloadFilesDone() {
    return QStringLiteral("download files done...");
}
inline QString mergeFiles() {
    return QStringLiteral("Merge files...");
}
inline QString writingFile() {
    return QStringLiteral("Writing file...");
}
inline QString outFile(const QString &absolutePath, const QString &sizeText) {
    return QStringLiteral("out file: File: '") + absolutePath + QStringLiteral("'\uFF0C size: ") +
           sizeText;
}
inline QString noSegments() {
    return QStringLiteral("The playlist lists no segment: there is nothing to download.");
}
inline QString segmentFailed(qsizetype place, qsizetype count, const QString &name,
                             const QString &reason) {
    // The numbers go in first and both texts together in the last call, so a "%4" inside a name is
    // printed as it stands and not filled with the reason.
    return QStringLiteral("Segment %1/%2 (%3) failed: %4")
        .arg(place)
        .arg(count)
        .arg(shown(name), shown(reason, 400));
}
inline QString segmentRetry(qsizetype place, qsizetype count, const QString &name,
                            const QString &reason, int waitSeconds, int retry, int retries) {
    return QStringLiteral("Segment %1/%2 (%3): %4; trying again in %5 s (retry %6 of %7)")
        .arg(place)
        .arg(count)
        .arg(shown(name), shown(reason, 400))
        .arg(waitSeconds)
        .arg(retry)
        .arg(retries);
}
inline QString mergeFailed(const QString &reason, const QString &partPath) {
    // One arg() call fills both markers, so a "%2" within the reason is not replaced by the path.
    return QStringLiteral("Merge failed: %1. What was merged so far is in %2; the segments not yet "
                          "merged are still in temp/.")
        .arg(reason, partPath);
}
inline QString alreadyRunning() {
    return QStringLiteral("A download is already running; wait for it to finish.");
}
} // namespace RunMessages

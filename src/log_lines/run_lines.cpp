/*
 * Words the log lines of a run in the order it goes: start, request, transfers, merge, output
 * file, and the reasons for stopping or not starting. Labels for segments, initialisation sections
 * and keys are all built by pieceLabel(), and transferFailed() and transferRetry() take a label as
 * their opening words. The functions keep no state. Text handed in passes through shown(), with a
 * limit chosen by what the line has to hold.
 */
#include "log_lines/run_lines.h"

#include "log_lines/line_room.h"
#include "text/shown_text.h"

namespace LogLines {

QString downloading() {
    return QStringLiteral("downloading...");
}

// The status is filled in first and the message last. In the other order, a "%2" inside the
// message would be taken for a place to fill.
QString downloadFailed(int status, const QString &message) {
    return QStringLiteral("download failed, errCode: %1, errMsg: %2")
        .arg(status)
        .arg(shown(message, 400));
}

// An empty list is written as "none", so the line never ends at the colon.
QString pastedHeaders(const QStringList &names) {
    return QStringLiteral("Request headers from the pasted request: %1")
        .arg(names.isEmpty() ? QStringLiteral("none") : shown(names.join(QStringLiteral(", "))));
}

QString browserRequestHint() {
    return QStringLiteral(
        "The server refused the request. If the stream plays in a browser, copy the playlist's "
        "request from the browser's developer tools (Network, Copy as cURL or Copy as fetch) and "
        "paste it here in place of the URL.");
}

QString getFile(const QString &name) {
    return QStringLiteral("get file ") + shown(name) + u'.';
}

QString analyseFile() {
    return QStringLiteral("analyse file...");
}

QString downloadFiles() {
    return QStringLiteral("download files...");
}

QString downloadFilesDone() {
    return QStringLiteral("download files done...");
}

QString mergeFiles() {
    return QStringLiteral("Merge files...");
}

QString writingFile() {
    return QStringLiteral("Writing file...");
}

QString outFile(const QString &absolutePath, const QString &sizeText) {
    return QStringLiteral("out file: File: '") + shown(absolutePath, kWholePath) +
           QStringLiteral("'\uFF0C size: ") + shown(sizeText, 20);
}

QString noSegments() {
    return QStringLiteral("The playlist lists no segment: there is nothing to download.");
}

// The segment number is printed as given, so the caller decides where counting starts. Segment 7
// of 120 reads "Segment 7/120 (a.ts)"; with a count of 0 it reads "Segment 7 (a.ts)".
QString pieceLabel(const QString &what, qsizetype segmentNumber, qsizetype count,
                   const QString &name) {
    // Zero stands for an unknown total and must be caught here, or the label would read "7/0".
    if (count == 0)
        return QStringLiteral("%1 %2 (%3)")
            .arg(shown(what, 60), QString::number(segmentNumber), shown(name));
    return QStringLiteral("%1 %2/%3 (%4)")
        .arg(shown(what, 60), QString::number(segmentNumber), QString::number(count), shown(name));
}

QString segmentLabel(qsizetype segmentNumber, qsizetype count, const QString &name) {
    return pieceLabel(QStringLiteral("Segment"), segmentNumber, count, name);
}

// The number is that of the segment the section is needed for, not a running number of sections;
// keyLabel() counts the same way.
QString initSectionLabel(qsizetype segmentNumber, qsizetype count, const QString &name) {
    return pieceLabel(QStringLiteral("Initialisation section for segment"), segmentNumber, count,
                      name);
}

QString keyLabel(qsizetype segmentNumber, qsizetype count, const QString &name) {
    return pieceLabel(QStringLiteral("Key for segment"), segmentNumber, count, name);
}

// The label is limited again here although pieceLabel() has already limited its parts, because any
// string can be passed as a label.
QString transferFailed(const QString &label, const QString &reason) {
    return shown(label, 400) + QStringLiteral(" failed: ") + shown(reason, 400);
}

QString transferRetry(const QString &label, const QString &reason, int waitSeconds, int retry,
                      int retries) {
    // One arg() for all: a later arg() would fill a "%3" that the reason brought along.
    return QStringLiteral("%1: %2; trying again in %3 s (retry %4 of %5)")
        .arg(shown(label, 400), shown(reason, 400), QString::number(waitSeconds),
             QString::number(retry), QString::number(retries));
}

// The reason stands before a full stop of the sentence's own, so it should come without one.
QString mergeFailed(const QString &reason, const QString &partPath) {
    return QStringLiteral("Merge failed: %1. What was merged so far is in %2; the segments not yet "
                          "merged are still in temp/.")
        .arg(shown(reason, 400), shown(partPath, 400)); // room for the longest .part name
}

QString downloadStopped() {
    return QStringLiteral("Download stopped. The segments downloaded whole and not yet merged are "
                          "still in temp/.");
}

QString outOfMemory() {
    return QStringLiteral("Download failed: the program ran out of memory. The segments downloaded "
                          "whole and not yet merged are still in temp/.");
}

QString alreadyRunning() {
    return QStringLiteral("A download is already running; wait for it to finish.");
}

QString workFolderInUse(const QString &lockFile) {
    return QStringLiteral("Another run is using temp/ in this folder (it holds %1); nothing was "
                          "downloaded. Wait for it to finish, or start this one in another folder.")
        .arg(shown(lockFile, 400));
}

// `reason` gets more room here (600) than the reasons of failed transfers and merges (400).
QString workFolderNotLockable(const QString &reason) {
    return QStringLiteral("temp/ in this folder cannot be locked against other runs: %1. Nothing "
                          "was downloaded.")
        .arg(shown(reason, 600));
}

} // namespace LogLines

/*
 * Words the log lines about what earlier runs left: segments already here, a resume record that is
 * refused or replaced, and files that are kept. Counts of segments go through count() and byte
 * totals through getSize(), while paths, reasons and ready-made size texts are passed through
 * shown() with a limit for each kind. Nothing is stored between calls.
 */
#include "log_lines/resume_lines.h"

#include "log_lines/line_room.h"
#include "log_lines/size_text.h"
#include "text/shown_text.h"

#include <QLocale>

namespace LogLines {

// The locale is fixed to English so that the grouping does not follow the user's system settings.
QString count(qint64 n) {
    return QLocale(QLocale::English).toString(n);
}

// The last figure is the difference of the first two, so `here` must not exceed `total`: 1,900 of
// 2,000 leaves 100 to download.
QString resuming(qsizetype here, qsizetype total, qint64 bytes) {
    return QStringLiteral("Resuming: %1 of %2 segments are already here (%3); %4 to download.")
        .arg(count(here), count(total), getSize(bytes), count(total - here));
}

QString segmentsChanged(qsizetype changed) {
    return changed == 1 ? QStringLiteral("1 segment file changed since; fetched again.")
                        : QStringLiteral("%1 segment files changed since; fetched again.")
                              .arg(count(changed));
}

// `why` goes in without a full stop, since the sentence sets one right after it.
QString recordNotUsed(const QString &recordPath, const QString &why) {
    return QStringLiteral("The resume record %1 is not used: %2. Every segment is downloaded.")
        .arg(shown(recordPath, 400), shown(why, 200));
}

QString recordOfAnotherStream(const QString &recordPath) {
    return QStringLiteral("The resume record %1 is of another stream of this name: every segment "
                          "is downloaded, and the record replaced.")
        .arg(shown(recordPath, 400));
}

QString recordNotKept(const QString &recordPath, const QString &error) {
    return QStringLiteral("The resume record %1 cannot be kept (%2): if this run breaks off, the "
                          "next one starts over.")
        .arg(shown(recordPath, 400), shown(error, 400));
}

QString cutRecordingKept(const QString &path, const QString &sizeText) {
    return QStringLiteral("A recording cut short earlier is kept as %1 (%2).")
        .arg(shown(path, 400), shown(sizeText, 20));
}

QString unfinishedFileKept(const QString &path, const QString &sizeText) {
    return QStringLiteral("A file an earlier run left unfinished is kept as %1 (%2).")
        .arg(shown(path, 400), shown(sizeText, 20));
}

QString fileAndSize(const QString &path, const QString &sizeText) {
    return QStringLiteral("%1 (%2)").arg(shown(path, 400), shown(sizeText, 20));
}

// The entries are joined first and limited afterwards, so kWholeLine applies to the list as a
// whole and not to a single entry.
QString tracksKeptApart(const QStringList &files) {
    return QStringLiteral("What was recorded is kept in files of their own: %1.")
        .arg(shown(files.join(QStringLiteral(", ")), kWholeLine));
}

} // namespace LogLines

#pragma once

#include "resume/resume_record.h"

#include <QFile>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

// The run's resume record as it is kept: begun anew when the run's downloads start, then a line
// added as each piece becomes whole and as the merge takes each in. A line that cannot be added
// is told once; from then on nothing more is written, and what the record holds stays true: at
// worst the next run fetches again what it does not name.
class ResumeJournal : public QObject {
public:
    using Log = std::function<void(const QString &)>;

    ResumeJournal(const QString &path, const QString &newPath, const Log &log);
    ~ResumeJournal() override;

    // Writes the head and `carried` (the lines still true of an earlier record) under the new
    // name and puts that in the record's place. False, with its line told, when it cannot.
    bool begin(const QByteArray &stream, const QByteArray &carried);
    // The piece is whole at `savePath`: its digest is taken on a thread of the pool, and its line
    // added here once the digest is known. The future completes then.
    QFuture<void> pieceWhole(qsizetype index, const QString &savePath);
    void merged(const RecordedMerge &merge);
    // The output is written: the record has nothing left to tell.
    void remove();

private:
    void add(const QByteArray &line);

    QString m_path;
    QString m_newPath;
    const Log &m_log;
    QFile m_file;
    bool m_failed = false;
};

#pragma once

#include "recovery/record/resume_record.h"

#include <QFile>
#include <QString>

#include <functional>

// The run's resume record as it is kept: written anew with its first line, when the first piece
// becomes whole (so a run that makes nothing whole leaves temp/ as it found it, and an earlier
// record as it was), then a line added as each piece becomes whole and as the merge takes each
// in. A line that cannot be added is told once; from then on nothing more is written, and what
// the record holds stays true: at worst the next run fetches again what it does not name.
class ResumeJournal {
public:
    using Log = std::function<void(const QString &)>;

    ResumeJournal(const QString &path, const QString &newPath, const Log &log);

    // The record to write: its head, for `stream`, and `carried`, the lines still true of an
    // earlier record. Written under the new name, which then takes the record's place.
    void begin(const QByteArray &stream, const QByteArray &carried);
    // The piece is whole at its save path.
    void pieceWhole(qsizetype index, const RecordedPiece &piece);
    void merged(const RecordedMerge &merge);
    // The output is written: the record, this run's or one it found, has nothing left to tell.
    void remove();
    // Whether every line so far is in the record: a run that stops can leave its work to it.
    bool keeping() const { return !m_failed; }

private:
    void add(const QByteArray &line);
    bool write();

    QString m_path;
    QString m_newPath;
    const Log &m_log;
    QByteArray m_head; // head and carried lines, until written
    QFile m_file;
    bool m_failed = false;
};

/*
 * Keeps a journal on disk for the next run and creates it when there is a first line to add. begin
 * only stores the head in memory; the first pieceWhole or merged goes through add, which has write
 * create the file, and later lines go to the same open m_file.
 */
#include "recovery/resume_journal.h"

#include "files/file_replace.h"
#include "files/no_follow_file.h"
#include "files/write_all.h"
#include "log_lines/log_lines.h"

ResumeJournal::ResumeJournal(const QString &path, const QString &newPath, const Log &log)
    : m_path(path), m_newPath(newPath), m_log(log) {}

void ResumeJournal::begin(const QByteArray &stream, const QByteArray &carried) {
    m_head = recordHead(stream) + carried;
}

bool ResumeJournal::write() {
    QString error = openNewFile(m_file, m_newPath, QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (error.isEmpty() && !writeAll(m_file, m_head))
        error = QStringLiteral("Cannot write %1: %2").arg(m_newPath, m_file.errorString());
    if (error.isEmpty())
        error = replaceFile(m_newPath, m_path);
    m_head.clear();
    if (!error.isEmpty()) {
        m_file.close();
        removeFile(m_newPath);
        m_failed = true;
        m_log(LogLines::recordNotKept(m_path, error));
        return false;
    }
    return true;
}

void ResumeJournal::pieceWhole(qsizetype index, const RecordedPiece &piece) {
    add(pieceLine(index, piece));
}

void ResumeJournal::merged(const RecordedMerge &merge) {
    add(mergedLine(merge));
}

void ResumeJournal::remove() {
    m_file.close();
    m_head.clear();
    // The failure flag also keeps a later add from creating the record again; keeping() is false
    // from here on.
    m_failed = true;
    removeFile(m_path);
}

void ResumeJournal::add(const QByteArray &line) {
    // write sets m_failed when it fails, so later lines are dropped here without a second log
    // line.
    if (m_failed || (!m_file.isOpen() && !write()))
        return;
    if (!writeAll(m_file, line)) {
        m_failed = true;
        m_log(LogLines::recordNotKept(
            m_path, QStringLiteral("Cannot write %1: %2").arg(m_path, m_file.errorString())));
    }
}

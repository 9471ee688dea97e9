#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

// The record a run keeps in temp/ beside its output, so that the next run of the same stream goes
// on where this one ended. It is a journal: a head that names the stream, then a line for each
// piece made whole and, while the merge runs, one for each piece the output's temporary file has
// taken in. Lines are only added; the last one may be cut short by a kill and is then not read.
//
//   vorl-resume 1
//   stream <SHA-256 of the stream's identity, hex>
//   piece <index> <size> <SHA-256 of its bytes, hex> <save path, percent-encoded>
//   merged <temporary file's path, percent-encoded> <pieces in it> <its length>
//
// Pieces are numbered in the run's order from 0: the picture's segments and initialisation
// sections, then the sound's. A later line for an index replaces an earlier one.

struct RecordedPiece {
    qint64 size = 0;
    QByteArray sha256; // 32 bytes
    QString savePath;
};

struct RecordedMerge {
    QString partPath;
    qsizetype pieces = 0;
    qint64 length = 0;
};

struct ResumeRecord {
    QHash<qsizetype, RecordedPiece> pieces; // by index
    std::optional<RecordedMerge> merge;     // the last "merged" line
};

// What a record's text holds for a run: the record, a record of another stream, or why it cannot
// be used. A refusal is in the program's own words: nothing of the record's text is in it.
struct RecordReading {
    std::optional<ResumeRecord> record;
    bool otherStream = false;
    QString refusal;
};

// Reads a record for a run of `stream` (the identity's hex digest) with `pieceCount` pieces. A
// record whose every line is well formed but names another stream is that stream's, whatever
// follows its head; for this stream, a line that is not understood, an index at or past the
// count, or a path that is not a file's path under temp/ refuses the whole record.
RecordReading readResumeRecord(QByteArrayView text, const QByteArray &stream, qsizetype pieceCount);

QByteArray recordHead(const QByteArray &stream);
QByteArray pieceLine(qsizetype index, const RecordedPiece &piece);
QByteArray mergedLine(const RecordedMerge &merge);

// Whether `path` has the form of a path a run makes for a file: "temp/", then parts that are not
// empty, "." or "..", with no "\", ":" or control character in them.
bool isWorkFilePath(QStringView path);

#pragma once

#include <QByteArray>
#include <QString>

// The SHA-256 of a file's bytes, or why it could not be read.
struct FileDigest {
    QByteArray sha256; // 32 bytes; empty when the file could not be read
    qint64 size = 0;   // bytes hashed
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// The SHA-256 of `bytes`.
QByteArray digestOf(QByteArrayView bytes);

// Of the plain file at `path` (no link inside the working folder followed), `length` bytes from
// `offset`, or all from `offset` when `length` is negative. A file shorter than asked is an error.
FileDigest digestFile(const QString &path, qint64 offset = 0, qint64 length = -1);

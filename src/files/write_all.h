#pragma once

#include <QFile>

// Writes all of `data`, or returns false with the file's error set. A write cut short (a full
// disk, a file-size limit) reports no error by itself; the next one says why.
inline bool writeAll(QFile &file, const char *data, qint64 size) {
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

inline bool writeAll(QFile &file, const QByteArray &data) {
    return writeAll(file, data.constData(), data.size());
}

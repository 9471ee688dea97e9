/*
 * Adapts a QFile to the write and seek callbacks of an AVIOContext, whose opaque pointer must be
 * the OutputFile itself. A failed write also leaves a message in error(), by which the join tells
 * an output failure from an input one.
 */
#pragma once

#include "files/write_all.h"

#include <QFile>
#include <QString>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cstdint>
#include <cstdio>

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t *;
#else
using WrittenBytes = uint8_t *;
#endif

// The output file behind libavformat's writes and seeks (the MP4 muxer goes back to fill in
// sizes).
class OutputFile {
public:
    // The file is kept by reference and must outlive this object; the path serves only the error
    // message.
    OutputFile(QFile &file, const QString &path) : m_file(file), m_path(path) {}

    static int write(void *opaque, WrittenBytes bytes, int size) {
        auto *self = static_cast<OutputFile *>(opaque);
        if (!writeAll(self->m_file, reinterpret_cast<const char *>(bytes), size)) {
            // Never cleared, so the failure still shows after later calls succeed.
            self->m_error =
                QStringLiteral("Cannot write %1: %2").arg(self->m_path, self->m_file.errorString());
            return AVERROR(EIO);
        }
        return size;
    }

    static int64_t seek(void *opaque, int64_t offset, int whence) {
        QFile &file = static_cast<OutputFile *>(opaque)->m_file;
        const qint64 size = file.size();
        // AVSEEK_FORCE is a flag that may be combined with whence, so it is masked off before the
        // comparison.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        // Relative offsets become absolute: at position 100, an offset of -20 seeks to 80.
        case SEEK_CUR:
            offset += file.pos();
            break;
        case SEEK_END:
            offset += size;
            break;
        case SEEK_SET:
            break;
        default:
            return AVERROR(EINVAL);
        }
        return file.seek(offset) ? offset : AVERROR(EIO);
    }

    const QString &error() const { return m_error; }

private:
    QFile &m_file;
    QString m_path;
    QString m_error;
};

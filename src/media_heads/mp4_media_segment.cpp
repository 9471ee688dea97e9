/*
 * Walks the top-level boxes at the start of a file by their declared sizes, until the first one
 * that is not padding decides by its type.
 */
#include "mp4_media_segment.h"

#include <QtEndian>

bool isMp4MediaSegment(QByteArrayView head, qint64 fileSize) {
    qint64 at = 0;
    while (at + 8 <= head.size()) {
        qint64 size = qFromBigEndian<quint32>(head.data() + at);
        qint64 header = 8;
        if (size == 1) {
            // The size in the 64 bits after the type.
            if (at + 16 > head.size())
                return false;
            const quint64 large = qFromBigEndian<quint64>(head.data() + at + 8);
            // Compared unsigned, before the cast: a value of 2^63 or more would turn negative as a
            // qint64.
            if (large > quint64(fileSize))
                return false;
            size = qint64(large);
            header = 16;
        }
        // 0 is a box to the file's end, after which nothing stands.
        if (size < header || size > fileSize - at)
            return false;
        const QByteArrayView type = head.sliced(at + 4, 4);
        if (type != "free" && type != "skip") {
            for (const char *media : {"styp", "sidx", "moof", "prft", "emsg"}) {
                if (type == media)
                    return true;
            }
            return false;
        }
        at += size;
    }
    // The head ended, or padding led past it, before a deciding box was seen.
    return false;
}

/*
 * Gets a segment's start time by two routes that end in the same 8-byte read: one walks the frames
 * of a raw ID3 tag, the other undoes the escapes in frame data already taken out of its tag.
 */
#include "packed_audio_time.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr qsizetype kTimeBytes = 8;

qint64 timeOf(const char *bytes) {
    return qint64(qFromBigEndian<quint64>(bytes) & ((quint64(1) << 33) - 1));
}

} // namespace

std::optional<qint64> packedAudioTimeInTag(QByteArrayView head) {
    if (head.size() < 10 || !head.startsWith("ID3") || (head[3] != 3 && head[3] != 4))
        return std::nullopt;
    const bool v4 = head[3] == 4;
    // Seven bits of each byte count: 00 00 02 01 is 2 * 128 + 1 = 257.
    const auto syncSafe = [&head](qsizetype at) {
        qint64 size = 0;
        for (qsizetype i = at; i < at + 4; ++i)
            size = (size << 7) | (quint8(head[i]) & 0x7f);
        return size;
    };
    const auto plain = [&head](qsizetype at) {
        return qint64(qFromBigEndian<quint32>(head.data() + at));
    };
    // The tag's size leaves out its own 10-byte header. A head shorter than the tag ends the walk
    // sooner.
    const qint64 end = std::min<qint64>(10 + syncSafe(6), head.size());
    qint64 at = 10;
    // The extended header's size counts itself in v2.4, not in v2.3.
    if ((head[5] & 0x40) && end >= 14)
        at += v4 ? syncSafe(10) : 4 + plain(10);
    // With the NUL in the match, a longer owner that merely begins alike is not taken.
    const QByteArray owner = QByteArray(kPackedAudioOwner) + '\0';
    while (at + 10 <= end) {
        const qint64 size = v4 ? syncSafe(at + 4) : plain(at + 4);
        // Zeroed padding after the last frame reads as size 0 and ends the walk here.
        if (size <= 0 || at + 10 + size > end)
            break;
        const QByteArrayView data = head.sliced(at + 10, size);
        if (head.sliced(at, 4) == "PRIV" && data.size() == owner.size() + kTimeBytes &&
            data.startsWith(owner))
            return timeOf(data.data() + owner.size());
        at += 10 + size;
    }
    return std::nullopt;
}

std::optional<qint64> packedAudioTimeInPrivData(QByteArrayView escaped) {
    QByteArray bytes;
    for (qsizetype at = 0; at < escaped.size();) {
        if (escaped[at] == '\\' && at + 3 < escaped.size() && escaped[at + 1] == 'x') {
            bool ok = false;
            bytes += char(escaped.sliced(at + 2, 2).toByteArray().toUInt(&ok, 16));
            if (!ok)
                return std::nullopt;
            at += 4;
        } else {
            bytes += escaped[at++];
        }
    }
    if (bytes.size() != kTimeBytes)
        return std::nullopt;
    return timeOf(bytes.constData());
}

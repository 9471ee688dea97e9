#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Packed audio (raw AAC, AC-3, E-AC-3 or MP3 segments) says where its first sample stands on the
// stream's MPEG-2 timeline in an ID3 PRIV frame of this owner (RFC 8216 §3.4): 8 bytes whose
// lowest 33 bits are the time, in 90 kHz ticks. Pure.
inline constexpr char kPackedAudioOwner[] = "com.apple.streaming.transportStreamTimestamp";

// The time in the ID3v2.3 or v2.4 tag that `head` (a segment's first bytes) starts with: the
// first PRIV frame whose data is kPackedAudioOwner, its NUL and 8 bytes, among the frames before
// one whose size does not fit in the tag. Nothing past the tag's size is read. From 0 to
// 2^33 - 1; nothing when no such frame stands there.
std::optional<qint64> packedAudioTimeInTag(QByteArrayView head);

// The same from the data after the owner of such a frame, as libavformat keeps it among a file's
// metadata: each byte it would not print written as "\xhh". Nothing unless that is 8 bytes.
std::optional<qint64> packedAudioTimeInPrivData(QByteArrayView escaped);

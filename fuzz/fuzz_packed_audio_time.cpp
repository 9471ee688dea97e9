// The head of a packed audio segment as a server may send it, read for the time its ID3 tag's
// PRIV frame gives; and the same frame's data as libavformat escapes it. Nothing is read past
// the input or the tag's size, a time comes only from a PRIV frame of the timestamp's owner that
// stands in the input, and such a frame is found behind any other.

#include "fuzz_check.h"
#include "media_heads/packed_audio_time.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr qint64 kTurn = qint64(1) << 33;

QString hex(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

QString answer(std::optional<qint64> time) {
    return time ? QString::number(*time) : QStringLiteral("none");
}

qint64 timeOf(QByteArrayView eight) {
    return qint64(qFromBigEndian<quint64>(eight.data()) % quint64(kTurn));
}

// The tag's end, as its header says it; the input's when it has no such header.
qsizetype tagEnd(QByteArrayView input) {
    if (input.size() < 10 || !input.startsWith("ID3"))
        return input.size();
    qint64 size = 0;
    for (qsizetype i = 6; i < 10; ++i)
        size = (size << 7) | (quint8(input[i]) & 0x7f);
    return qsizetype(std::min<qint64>(10 + size, input.size()));
}

// Whether a PRIV frame of the owner whose time is `time` stands inside the tag.
bool holdsFrame(QByteArrayView input, qint64 time) {
    const QByteArray owner = QByteArray(kPackedAudioOwner) + '\0';
    const QByteArrayView tag = input.first(tagEnd(input));
    for (qsizetype at = tag.indexOf("PRIV", 10); at >= 0; at = tag.indexOf("PRIV", at + 1)) {
        const qsizetype data = at + 10;
        if (data + owner.size() + 8 <= tag.size() && tag.sliced(data).startsWith(owner) &&
            timeOf(tag.sliced(data + owner.size(), 8)) == time)
            return true;
    }
    return false;
}

// The input's first 8 bytes, zeros after a shorter one.
QByteArray firstEight(QByteArrayView input) {
    QByteArray eight = input.first(std::min<qsizetype>(8, input.size())).toByteArray();
    eight.append(8 - eight.size(), '\0');
    return eight;
}

QByteArray sizeBytes(qsizetype size, bool syncSafe) {
    QByteArray bytes(4, '\0');
    if (syncSafe) {
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((size >> (7 * (3 - i))) & 0x7f);
    } else {
        qToBigEndian<quint32>(quint32(size), bytes.data());
    }
    return bytes;
}

QByteArray frame(const char *id, const QByteArray &data, bool v4) {
    return id + sizeBytes(data.size(), v4) + QByteArray(2, '\0') + data;
}

// The input's first 8 bytes as a timestamp frame behind a frame of another kind holding the
// whole input, in a tag of `version`, the input again after the tag.
QByteArray tagAround(QByteArrayView input, char version) {
    const bool v4 = version == 4;
    QByteArray frames;
    if (!input.isEmpty())
        frames += frame("TXXX", input.toByteArray(), v4);
    frames += frame("PRIV", QByteArray(kPackedAudioOwner) + '\0' + firstEight(input), v4);
    return "ID3" + QByteArray(1, version) + QByteArray(2, '\0') + sizeBytes(frames.size(), true) +
           frames + input.toByteArray();
}

// The bytes as libavformat's metadata keeps a PRIV frame's data.
QByteArray escaped(QByteArrayView bytes) {
    QByteArray text;
    for (const char c : bytes) {
        const auto byte = quint8(c);
        if (byte < 32 || byte > 126 || c == '\\')
            text += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            text += c;
    }
    return text;
}

void checkTag(QByteArrayView input) {
    const std::optional<qint64> time = packedAudioTimeInTag(input);
    const auto detail = [&] { return hex(input) + QStringLiteral(" -> ") + answer(time); };
    if (time) {
        FUZZ_CHECK(*time >= 0 && *time < kTurn, detail());
        FUZZ_CHECK(input.startsWith("ID3") && (input[3] == 3 || input[3] == 4), detail());
        FUZZ_CHECK(holdsFrame(input, *time), detail());
    }
    // The tag alone, in memory of its own size: what follows it was never looked at.
    const qsizetype end = tagEnd(input);
    const std::vector<char> tag(input.begin(), input.begin() + end);
    const std::optional<qint64> alone =
        packedAudioTimeInTag(QByteArrayView(tag.data(), qsizetype(tag.size())));
    FUZZ_CHECK(alone == time, detail() + QStringLiteral(", the tag alone -> ") + answer(alone));
}

void checkFound(QByteArrayView input) {
    const qint64 expected = timeOf(firstEight(input));
    for (const char version : {char(3), char(4)}) {
        const QByteArray tag = tagAround(input, version);
        const std::optional<qint64> time = packedAudioTimeInTag(tag);
        FUZZ_CHECK(time == expected, hex(tag) + QStringLiteral(" -> ") + answer(time));
    }
}

void checkEscaped(QByteArrayView input) {
    const std::optional<qint64> raw = packedAudioTimeInPrivData(input);
    FUZZ_CHECK(!raw || (*raw >= 0 && *raw < kTurn),
               hex(input) + QStringLiteral(" -> ") + answer(raw));
    const QByteArray text = escaped(input);
    const std::optional<qint64> time = packedAudioTimeInPrivData(text);
    const std::optional<qint64> expected =
        input.size() == 8 ? std::optional<qint64>(timeOf(input)) : std::nullopt;
    FUZZ_CHECK(time == expected, hex(input) + QStringLiteral(" escaped as ") +
                                     QString::fromLatin1(text) + QStringLiteral(" -> ") +
                                     answer(time));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installFuzzMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input where libFuzzer put it, no copy: a read past its end is the sanitizer's to see.
    const QByteArrayView input(data, qsizetype(size));
    checkTag(input);
    checkFound(input);
    checkEscaped(input);
    return 0;
}

/*
 * Checks the readers of a media segment's first bytes: the timestamp that packed audio carries in
 * an ID3 tag or in escaped PRIV data, and whether an MP4 head begins a media segment. The helpers
 * build tags, frames and boxes with computed size fields, so a row can spoil one property and
 * leave the rest valid. The rows of a _data slot are fetched by column name in the slot of the
 * same name. Refused input shows as kNone or as false.
 */
#include "media_heads/mp4_media_segment.h"
#include "media_heads/packed_audio_time.h"

#include <QTest>
#include <QtEndian>

#include <optional>
#include <vector>

namespace {

// Cannot be mistaken for a time that was read: the expected times are 33-bit values, from 0 to
// 2^33 - 1.
constexpr qint64 kNone = -1;

// Spreads the size over four bytes of 7 bits, the highest first, so the top bit of each byte stays
// 0. 200 is 1 * 128 + 72 and becomes 00 00 01 48.
QByteArray syncSafe(qsizetype size) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((size >> (7 * (3 - i))) & 0x7f);
    return bytes;
}

// The same four bytes with 8 bits used in each: 200 becomes 00 00 00 c8. MP4 box sizes are written
// with it too.
QByteArray plain(qsizetype size) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(size), bytes.data());
    return bytes;
}

QByteArray bigEndian(quint64 value) {
    QByteArray bytes(8, '\0');
    qToBigEndian<quint64>(value, bytes.data());
    return bytes;
}

// The owner's name, the NUL that ends it, then the time in 8 bytes. The rows for 7 and 9 bytes of
// time cut or extend this layout by one.
QByteArray timestampData(quint64 value) {
    return QByteArray(kPackedAudioOwner) + '\0' + bigEndian(value);
}

// An ID3v2.4 frame (a v2.3 one with `v4` false: its size in plain 32 bits).
QByteArray frame(const QByteArray &id, const QByteArray &data, bool v4 = true) {
    // The header is 10 bytes: id, size and two flag bytes. The size counts the data alone.
    return id + (v4 ? syncSafe(data.size()) : plain(data.size())) + QByteArray(2, '\0') + data;
}

// A tag of `version` around `body` (an extended header, when `flags` says so, and frames).
QByteArray tag(const QByteArray &body, char version = 4, char flags = 0) {
    // The tag's own size is sync-safe for v2.3 as well; just the frame sizes differ between the
    // versions. It leaves out the 10 bytes of this header.
    return "ID3" + QByteArray(1, version) + '\0' + QByteArray(1, flags) + syncSafe(body.size()) +
           body;
}

// The first bytes of an ADTS frame, as a segment's audio follows its tag.
const QByteArray kAudio = QByteArray::fromHex("fff15080021ffc21002000");

// Unlike an ID3 size, a box's size counts its own 8 header bytes, so an empty body gives 8.
QByteArray box(const QByteArray &type, qsizetype bodySize) {
    return plain(8 + bodySize) + type + QByteArray(bodySize, '\0');
}

} // namespace

// The heads of media segments as a server may send them, read from their bytes alone.
class TestMediaHeads : public QObject {
    Q_OBJECT

private slots:
    void packedAudioTimeInTag_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("time"); // kNone: no time

        const QByteArray time = frame("PRIV", timestampData(900000));
        QTest::newRow("v2.4 tag, audio after it") << tag(time) + kAudio << qint64(900000);
        QTest::newRow("v2.3 tag, sizes in plain bits")
            << tag(frame("PRIV", timestampData(123456), false), 3) << qint64(123456);
        // 200 in plain bits ends in the byte c8. A reader taking 7 bits from it would get 72, land
        // inside the text and miss the PRIV frame behind it.
        QTest::newRow("a v2.3 frame of 128 bytes and more is not read as sync-safe")
            << tag(frame("TXXX", QByteArray(200, 'a'), false) +
                       frame("PRIV", timestampData(7), false),
                   3)
            << qint64(7);
        // Flag 0x40 announces the extended header. Its size of 6 covers the 4 size bytes and the 2
        // after them, so the frame starts 6 bytes into the body.
        QTest::newRow("v2.4 extended header, counting its size field")
            << tag(syncSafe(6) + QByteArray("\x01\x00", 2) + time, 4, 0x40) << qint64(900000);
        // Here the size of 6 leaves out its own 4 bytes, so the frame starts 10 bytes into the
        // body.
        QTest::newRow("v2.3 extended header, not counting it")
            << tag(plain(6) + QByteArray(6, '\0') + frame("PRIV", timestampData(5), false), 3, 0x40)
            << qint64(5);
        QTest::newRow("the lowest 33 bits alone")
            << tag(frame("PRIV", timestampData(~quint64(0)))) << (qint64(1) << 33) - 1;
        // 3 << 33 sets bits 33 and 34, which lie above the part that counts, and 42 remains.
        QTest::newRow("bit 33 and above dropped")
            << tag(frame("PRIV", timestampData((quint64(3) << 33) + 42))) << qint64(42);
        // The explicit length of 18 keeps the NUL after the 17 letters of the owner; without it
        // the array would end before the NUL.
        QTest::newRow("behind another owner's PRIV and a text frame")
            << tag(frame("PRIV", QByteArray("com.example.other\0", 18) + bigEndian(1)) +
                   frame("TXXX", QByteArray("\0a\0b", 4)) + time)
            << qint64(900000);
        QTest::newRow("the first of two")
            << tag(time + frame("PRIV", timestampData(1))) << qint64(900000);
        QTest::newRow("padding after the frame")
            << tag(time + QByteArray(64, '\0')) << qint64(900000);

        QTest::newRow("empty") << QByteArray() << kNone;
        QTest::newRow("no tag, audio alone") << kAudio << kNone;
        // The first four bytes of a valid tag are replaced, so the version byte is the one thing
        // wrong with it.
        QTest::newRow("ID3v2.2") << "ID3\x02" + tag(time).mid(4) << kNone;
        QTest::newRow("ID3v2.5") << "ID3\x05" + tag(time).mid(4) << kNone;
        QTest::newRow("another owner alone")
            << tag(frame("PRIV", QByteArray("com.example.other\0", 18) + bigEndian(1))) << kNone;
        // The data is as long as valid data, with 0x01 where the NUL belongs. A check of the
        // length alone would let it through.
        QTest::newRow("the owner without its NUL")
            << tag(frame("PRIV",
                         QByteArray(kPackedAudioOwner) + bigEndian(0x0101010101010101) + 'x'))
            << kNone;
        QTest::newRow("7 bytes of time")
            << tag(frame("PRIV", timestampData(1).chopped(1))) << kNone;
        QTest::newRow("9 bytes of time") << tag(frame("PRIV", timestampData(1) + '\0')) << kNone;
        QTest::newRow("the timestamp in a frame of another kind")
            << tag(frame("PRIx", timestampData(1))) << kNone;
        // The timestamp behind the empty frame is valid, yet it must not be reached: a size of 0
        // ends the search.
        QTest::newRow("an empty frame stops the reading") << tag(frame("TXXX", {}) + time) << kNone;
        // The size byte c8 has its top bit set, which a sync-safe number cannot have, so reading
        // ends there.
        QTest::newRow("a v2.4 frame whose size is not sync-safe")
            << tag(frame("TXXX", QByteArray(200, 'a'), false) + time) << kNone;
        // The size is the largest signed 32-bit number. Adding the 4 bytes of the size field to it
        // in that type would overflow.
        QTest::newRow("an extended header past the tag")
            << tag(plain(0x7fffffff) + time, 3, 0x40) << kNone;

        QTest::newRow("cut in the tag's header") << tag(time).left(9) << kNone;
        // The 10 bytes of the tag's header, the frame's id and one byte of its size.
        QTest::newRow("cut in the frame's header") << tag(time).left(15) << kNone;
        QTest::newRow("cut in the time") << tag(time).chopped(1) << kNone;
        // The bytes of the frame are all present, but the tag claims one fewer. The tag's size is
        // the limit, not the end of the buffer.
        QTest::newRow("the frame past the tag's size")
            << QByteArray("ID3\x04\x00\x00", 6) + syncSafe(time.size() - 1) + time << kNone;
        // The text frame takes 18 of the 20 bytes claimed. The 2 left cannot hold a frame header,
        // so the valid timestamp after them lies outside the tag.
        QTest::newRow("a frame past the tag's size, before the timestamp")
            << QByteArray("ID3\x04\x00\x00", 6) + syncSafe(20) + frame("TXXX", QByteArray(8, 'a')) +
                   time
            << kNone;
    }
    void packedAudioTimeInTag() {
        QFETCH(QByteArray, head);
        QFETCH(qint64, time);
        // In memory of its own size, with nothing after it.
        const std::vector<char> bytes(head.cbegin(), head.cend());
        // The leading :: is needed: inside this class the plain name means the test slot, which
        // hides the free function.
        const std::optional<qint64> read =
            ::packedAudioTimeInTag(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        QCOMPARE(read.value_or(kNone), time);
    }

    // The doubled backslashes put a literal backslash, x and two hex digits into the input, four
    // characters for one byte of time.
    void packedAudioTimeInPrivData_data() {
        QTest::addColumn<QByteArray>("escaped");
        QTest::addColumn<qint64>("time");

        // 0x0dbba0 is 13 * 65536 + 187 * 256 + 160 = 900000.
        QTest::newRow("every byte escaped")
            << QByteArray("\\x00\\x00\\x00\\x00\\x00\\x0d\\xbb\\xa0") << qint64(900000);
        // A and B stand for 0x41 and 0x42, so plain letters and escapes together make up the 8
        // bytes.
        QTest::newRow("printable bytes as they are")
            << QByteArray("\\x00\\x00\\x00\\x01AB\\x5c\\x7f") << qint64(0x141425c7f);
        QTest::newRow("capital hex digits")
            << QByteArray("\\x00\\x00\\x00\\x00\\x00\\x0D\\xBB\\xA0") << qint64(900000);
        QTest::newRow("the lowest 33 bits alone")
            << QByteArray("\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff") << (qint64(1) << 33) - 1;
        // Five escapes give five zero bytes. The unfinished one counts as its three characters, 5c
        // 78 34, which brings the total to 8.
        QTest::newRow("an escape cut short is its letters")
            << QByteArray("\\x00\\x00\\x00\\x00\\x00\\x4") << qint64(0x5c7834);

        QTest::newRow("empty") << QByteArray() << kNone;
        QTest::newRow("7 bytes") << QByteArray("\\x00\\x00\\x00\\x00\\x00\\x0d\\xbb") << kNone;
        // The exclamation mark is the ninth byte.
        QTest::newRow("9 bytes") << QByteArray("\\x00\\x00\\x00\\x00\\x00\\x0d\\xbb\\xa0!")
                                 << kNone;
        QTest::newRow("not hex") << QByteArray("\\x00\\x00\\x00\\x00\\x00\\x0d\\xbb\\xzz") << kNone;
    }
    void packedAudioTimeInPrivData() {
        QFETCH(QByteArray, escaped);
        QFETCH(qint64, time);
        QCOMPARE(::packedAudioTimeInPrivData(escaped).value_or(kNone), time);
    }

    void mp4MediaSegment_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("fileSize"); // 0: the head's
        QTest::addColumn<bool>("mediaSegment");

        for (const char *type : {"styp", "sidx", "moof", "prft", "emsg"})
            QTest::newRow(type) << box(type, 16) << qint64(0) << true;
        // The boxes take 11 and 8 bytes, so moof is found at offset 19 by adding up sizes, with no
        // alignment assumed.
        QTest::newRow("behind free and skip")
            << box("free", 3) + box("skip", 0) + box("moof", 8) << qint64(0) << true;
        // A size of 1 means that a 64-bit size follows the type. 24 is 4 + 4 + 8 for the header
        // and 8 for the body, and moof starts right there.
        QTest::newRow("a 64-bit size")
            << plain(1) + "free" + bigEndian(24) + QByteArray(8, '\0') + box("moof", 0) << qint64(0)
            << true;
        // The box claims 16 bytes and the head holds 12. The type is readable and the file is long
        // enough, so that decides it.
        QTest::newRow("the box goes on past the head")
            << box("moof", 8).left(12) << qint64(1000) << true;

        QTest::newRow("an initialisation section")
            << box("ftyp", 16) + box("moov", 8) << qint64(0) << false;
        // Just free and skip boxes are stepped over. Any other type settles the answer, even with
        // a moof behind it.
        QTest::newRow("an unknown box first")
            << box("mdat", 8) + box("moof", 8) << qint64(0) << false;
        QTest::newRow("empty") << QByteArray() << qint64(0) << false;
        QTest::newRow("free to the head's end") << box("free", 8) << qint64(0) << false;
        // A size of 0 means that the box reaches to the end of the file, so the moof bytes belong
        // to its body.
        QTest::newRow("a box to the file's end")
            << plain(0) + "free" + box("moof", 8) << qint64(0) << false;
        QTest::newRow("a box smaller than its header")
            << plain(7) + "free" + box("moof", 8) << qint64(0) << false;
        // The free box claims 108 bytes in a file said to have 50. The file's size is the limit,
        // although the buffer does hold the moof.
        QTest::newRow("a box past the file's end")
            << box("free", 100) + box("moof", 8) << qint64(50) << false;
        QTest::newRow("a 64-bit size past the file's end")
            << plain(1) + "free" + bigEndian(1 << 20) + box("moof", 0) << qint64(0) << false;
        // The header with a 64-bit size is 16 bytes long, so 15 would end the box inside its own
        // header.
        QTest::newRow("a 64-bit size smaller than its header")
            << plain(1) + "free" + bigEndian(15) + box("moof", 8) << qint64(0) << false;

        QTest::newRow("cut in the size") << box("moof", 8).left(3) << qint64(100) << false;
        QTest::newRow("cut in the type") << box("moof", 8).left(7) << qint64(100) << false;
        QTest::newRow("cut in a 64-bit size")
            << plain(1) + "free" + bigEndian(24).left(7) << qint64(100) << false;
    }
    void mp4MediaSegment() {
        QFETCH(QByteArray, head);
        QFETCH(qint64, fileSize);
        QFETCH(bool, mediaSegment);
        const std::vector<char> bytes(head.cbegin(), head.cend());
        // A row's 0 is replaced by the head's length, which makes the head the whole file. For the
        // empty row the size passed is then 0 too.
        QCOMPARE(isMp4MediaSegment(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                   fileSize > 0 ? fileSize : head.size()),
                 mediaSegment);
    }
};

// No application object is created; the functions tested work on bytes alone.
QTEST_APPLESS_MAIN(TestMediaHeads)
#include "tst_media_heads.moc"

/*
 * Checks that Aes128Decryptor turns AES-128-CBC bodies back into their plaintext, whatever the
 * size of the pieces, and refuses bad ones with the right message. Most tests go through
 * decrypt(), which calls process() for each piece, then finish(), and returns an Outcome. The
 * tests of bad keys and of calls after the end drive the decryptor by hand, because they need
 * calls that decrypt() does not make. Bodies come from a published vector or from aesCbcEncrypt,
 * which knownAnswer first compares with that vector. Each _data() function supplies the rows for
 * the slot of the same name.
 */
#include "aes_cbc.h"
#include "media/aes128_decryptor.h"

#include <QTest>

#include <openssl/err.h>

#include <algorithm>

using vorltest::aesCbcEncrypt;

namespace {

// Error texts are compared whole, so a new wording in the decryptor has to be copied here. The bad
// padding case of tst_body_cases.cpp spells out this same sentence.
const QString kPaddingWrong =
    QStringLiteral("The segment could not be decrypted: the padding is wrong (wrong key or IV?)");
const QString kNotWholeBlocks = QStringLiteral(
    "The segment could not be decrypted: its length is not a whole number of 16-byte blocks");
const QString kEmpty =
    QStringLiteral("The segment could not be decrypted: it is empty, so it has no padding block");

// NIST SP 800-38A F.2.1 (CBC-AES128.Encrypt), all four blocks, and the PKCS7 block that a
// 64-byte plaintext gets (made with `openssl enc -aes-128-cbc`).
const QByteArray kNistKey = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kNistIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kNistPlain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"
                                                  "ae2d8a571e03ac9c9eb76fac45af8e51"
                                                  "30c81c46a35ce411e5fbc1191a0a52ef"
                                                  "f69f2445df4f9b17ad2b417be66c3710");
const QByteArray kNistCipher = QByteArray::fromHex("7649abac8119b246cee98e9b12e9197d"
                                                   "5086cb9b507219ee95db113a917678b2"
                                                   "73bed6b8e3c1743b7116e69e22229516"
                                                   "3ff1caa1681fac09120eca307586e1a7"
                                                   "8cb82807230e1321d3fae00d18cc2012");

const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kIv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");

// 251 is prime, so the bytes repeat with a period that does not line up with 16-byte blocks: the
// same block comes back only after 16 * 251 = 4016 bytes. A block that is lost, doubled or swapped
// with its neighbour therefore breaks the comparison.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) % 251);
    return bytes;
}

struct Outcome {
    // Starts true so that an empty body, for which the loop in decrypt() makes no call, still goes
    // on to finish().
    bool processed = true;
    bool finished = false;
    QByteArray plain;
    QString error;
    qint64 mostHeld = 0; // fed but not yet given back: what the decryptor buffers
    // Size of the plaintext just before finish(); rejectedBody uses it to show that a failing
    // finish() added nothing.
    qsizetype beforeFinish = 0;
};

// One output buffer for the whole body, so a process() that replaced instead of appending shows.
Outcome decrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv,
                qsizetype chunk) {
    Aes128Decryptor decryptor(key, iv);
    Outcome outcome;
    // A chunk of 0 stands for the whole body in one call. The lower bound of 1 keeps the step
    // positive for an empty body as well.
    const qsizetype step = chunk > 0 ? chunk : std::max<qsizetype>(cipher.size(), 1);
    // Stops at the first piece that process() refuses. The last piece may be shorter: 80 bytes in
    // steps of 24 go in as 24, 24, 24 and 8.
    for (qsizetype at = 0; at < cipher.size() && outcome.processed; at += step) {
        outcome.processed = decryptor.process(
            QByteArrayView(cipher).sliced(at).first(std::min(step, cipher.size() - at)),
            outcome.plain);
        // Capped at the body's size because at + step can pass the end: in the 80-byte example the
        // last step would count 96. The gap to the plaintext is measured after each piece, as it
        // can shrink again later.
        const qint64 fed = std::min(at + step, cipher.size());
        outcome.mostHeld = std::max<qint64>(outcome.mostHeld, fed - outcome.plain.size());
    }
    // Has to be read before finish(), which appends to the same buffer.
    outcome.beforeFinish = outcome.plain.size();
    // After a refused piece finish() is not called, so finished stays false and the error is the
    // one process() left.
    if (outcome.processed)
        outcome.finished = decryptor.finish(outcome.plain);
    outcome.error = decryptor.error();
    return outcome;
}

// Overwrites the end without changing the length, so a 16-byte block stays one whole block. The
// tail must not be longer than the block. Sixteen 'a' with the tail 02 03 03 become thirteen 'a'
// followed by those three bytes.
QByteArray withLastBytes(QByteArray block, const QByteArray &tail) {
    block.replace(block.size() - tail.size(), tail.size(), tail);
    return block;
}

} // namespace

class TestAes128Decryptor : public QObject {
    Q_OBJECT

private slots:
    void knownAnswer_data() {
        QTest::addColumn<qsizetype>("chunk");
        QTest::newRow("whole") << qsizetype(0);
        QTest::newRow("byte by byte") << qsizetype(1);
        // Pieces of 24 end in the middle of a block at bytes 24 and 72 and on a block edge at byte
        // 48, so both kinds of join are met.
        QTest::newRow("straddling blocks") << qsizetype(24);
    }

    void knownAnswer() {
        QFETCH(qsizetype, chunk);
        // The round trips below lean on the test's own encryption; this ties it to the standard.
        QCOMPARE(aesCbcEncrypt(kNistPlain, kNistKey, kNistIv), kNistCipher);

        const Outcome outcome = decrypt(kNistCipher, kNistKey, kNistIv, chunk);
        QVERIFY(outcome.processed);
        QVERIFY2(outcome.finished, qPrintable(outcome.error));
        // Compared as hex so that a mismatch prints readable bytes.
        QCOMPARE(outcome.plain.toHex(), kNistPlain.toHex());
        QCOMPARE(outcome.error, QString());
    }

    void roundTrip_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("chunk");
        // The small sizes sit around the block edge: 0 gives a block of padding alone, 15 leaves
        // room for one padding byte, 16 needs a whole extra block and 17 starts a second one. The
        // largest takes the body past 1 MiB.
        const qsizetype sizes[] = {0, 1, 15, 16, 17, 1000, (1 << 20) + 3};
        const qsizetype chunks[] = {1, 7, 16, 4096, 0};
        for (const qsizetype size : sizes) {
            for (const qsizetype chunk : chunks) {
                const QString chunkText = chunk ? QString::number(chunk) : QStringLiteral("whole");
                QTest::addRow("%lld bytes, chunks of %s", qlonglong(size), qPrintable(chunkText))
                    << size << chunk;
            }
        }
    }

    void roundTrip() {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, chunk);
        const QByteArray plain = pattern(size);
        const QByteArray cipher = aesCbcEncrypt(plain, kKey, kIv);
        // PKCS7 always adds at least one byte, so a full last block gets another after it: 15
        // bytes become 16, 16 become 32, and 0 become 16.
        QCOMPARE(cipher.size(), (size / 16 + 1) * 16);

        const Outcome outcome = decrypt(cipher, kKey, kIv, chunk);
        QVERIFY(outcome.processed);
        QVERIFY2(outcome.finished, qPrintable(outcome.error));
        // The sizes come first because this comparison prints both numbers when it fails, while
        // the next one says just that the bytes differ.
        QCOMPARE(outcome.plain.size(), plain.size());
        QVERIFY(outcome.plain == plain); // a mismatch at 1 MiB is not worth printing
        QCOMPARE(outcome.error, QString());
        // Only the block that might turn out to be the padding waits for more bytes.
        QCOMPARE_LE(outcome.mostHeld, 16);
    }

    void rejectedBody_data() {
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QString>("error");

        QByteArray wrongKey = kNistKey;
        wrongKey[15] = char(wrongKey[15] ^ 1);
        // In CBC the IV is XORed into the first block alone. A wrong IV can thus upset the padding
        // check only when that first block is also the last, which is why its row encrypts an
        // empty plaintext. The padding byte 0x10 then comes out as 0xef, or 239, far above 16.
        QByteArray invertedIv = kIv;
        for (char &byte : invertedIv)
            byte = char(~byte);
        const QByteArray block(16, 'a');

        // Checked once: this key turns the last block into a byte that no padding can end in.
        QTest::newRow("wrong key") << kNistCipher << wrongKey << kNistIv << kPaddingWrong;
        // Padding only: the block decrypts to 0x10 ^ 0xff in every byte.
        QTest::newRow("wrong IV, one block")
            << aesCbcEncrypt({}, kKey, kIv) << kKey << invertedIv << kPaddingWrong;
        // The final false leaves the padding off, so the bytes set here are the ones finish()
        // judges. A padding byte counts from 1 to 16, so zero is invalid. The explicit length of 1
        // matters: a "\0" literal would make an empty array.
        QTest::newRow("padding byte zero")
            << aesCbcEncrypt(withLastBytes(block, QByteArray(1, '\0')), kKey, kIv, false) << kKey
            << kIv << kPaddingWrong;
        // 0x11 is 17, one more than the longest padding a 16-byte block can hold.
        QTest::newRow("padding byte above 16")
            << aesCbcEncrypt(withLastBytes(block, "\x11"), kKey, kIv, false) << kKey << kIv
            << kPaddingWrong;
        // The last byte asks for three bytes of 3, but the third from the end is 2. A check of the
        // last byte alone would let this pass.
        QTest::newRow("padding bytes disagree")
            << aesCbcEncrypt(withLastBytes(block, "\x02\x03\x03"), kKey, kIv, false) << kKey << kIv
            << kPaddingWrong;

        // The vector is 80 bytes long, so this leaves 79: four whole blocks and 15 bytes.
        QTest::newRow("cut one byte short")
            << kNistCipher.chopped(1) << kNistKey << kNistIv << kNotWholeBlocks;
        QTest::newRow("cut inside the second block")
            << kNistCipher.first(20) << kNistKey << kNistIv << kNotWholeBlocks;
        QTest::newRow("less than a block")
            << kNistCipher.first(15) << kNistKey << kNistIv << kNotWholeBlocks;
        QTest::newRow("one byte too many")
            << kNistCipher + 'x' << kNistKey << kNistIv << kNotWholeBlocks;
        QTest::newRow("empty") << QByteArray() << kNistKey << kNistIv << kEmpty;
    }

    void rejectedBody() {
        QFETCH(QByteArray, cipher);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QString, error);
        // An empty body belongs to one row alone; in another it would mean that the row's
        // ciphertext was never made.
        QVERIFY(!cipher.isEmpty() || QTest::currentDataTag() == QLatin1String("empty"));

        for (const qsizetype chunk : {qsizetype(0), qsizetype(1)}) {
            const Outcome outcome = decrypt(cipher, key, iv, chunk);
            // Each piece is accepted even for a bad body, since a wrong length or padding can be
            // told only once no more bytes will come. The refusal is finish()'s.
            QVERIFY(outcome.processed);
            QVERIFY(!outcome.finished);
            QCOMPARE(outcome.error, error);
            // The block held back for the padding check is dropped, not passed on half-checked.
            QCOMPARE(outcome.plain.size(), outcome.beforeFinish);
            // A stale entry on this thread's queue would be blamed on the next TLS call.
            QCOMPARE(ERR_peek_error(), 0ul);
        }
    }

    void badKeyOrIv_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QString>("error");
        QTest::newRow("key of 15 bytes")
            << kKey.first(15) << kIv << "The key is 15 bytes long; AES-128 needs 16";
        QTest::newRow("key of 17 bytes")
            << kKey + 'k' << kIv << "The key is 17 bytes long; AES-128 needs 16";
        QTest::newRow("no key") << QByteArray() << kIv
                                << "The key is 0 bytes long; AES-128 needs 16";
        QTest::newRow("IV of 15 bytes")
            << kKey << kIv.first(15) << "The IV is 15 bytes long; AES-128 needs 16";
        // Key and IV are both too long here, and the message must name the key.
        QTest::newRow("AES-256 key") << QByteArray(32, 'k') << QByteArray(32, 'v')
                                     << "The key is 32 bytes long; AES-128 needs 16";
    }

    void badKeyOrIv() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QString, error);
        Aes128Decryptor decryptor(key, iv);
        // The constructor cannot return a failure, so the error has to be there before the first
        // call.
        QCOMPARE(decryptor.error(), error);
        // Filled beforehand so that a refused call that clears or extends the buffer shows. The
        // ciphertext passed next is valid for kKey and kIv, which leaves the row's own key or IV
        // as the reason for the refusal.
        QByteArray output("kept");
        QVERIFY(!decryptor.process(aesCbcEncrypt({}, kKey, kIv), output));
        QVERIFY(!decryptor.finish(output));
        QCOMPARE(output, QByteArray("kept"));
        QCOMPARE(decryptor.error(), error);
    }

    void callsAfterTheEnd_data() {
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<bool>("finishes");
        QTest::newRow("after a good end") << kNistCipher << true;
        // Without its padding block the vector is still 64 bytes, four whole blocks. Its plaintext
        // ends in 37 10: the last byte asks for 16 bytes of padding, the one before it disagrees,
        // and finish() fails.
        QTest::newRow("after a bad end") << kNistCipher.chopped(16) << false;
    }

    void callsAfterTheEnd() {
        QFETCH(QByteArray, cipher);
        QFETCH(bool, finishes);
        Aes128Decryptor decryptor(kNistKey, kNistIv);
        QByteArray output;
        QVERIFY(decryptor.process(cipher, output));
        QCOMPARE(decryptor.finish(output), finishes);
        const qsizetype ended = output.size();

        QVERIFY(!decryptor.process(kNistCipher, output));
        QVERIFY(!decryptor.finish(output));
        QCOMPARE(output.size(), ended);
        // Also holds after a good end: the refused calls must leave a message although the body
        // itself was fine.
        QVERIFY(!decryptor.error().isEmpty());
    }

    void sequenceIv_data() {
        QTest::addColumn<qint64>("sequence");
        QTest::addColumn<QByteArray>("iv");
        QTest::newRow("zero") << qint64(0) << QByteArray(16, '\0');
        QTest::newRow("one") << qint64(1)
                             << QByteArray::fromHex("00000000000000000000000000000001");
        // Eight different bytes, so a number written in the wrong byte order cannot pass. The
        // sequence number fills the last eight bytes, highest first, and the first eight stay
        // zero.
        QTest::newRow("byte order") << qint64(0x0102030405060708)
                                    << QByteArray::fromHex("00000000000000000102030405060708");
        QTest::newRow("largest") << std::numeric_limits<qint64>::max()
                                 << QByteArray::fromHex("00000000000000007fffffffffffffff");
    }

    void sequenceIv() {
        QFETCH(qint64, sequence);
        QFETCH(QByteArray, iv);
        // The leading :: is needed because this slot has the same name as the function it tests
        // and would hide it.
        QCOMPARE(::sequenceIv(sequence).toHex(), iv.toHex());
    }
};

QTEST_APPLESS_MAIN(TestAes128Decryptor)
#include "tst_aes128_decryptor.moc"

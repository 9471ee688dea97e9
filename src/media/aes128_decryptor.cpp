/*
 * Decrypts an AES-128-CBC body piece by piece through OpenSSL's EVP interface. The constructor
 * checks key and IV and sets up the cipher; process() then takes the body in pieces of any size,
 * and a single finish() releases the last block and checks its padding. The first failure is kept
 * in m_error and makes later calls return false. Plaintext appended by earlier calls stays in the
 * output, so the body is complete only once finish() has returned true.
 */
#include "media/aes128_decryptor.h"

#include <QtEndian>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>

namespace {

// EVP counts in int; a piece this size, plus the block it may release, stays well inside one.
constexpr qsizetype kMaxPiece = qsizetype(1) << 30;

QString lengthMessage(const char *what, qsizetype size) {
    return QStringLiteral("The %1 is %2 bytes long; AES-128 needs %3")
        .arg(QLatin1String(what))
        .arg(size)
        .arg(kAes128Bytes);
}

QString notWholeBlocks() {
    return QStringLiteral("The segment could not be decrypted: its length is not a whole number "
                          "of %1-byte blocks")
        .arg(kAes128Bytes);
}

QString emptyBody() {
    return QStringLiteral("The segment could not be decrypted: it is empty, so it has no padding "
                          "block");
}

// The key's length is all that can be checked beforehand; wrong key bytes first show here, in the
// padding of the last block.
QString wrongPadding() {
    return QStringLiteral("The segment could not be decrypted: the padding is wrong (wrong key or "
                          "IV?)");
}

QString libraryFailure() {
    return QStringLiteral("The segment could not be decrypted: the cipher library failed");
}

QString alreadyEnded() {
    return QStringLiteral("The segment could not be decrypted: its body had already ended");
}

} // namespace

// Only the length is judged, and an empty string means no fault.
QString aes128KeyFault(const QByteArray &key) {
    return key.size() == kAes128Bytes ? QString() : lengthMessage("key", key.size());
}

// Owns the EVP context. Copying is deleted because two owners would free the same context twice.
struct Aes128Decryptor::Cipher {
    Cipher() : ctx(EVP_CIPHER_CTX_new()) {}
    ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
    Cipher(const Cipher &) = delete;
    Cipher &operator=(const Cipher &) = delete;

    // Null when the allocation failed. The constructor tests for that, and EVP_CIPHER_CTX_free()
    // accepts null.
    EVP_CIPHER_CTX *ctx;
    qint64 bodyBytes = 0; // finish tells a cut-off body from a bad key by this
};

// Any failure leaves m_cipher null and m_error set; the object still exists, so callers learn of
// it from error() or from the first process().
Aes128Decryptor::Aes128Decryptor(const QByteArray &key, const QByteArray &iv) {
    m_error = aes128KeyFault(key);
    if (!m_error.isEmpty())
        return;
    if (iv.size() != kAes128Bytes) {
        m_error = lengthMessage("IV", iv.size());
        return;
    }
    auto cipher = std::make_unique<Cipher>();
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    // EVP turns PKCS7 padding on by default, so nothing here sets it. The context keeps its own
    // copy of key schedule and IV, so neither array has to outlive the constructor.
    if (!cipher->ctx ||
        EVP_DecryptInit_ex(cipher->ctx, EVP_aes_128_cbc(), nullptr, keyBytes, ivBytes) != 1) {
        // The library's error queue is per thread and shared with the TLS code: leave it clean.
        ERR_clear_error();
        m_error = libraryFailure();
        return;
    }
    m_cipher = std::move(cipher);
}

Aes128Decryptor::~Aes128Decryptor() = default;

// Appends to `output` and leaves what it already holds. Empty input succeeds without any effect.
bool Aes128Decryptor::process(QByteArrayView input, QByteArray &output) {
    if (!m_error.isEmpty())
        return false;
    // No error and yet no cipher means finish() has already taken it.
    if (!m_cipher) {
        m_error = alreadyEnded();
        return false;
    }
    while (!input.isEmpty()) {
        const QByteArrayView piece = input.first(std::min(input.size(), kMaxPiece));
        input = input.sliced(piece.size());
        const qsizetype before = output.size();
        // CBC with padding releases up to one held-back block on top of the piece.
        output.resize(before + piece.size() + kAes128Bytes);
        int written = 0;
        const int ok = EVP_DecryptUpdate(
            m_cipher->ctx, reinterpret_cast<unsigned char *>(output.data() + before), &written,
            reinterpret_cast<const unsigned char *>(piece.data()), int(piece.size()));
        // Cuts the buffer back to what was really written. A first piece of 32 bytes gets room for
        // 48 but yields 16, because the last block is held back in case it is the padding. After a
        // failure the piece adds nothing.
        output.resize(before + (ok == 1 ? written : 0));
        if (ok != 1) {
            ERR_clear_error();
            m_error = libraryFailure();
            return false;
        }
        // Counts encrypted bytes taken in, not plaintext given out; finish() needs the former.
        m_cipher->bodyBytes += piece.size();
    }
    return true;
}

bool Aes128Decryptor::finish(QByteArray &output) {
    if (!m_error.isEmpty())
        return false;
    if (!m_cipher) {
        m_error = alreadyEnded();
        return false;
    }
    // Whatever happens next, this body is over.
    const std::unique_ptr<Cipher> cipher = std::move(m_cipher);
    // Has to come before the block check, which a length of 0 would pass. PKCS7 adds at least one
    // byte, so even an empty plaintext is encrypted to one whole block.
    if (cipher->bodyBytes == 0) {
        m_error = emptyBody();
        return false;
    }
    // A body of 100 bytes leaves 4 over and is refused here. EVP_DecryptFinal_ex() would fail on
    // it too, and the message would then blame the padding.
    if (cipher->bodyBytes % kAes128Bytes != 0) {
        m_error = notWholeBlocks();
        return false;
    }
    const qsizetype before = output.size();
    output.resize(before + kAes128Bytes);
    int written = 0;
    const int ok = EVP_DecryptFinal_ex(
        cipher->ctx, reinterpret_cast<unsigned char *>(output.data() + before), &written);
    // The last block yields 0 to 15 bytes: a block that is all padding adds nothing.
    output.resize(before + (ok == 1 ? written : 0));
    if (ok != 1) {
        ERR_clear_error();
        m_error = wrongPadding();
        return false;
    }
    return true;
}

QString Aes128Decryptor::error() const {
    return m_error;
}

// RFC 8216 §5.2: without an IV attribute, the IV is the media sequence number as a 128-bit
// big-endian integer.
QByteArray sequenceIv(qint64 sequence) {
    // Checked in debug builds only; a negative number would turn into a huge one in the unsigned
    // cast below.
    Q_ASSERT(sequence >= 0);
    QByteArray iv(kAes128Bytes, '\0');
    // Fills the last 8 of the 16 bytes and leaves the first 8 at zero: sequence 258 gives fourteen
    // zero bytes, then 01 02.
    qToBigEndian(quint64(sequence), iv.data() + kAes128Bytes - sizeof(quint64));
    return iv;
}
